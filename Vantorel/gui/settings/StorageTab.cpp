/*
 * Builds the Storage settings page: a disk-usage figure fed by a DiskUsageMeter, a button that
 * opens the data folder, a retention combo box mapped through a fixed table of day counts, and the
 * archive import section. Choices the user makes are written straight to AppSettings. Every
 * settings change signal runs refresh, which sets the combo box back from the stored value. The
 * meter measures each time the page is shown and reports through its measured signal, which
 * updates the label and the cached byte count.
 */
#include "Vantorel/gui/settings/StorageTab.h"

#include "Vantorel/gui/settings/DiskUsageMeter.h"
#include "Vantorel/gui/settings/SettingsStyle.h"
#include "Vantorel/qt/SettingsChangeSignal.h"
#include "VantorelShared/settings/AppSettings.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <iterator>
#include <utility>

namespace vantorel {

namespace {

// One retention choice: the text shown in the combo box and the day count stored.
struct RetentionEntry {
    const char* text;
    std::int64_t days; // 0 keeps captures for ever: the setting is removed
};

// The order here is the combo box's item order. Both the activated handler and refresh turn an
// index into an entry through this array.
constexpr std::array<RetentionEntry, 5> retentionEntries = {{
    {"7 days", 7},
    {"30 days", 30},
    {"90 days", 90},
    {"1 year", 365},
    {"Forever", 0},
}};

} // namespace

// Members initialise in declaration order, and m_dataFolder comes before m_meter, so the meter
// receives the moved-in path rather than the emptied parameter.
StorageTab::StorageTab(AppSettings& settings, DatabaseManaging& db, std::filesystem::path dataFolder,
                       ImportJob& job, UrlOpener openUrl, ArchiveImportSection::FolderChooser chooseFolder,
                       QWidget* parent)
    : QWidget(parent), m_settings(settings), m_dataFolder(std::move(dataFolder)),
      m_openUrl(openUrl ? std::move(openUrl)
                        : UrlOpener([](const QUrl& url) { QDesktopServices::openUrl(url); })),
      m_changes(new SettingsChangeSignal(settings, this)),
      m_meter(new DiskUsageMeter(db, m_dataFolder, this)), m_diskUsage(new QLabel),
      m_reveal(new QPushButton(QStringLiteral("Reveal in File Manager"))), m_retention(new QComboBox) {
    auto* form = new QVBoxLayout(this);

    auto* usage = settingsstyle::addSection(form, QStringLiteral("Disk Usage"));
    auto* usageRow = new QHBoxLayout;
    auto* usageLabel = new QLabel(QStringLiteral("Captures folder"));
    m_diskUsage->setObjectName(QStringLiteral("diskUsage"));
    // Lets the user select and copy the figure.
    m_diskUsage->setTextInteractionFlags(Qt::TextSelectableByMouse);
    settingsstyle::makeSecondary(m_diskUsage);
    usageLabel->setBuddy(m_diskUsage);
    usageRow->addWidget(usageLabel);
    usageRow->addStretch();
    usageRow->addWidget(m_diskUsage);
    usage->addLayout(usageRow);
    m_reveal->setObjectName(QStringLiteral("revealDataFolder"));
    m_reveal->setAccessibleName(m_reveal->text());
    m_reveal->setAutoDefault(false);
    usage->addWidget(m_reveal);
    usage->setAlignment(m_reveal, Qt::AlignLeft);

    auto* retention = settingsstyle::addSection(form, QStringLiteral("Retention"));
    auto* retentionRow = new QHBoxLayout;
    auto* retentionLabel = new QLabel(QStringLiteral("Keep captures for"));
    retentionLabel->setBuddy(m_retention);
    for (const RetentionEntry& entry : retentionEntries)
        m_retention->addItem(QString::fromLatin1(entry.text));
    m_retention->setObjectName(QStringLiteral("retention"));
    m_retention->setAccessibleName(QStringLiteral("Keep captures for"));
    m_retention->setFixedWidth(120);
    settingsstyle::takeWheelOnlyWhenFocused(m_retention);
    retentionRow->addWidget(retentionLabel);
    retentionRow->addStretch();
    retentionRow->addWidget(m_retention);
    retention->addLayout(retentionRow);

    form->addWidget(new ArchiveImportSection(settings, job, std::move(chooseFolder)));
    form->addStretch();

    connect(m_reveal, &QPushButton::clicked, this, [this] {
        // A missing folder has nothing to show; the desktop would only
        // report an error of its own.
        std::error_code error;
        // The error_code overload never throws, so an unreadable path is treated the same as a
        // missing one.
        if (std::filesystem::is_directory(m_dataFolder, error))
            m_openUrl(QUrl::fromLocalFile(QString::fromStdString(m_dataFolder.string())));
    });
    // activated fires only on a user's choice, not on setCurrentIndex, so the selection refresh
    // makes is never written back to the store.
    connect(m_retention, &QComboBox::activated, this, [this](int index) {
        // Guards against the -1 a combo box can report when nothing is selected.
        if (index < 0 || index >= static_cast<int>(retentionEntries.size()))
            return;
        const std::int64_t days = retentionEntries[static_cast<std::size_t>(index)].days;
        // "Forever" (0) clears the setting instead of storing 0. For example, index 3 stores 365.
        m_settings.setRetentionDays(days == 0 ? std::nullopt : std::optional<std::int64_t>(days));
    });
    connect(m_meter, &DiskUsageMeter::measured, this, &StorageTab::showDiskUsage);
    connect(m_changes, &SettingsChangeSignal::changed, this, &StorageTab::refresh);
    // A zero figure shows until the meter's first result arrives, and refresh selects the stored
    // retention without waiting for a change signal.
    showDiskUsage(0);
    refresh();
}

QString StorageTab::byteCountText(std::int64_t bytes) {
    // One decimal place in powers of 1000, so 12 345 678 bytes reads as "12.3 MB".
    return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

void StorageTab::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_meter->measure();
}

void StorageTab::showDiskUsage(qint64 bytes) {
    // Cached so diskUsageBytes reports the figure currently shown.
    m_diskUsageBytes = bytes;
    m_diskUsage->setText(byteCountText(bytes));
    // The accessible name carries the figure, so a screen reader announces the value together with
    // its meaning.
    m_diskUsage->setAccessibleName(QStringLiteral("Captures folder ") + m_diskUsage->text());
}

void StorageTab::refresh() {
    // No value and 0 both mean "Forever"; a value that no entry holds shows
    // no entry and stays stored until the user picks one.
    const std::int64_t days = m_settings.retentionDays().value_or(0);
    // For example, a stored 90 finds index 2. A stored 45 finds no entry and leaves the box blank.
    const auto entry = std::ranges::find(retentionEntries, days, &RetentionEntry::days);
    m_retention->setCurrentIndex(entry == retentionEntries.end()
                                     ? -1
                                     : static_cast<int>(std::distance(retentionEntries.begin(), entry)));
}

} // namespace vantorel
