/*
 * Builds the Search page: one checkbox bound to the OCR setting, and a caption whose wording
 * depends on whether AI summaries are on. Each toggle of the checkbox writes the setting. Every
 * settings change signal runs refresh, which rewrites the caption and sets the checkbox back from
 * the store.
 */
#include "Vantorel/gui/settings/TextSearchTab.h"

#include "Vantorel/gui/settings/SettingsStyle.h"
#include "Vantorel/qt/SettingsChangeSignal.h"
#include "VantorelShared/settings/AppSettings.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace vantorel {

TextSearchTab::TextSearchTab(AppSettings& settings, QWidget* parent)
    : QWidget(parent), m_settings(settings), m_changes(new SettingsChangeSignal(settings, this)),
      m_ocr(new QCheckBox(QStringLiteral("Enable OCR text capture"))), m_caption(new QLabel) {
    auto* form = new QVBoxLayout(this);
    auto* section = settingsstyle::addSection(form, QString());
    m_ocr->setObjectName(QStringLiteral("searchOcr"));
    m_ocr->setAccessibleName(m_ocr->text());
    section->addWidget(m_ocr);
    auto* where = m_caption;
    where->setObjectName(QStringLiteral("ocrCaption"));
    where->setWordWrap(true);
    // Applied after setWordWrap, so the smaller font and dimmed palette take effect on the wrapped
    // caption.
    settingsstyle::makeCaption(where);
    section->addWidget(where);
    form->addStretch();

    // toggled fires on programmatic changes too, which is why refresh blocks the checkbox's
    // signals.
    connect(m_ocr, &QCheckBox::toggled, this, [this](bool on) { m_settings.setOcrEnabled(on); });
    connect(m_changes, &SettingsChangeSignal::changed, this, &TextSearchTab::refresh);
    refresh();
}

QString TextSearchTab::caption(bool aiSummariesOn) {
    if (!aiSummariesOn)
        return QStringLiteral(
            "OCR runs on-device using Tesseract. Text is stored locally and never leaves this computer.");
    return QStringLiteral(
        "OCR runs on-device using Tesseract. Text is stored locally; while AI summaries are "
        "on, the recognized text of each capture is sent to Anthropic's AI service for a "
        "summary.");
}

void TextSearchTab::refresh() {
    // Turning AI summaries on or off elsewhere reaches this caption through the same change
    // signal.
    m_caption->setText(caption(m_settings.claudeEnabled()));
    // Without the blocker, setChecked would emit toggled and write the value just read back into
    // the settings.
    const QSignalBlocker quiet(m_ocr);
    m_ocr->setChecked(m_settings.ocrEnabled());
}

} // namespace vantorel
