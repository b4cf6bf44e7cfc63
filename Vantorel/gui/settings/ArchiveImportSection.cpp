#include "Vantorel/gui/settings/ArchiveImportSection.h"

#include "Vantorel/gui/settings/AccessibleRoles.h"
#include "Vantorel/gui/settings/ElidedLabel.h"
#include "Vantorel/gui/settings/SettingsStyle.h"
#include "Vantorel/qt/ImportJob.h"
#include "Vantorel/qt/SettingsChangeSignal.h"
#include "VantorelShared/settings/AppSettings.h"
#include "VantorelShared/system/StandardPaths.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <utility>

namespace vantorel {

ArchiveImportSection::ArchiveImportSection(AppSettings& settings, ImportJob& job, FolderChooser chooseFolder,
                                           QWidget* parent)
    : QGroupBox(QStringLiteral("Archive Import (Orvendel)"), parent), m_settings(settings), m_job(job),
      m_chooseFolder(chooseFolder ? std::move(chooseFolder) : FolderChooser(&chooseWithDialog)),
      m_changes(new SettingsChangeSignal(settings, this)), m_source(new ElidedLabel),
      m_change(new QPushButton(QStringLiteral("Change"))), m_running(new QWidget),
      m_spinner(new QProgressBar), m_progress(new QLabel),
      m_import(new QPushButton(QStringLiteral("Import Archive"))), m_result(new AnnouncedLine) {
    auto* rows = new QVBoxLayout(this);
    rows->setSpacing(8);

    auto* sourceRow = new QHBoxLayout;
    auto* sourceLabel = new QLabel(QStringLiteral("Source folder"));
    m_source->setObjectName(QStringLiteral("archiveSource"));
    settingsstyle::makeSecondary(m_source);
    m_source->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_change->setObjectName(QStringLiteral("changeArchiveSource"));
    m_change->setAccessibleName(QStringLiteral("Change"));
    m_change->setAccessibleDescription(QStringLiteral("Choose the Orvendel data folder"));
    m_change->setAutoDefault(false);
    sourceRow->addWidget(sourceLabel);
    sourceRow->addWidget(m_source, 1);
    sourceRow->addWidget(m_change);
    rows->addLayout(sourceRow);

    auto* runningRow = new QHBoxLayout(m_running);
    runningRow->setContentsMargins(0, 0, 0, 0);
    m_spinner->setObjectName(QStringLiteral("importSpinner"));
    m_spinner->setRange(0, 0);
    m_spinner->setTextVisible(false);
    m_spinner->setFixedWidth(64);
    m_spinner->setAccessibleName(QStringLiteral("Importing"));
    m_progress->setObjectName(QStringLiteral("importProgress"));
    settingsstyle::makeCaption(m_progress);
    runningRow->addWidget(m_spinner);
    runningRow->addWidget(m_progress);
    runningRow->addStretch();
    rows->addWidget(m_running);

    m_import->setObjectName(QStringLiteral("importArchive"));
    m_import->setAccessibleName(QStringLiteral("Import Archive"));
    m_import->setAutoDefault(false);
    rows->addWidget(m_import, 0, Qt::AlignLeft);

    m_result->setObjectName(QStringLiteral("importResult"));
    m_result->setTextInteractionFlags(Qt::TextSelectableByMouse);
    settingsstyle::makeCaption(m_result);
    rows->addWidget(m_result);

    connect(m_change, &QPushButton::clicked, this, &ArchiveImportSection::pickFolder);
    connect(m_import, &QPushButton::clicked, this, [this] { m_job.start(m_settings.archiveSourcePath()); });
    connect(m_changes, &SettingsChangeSignal::changed, this, &ArchiveImportSection::refresh);
    connect(&m_job, &ImportJob::stateChanged, this, &ArchiveImportSection::refresh);
    refresh();
}

QString ArchiveImportSection::abbreviatedWithTilde(const std::filesystem::path& path) {
    const std::string home = homeFolder().lexically_normal().string();
    const std::string text = path.string();
    const auto homeLength = home.size() - (home.size() > 1 && home.back() == '/' ? 1 : 0);
    const std::string_view homePrefix(home.data(), homeLength);
    if (homeLength > 1 && text.starts_with(homePrefix) &&
        (text.size() == homeLength || text[homeLength] == '/'))
        return QLatin1Char('~') + QString::fromStdString(text.substr(homeLength));
    return QString::fromStdString(text);
}

std::optional<std::filesystem::path> ArchiveImportSection::chooseWithDialog(QWidget* parent) {
    QFileDialog dialog(parent, QStringLiteral("Select your Orvendel data folder (contains text.sqlite)"));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Select"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return std::filesystem::path(dialog.selectedFiles().constFirst().toStdString());
}

void ArchiveImportSection::pickFolder() {
    if (m_job.isImporting())
        return;
    if (const auto folder = m_chooseFolder(window()))
        m_settings.setArchiveSourcePath(*folder);
}

void ArchiveImportSection::refresh() {
    const bool importing = m_job.isImporting();
    m_source->setFullText(abbreviatedWithTilde(m_settings.archiveSourcePath()));
    m_change->setEnabled(!importing);
    m_running->setVisible(importing);
    m_import->setVisible(!importing);

    const ImportProgress progress = m_job.progress();
    m_progress->setVisible(progress.total >= 1);
    m_progress->setText(QStringLiteral("%1 / %2").arg(progress.current).arg(progress.total));

    // A new result is read out as it appears; a refresh for another reason
    // leaves a line on screen alone.
    const auto& result = m_job.lastResult();
    if (!result)
        m_result->hide();
    else if (m_result->isHidden() || m_result->text() != *result)
        m_result->announce(*result);
}

} // namespace vantorel
