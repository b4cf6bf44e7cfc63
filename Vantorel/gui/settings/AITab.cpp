#include "Vantorel/gui/settings/AITab.h"

#include "Vantorel/gui/settings/SettingsStyle.h"
#include "Vantorel/qt/SettingsChangeSignal.h"
#include "VantorelShared/settings/AppSettings.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace vantorel {

AITab::AITab(AppSettings& settings, QWidget* parent)
    : QWidget(parent), m_settings(settings), m_changes(new SettingsChangeSignal(settings, this)),
      m_enabled(new QCheckBox(QStringLiteral("Enable AI summaries (Claude)"))), m_keySection(nullptr),
      m_apiKeyInput(new QLineEdit), m_save(new QPushButton(QStringLiteral("Save API Key"))),
      m_notSaved(new QLabel) {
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
    m_keySection = keyRows->parentWidget();
    m_keySection->setObjectName(QStringLiteral("apiKeySection"));
    m_apiKeyInput->setObjectName(QStringLiteral("apiKeyInput"));
    m_apiKeyInput->setEchoMode(QLineEdit::Password);
    m_apiKeyInput->setPlaceholderText(QString::fromUtf8(keyPlaceholder));
    m_apiKeyInput->setAccessibleName(QStringLiteral("API Key"));
    keyRows->addWidget(m_apiKeyInput);
    m_save->setObjectName(QStringLiteral("saveAPIKey"));
    m_save->setAccessibleName(m_save->text());
    m_save->setAutoDefault(false);
    keyRows->addWidget(m_save);
    keyRows->setAlignment(m_save, Qt::AlignLeft);
    m_notSaved->setObjectName(QStringLiteral("apiKeyNotSaved"));
    m_notSaved->setTextFormat(Qt::PlainText);
    m_notSaved->setWordWrap(true);
    m_notSaved->setVisible(false);
    keyRows->addWidget(m_notSaved);
    form->addStretch();

    connect(m_enabled, &QCheckBox::toggled, this, [this](bool on) { m_settings.setClaudeEnabled(on); });
    connect(m_apiKeyInput, &QLineEdit::textChanged, this, &AITab::updateSaveButton);
    connect(m_apiKeyInput, &QLineEdit::textEdited, m_notSaved, &QLabel::hide);
    connect(m_save, &QPushButton::clicked, this, &AITab::save);
    connect(m_changes, &SettingsChangeSignal::changed, this, &AITab::refresh);
    refresh();
}

QString AITab::notSavedText(const std::string& reason) {
    QString text = QStringLiteral("The API key was not saved. ") + QString::fromStdString(reason);
    if (!text.endsWith(QLatin1Char('.')))
        text += QLatin1Char('.');
    return text;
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
    const QSignalBlocker quiet(m_enabled);
    m_enabled->setChecked(enabled);
    m_storedKey = m_settings.claudeAPIKey();
    if (enabled && !m_keySectionShown)
        fillKeyField();
    if (!enabled)
        m_notSaved->hide();
    m_keySectionShown = enabled;
    m_keySection->setVisible(enabled);
    updateSaveButton();
}

void AITab::fillKeyField() {
    m_storedKey = m_settings.claudeAPIKey();
    m_apiKeyInput->setText(QString::fromStdString(m_storedKey.value_or(std::string())));
    m_notSaved->hide();
}

void AITab::updateSaveButton() {
    // Exact comparison: no trimming, no folding; no key counts as empty.
    m_save->setEnabled(m_apiKeyInput->text().toStdString() != m_storedKey.value_or(std::string()));
}

void AITab::save() {
    const QString input = m_apiKeyInput->text();
    const std::optional<std::string> key =
        input.isEmpty() ? std::nullopt : std::optional<std::string>(input.toStdString());
    const std::optional<std::string> refusal = m_settings.storeClaudeAPIKey(key);
    if (refusal) {
        m_notSaved->setText(notSavedText(*refusal));
        m_notSaved->show();
    } else {
        m_notSaved->hide();
    }
}

} // namespace vantorel
