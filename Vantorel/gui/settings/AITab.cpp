/*
 * Settings tab that switches AI summaries on and off and reads and stores the API key. The check
 * box writes the setting directly, and every settings change comes back through `refresh`, which
 * mirrors it into the check box and shows or hides the key section. Key reads and saves are posted
 * to `m_keyring` and come back to this object through queued calls to `keyRead` and `saved`. Each
 * of those emits `keyringAnswered`. `m_reading` and `m_saving` keep Save disabled while an answer
 * is pending. `m_reads` numbers the reads so that only the latest one fills the field.
 */
#include "Vantorel/gui/settings/AITab.h"

#include "Vantorel/gui/settings/AccessibleRoles.h"
#include "Vantorel/gui/settings/SettingsStyle.h"
#include "Vantorel/qt/SerialWorker.h"
#include "Vantorel/qt/SettingsChangeSignal.h"
#include "VantorelShared/settings/AppSettings.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <limits>

namespace vantorel {

AITab::AITab(AppSettings& settings, QWidget* parent)
    : QWidget(parent), m_settings(settings), m_changes(new SettingsChangeSignal(settings, this)),
      m_enabled(new QCheckBox(QStringLiteral("Enable AI summaries (Claude)"))), m_keySection(nullptr),
      m_apiKeyInput(new QLineEdit), m_save(new QPushButton(QStringLiteral("Save API Key"))),
      m_notSaved(new AnnouncedLine), m_keyring(std::make_unique<SerialWorker>()) {
    auto* form = new QVBoxLayout(this);

    auto* summary = settingsstyle::addSection(form, QString());
    m_enabled->setObjectName(QStringLiteral("claudeEnabled"));
    m_enabled->setAccessibleName(m_enabled->text());
    summary->addWidget(m_enabled);
    auto* caption =
        new QLabel(QStringLiteral("When enabled, each capture's OCR text is summarized by Claude Haiku. "
                                  "Requires an Anthropic API key."));
    caption->setWordWrap(true);
    settingsstyle::makeCaption(caption);
    summary->addWidget(caption);

    auto* keyRows = settingsstyle::addSection(form, QStringLiteral("API Key"));
    // The section's parent widget is kept so that `refresh` can hide the whole section, title
    // included, rather than just its rows.
    m_keySection = keyRows->parentWidget();
    m_keySection->setObjectName(QStringLiteral("apiKeySection"));
    m_apiKeyInput->setObjectName(QStringLiteral("apiKeyInput"));
    m_apiKeyInput->setEchoMode(QLineEdit::Password);
    m_apiKeyInput->setPlaceholderText(QString::fromUtf8(keyPlaceholder));
    m_apiKeyInput->setAccessibleName(QStringLiteral("API Key"));
    // The default limit would cut a long pasted key without a word; a key
    // is stored whole or not at all.
    m_apiKeyInput->setMaxLength(std::numeric_limits<int>::max());
    keyRows->addWidget(m_apiKeyInput);
    m_save->setObjectName(QStringLiteral("saveAPIKey"));
    m_save->setAccessibleName(m_save->text());
    // Keeps the button from becoming a default button when it takes focus.
    m_save->setAutoDefault(false);
    keyRows->addWidget(m_save);
    keyRows->setAlignment(m_save, Qt::AlignLeft);
    m_notSaved->setObjectName(QStringLiteral("apiKeyNotSaved"));
    m_notSaved->setVisible(false);
    keyRows->addWidget(m_notSaved);
    form->addStretch();

    connect(m_enabled, &QCheckBox::toggled, this, [this](bool on) { m_settings.setClaudeEnabled(on); });
    connect(m_apiKeyInput, &QLineEdit::textChanged, this, &AITab::updateSaveButton);
    // `textEdited` fires only for user edits, so text set by `keyRead` does not hide the message.
    connect(m_apiKeyInput, &QLineEdit::textEdited, m_notSaved, &QLabel::hide);
    connect(m_save, &QPushButton::clicked, this, &AITab::save);
    connect(m_changes, &SettingsChangeSignal::changed, this, &AITab::refresh);
    // Brings the check box and key section into line with the stored setting before the tab is
    // first shown.
    refresh();
}

// The worker is released first in the destructor body, while the settings reference and widgets
// its posted tasks reach through `this` still exist.
AITab::~AITab() {
    m_keyring.reset();
}

QString AITab::notSavedText(const std::string& reason) {
    return settingsstyle::withReason(QStringLiteral("The API key was not saved."), reason);
}

void AITab::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The field comes on screen with the tab: it shows the stored key again,
    // and unsaved text is gone.
    if (m_enabled->isChecked())
        fillKeyField();
}

