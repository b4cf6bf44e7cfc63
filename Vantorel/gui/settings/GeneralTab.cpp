/*
 * Builds the tab as three sections: capture (interval stepper and OCR box), the display picker,
 * and one segment button per compression level. Each control writes to the settings through its
 * own setter as soon as the user acts. refresh reads every stored value back into the controls; it
 * runs once at the end of construction and again on each change announcement. It writes nothing
 * back, because the stepper's setValue, a segment's setChecked and the blocked OCR box emit
 * nothing the writers listen to.
 */
#include "Vantorel/gui/settings/GeneralTab.h"

#include "Vantorel/gui/settings/AccessibleRoles.h"
#include "Vantorel/gui/settings/DisplayPicker.h"
#include "Vantorel/gui/settings/IntervalStepper.h"
#include "Vantorel/gui/settings/SettingsStyle.h"
#include "Vantorel/qt/SettingsChangeSignal.h"
#include "VantorelShared/settings/AppSettings.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace vantorel {

namespace {

QString rawText(CompressionLevel level) {
    const std::string_view raw = rawValue(level);
    return QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size()));
}

// The level's raw value with its first letter in upper case: "None", "Low".
QString segmentLabel(CompressionLevel level) {
    QString label = rawText(level);
    label[0] = label[0].toUpper();
    return label;
}

} // namespace

GeneralTab::GeneralTab(AppSettings& settings, DisplayListing& displays, QWidget* parent)
    : QWidget(parent), m_settings(settings), m_changes(new SettingsChangeSignal(settings, this)),
      m_interval(new IntervalStepper), m_ocr(new QCheckBox(QStringLiteral("Enable OCR"))),
      m_displays(new DisplayPicker(settings, displays)) {
    auto* form = new QVBoxLayout(this);

    auto* capture = settingsstyle::addSection(form, QStringLiteral("Capture"));
    auto* intervalRow = new QHBoxLayout;
    auto* intervalLabel = new QLabel(QStringLiteral("Interval"));
    intervalLabel->setBuddy(m_interval);
    m_interval->setObjectName(QStringLiteral("interval"));
    m_interval->setAccessibleName(QStringLiteral("Interval"));
    intervalRow->addWidget(intervalLabel);
    intervalRow->addStretch();
    intervalRow->addWidget(m_interval);
    capture->addLayout(intervalRow);
    m_ocr->setObjectName(QStringLiteral("generalOcr"));
    m_ocr->setAccessibleName(QStringLiteral("Enable OCR"));
    capture->addWidget(m_ocr);

    auto* displaysSection = settingsstyle::addSection(form, QStringLiteral("Displays"));
    displaysSection->addWidget(m_displays);

    auto* quality = settingsstyle::addSection(form, QStringLiteral("Image Quality"));
    auto* compressionRow = new QHBoxLayout;
    compressionRow->addWidget(new QLabel(QStringLiteral("Compression")));
    compressionRow->addStretch();
    auto* segmentGroup = new SegmentGroup(QStringLiteral("Compression"));
    segmentGroup->setObjectName(QStringLiteral("compression"));
    auto* segments = new QHBoxLayout(segmentGroup);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    // An exclusive button group (Qt's default) keeps at most one checked segment.
    auto* group = new QButtonGroup(this);
    for (std::size_t i = 0; i < allCompressionLevels.size(); ++i) {
        const CompressionLevel level = allCompressionLevels[i];
        auto* segment = new SegmentButton(segmentLabel(level));
        segment->setObjectName(QStringLiteral("compression-") + rawText(level));
        segment->setAccessibleName(segmentLabel(level));
        group->addButton(segment);
        segments->addWidget(segment);
        // Slot i holds the segment for allCompressionLevels[i]; refresh relies on that order.
        m_compression[i] = segment;
        // clicked comes only from the user, not from setChecked in refresh, so redrawing does not
        // store the level again.
        connect(segment, &QPushButton::clicked, this, [this, level] { m_settings.setCompression(level); });
    }
    compressionRow->addWidget(segmentGroup);
    quality->addLayout(compressionRow);
    // The stretch keeps the sections at their natural height at the top of the tab.
    form->addStretch();

    // A step starts from the stored value: the other program, or an edit of
    // the preferences, may have changed it since it was shown.
    m_interval->setValueSource([this] { return m_settings.captureInterval(); });
    connect(m_interval, &IntervalStepper::stepped, this,
            [this](qint64 seconds) { m_settings.setCaptureInterval(seconds); });
    connect(m_ocr, &QCheckBox::toggled, this, [this](bool on) { m_settings.setOcrEnabled(on); });
    connect(m_changes, &SettingsChangeSignal::changed, this, &GeneralTab::refresh);
    // Fills the controls before the first change announcement.
    refresh();
}

void GeneralTab::refresh() {
    m_interval->setValue(m_settings.captureInterval());
    // setChecked emits toggled, which would otherwise call setOcrEnabled with the value just read.
    const QSignalBlocker quiet(m_ocr);
    m_ocr->setChecked(m_settings.ocrEnabled());
    const CompressionLevel stored = m_settings.compression();
    // Checks the stored level's segment and unchecks the others, by position.
    for (std::size_t i = 0; i < allCompressionLevels.size(); ++i)
        m_compression[i]->setChecked(allCompressionLevels[i] == stored);
}

} // namespace vantorel