void AITab::refresh() {
    const bool enabled = m_settings.claudeEnabled();
    // Without the blocker, setting the check box would fire `toggled` and write the same value
    // back to the settings.
    const QSignalBlocker quiet(m_enabled);
    m_enabled->setChecked(enabled);
    // The key is read when its section is built, not at every change.
    if (enabled && !m_keySectionShown && isVisible())
        fillKeyField();
    if (!enabled)
        m_notSaved->hide();
    m_keySectionShown = enabled;
    m_keySection->setVisible(enabled);
    updateSaveButton();
}

void AITab::fillKeyField() {
    // Numbers this read: if read 2 starts before read 1 answers, read 1's late answer is ignored
    // by `keyRead`.
    const std::uint64_t read = ++m_reads;
    m_reading = true;
    // The field is emptied and disabled until the answer arrives, so no typing can be overwritten
    // by the read.
    m_apiKeyInput->clear();
    m_apiKeyInput->setEnabled(false);
    m_apiKeyInput->setPlaceholderText(QString::fromUtf8(readingPlaceholder));
    m_notSaved->hide();
    updateSaveButton();
    m_keyring->post([this, read] {
        const std::optional<std::string> key = m_settings.claudeAPIKey();
        QMetaObject::invokeMethod(
            this, [this, read, key] { keyRead(read, key); }, Qt::QueuedConnection);
    });
}

void AITab::keyRead(std::uint64_t read, const std::optional<std::string>& key) {
    if (read != m_reads)
        return;
    m_reading = false;
    m_storedKey = key;
    m_apiKeyInput->setPlaceholderText(QString::fromUtf8(keyPlaceholder));
    // A missing key shows as an empty field.
    m_apiKeyInput->setText(QString::fromStdString(key.value_or(std::string())));
    m_apiKeyInput->setEnabled(true);
    updateSaveButton();
    emit keyringAnswered();
}

void AITab::updateSaveButton() {
    // Exact comparison: no trimming, no folding; no key counts as empty.
    m_save->setEnabled(!m_reading && !m_saving &&
                       m_apiKeyInput->text().toStdString() != m_storedKey.value_or(std::string()));
}

void AITab::save() {
    const QString input = m_apiKeyInput->text();
    // An empty field is passed on as no key at all, not as an empty string.
    const std::optional<std::string> key =
        input.isEmpty() ? std::nullopt : std::optional<std::string>(input.toStdString());
    m_saving = true;
    // Read-only rather than disabled keeps the text in place while the store runs.
    m_apiKeyInput->setReadOnly(true);
    updateSaveButton();
    m_keyring->post([this, key] {
        const std::optional<std::string> refusal = m_settings.storeClaudeAPIKey(key);
        QMetaObject::invokeMethod(
            this, [this, key, refusal] { saved(key, refusal); }, Qt::QueuedConnection);
    });
}

void AITab::saved(const std::optional<std::string>& key, const std::optional<std::string>& refusal) {
    m_saving = false;
    m_apiKeyInput->setReadOnly(false);
    // On a refusal the stored key is left as it was, so the text still differs and Save stays
    // enabled for another try.
    if (refusal) {
        m_notSaved->announce(notSavedText(*refusal));
    } else {
        m_storedKey = key;
        m_notSaved->hide();
    }
    updateSaveButton();
    emit keyringAnswered();
}

} // namespace vantorel
