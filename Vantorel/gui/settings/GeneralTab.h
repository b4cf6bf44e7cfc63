#pragma once

// The "General" tab: the capture interval, text recognition on or off, the
// displays to capture and the JPEG compression. Every control writes through
// its setter the moment the user changes it, and every change announcement
// of the settings redraws the tab from the stored values. GUI thread only.

#include <QWidget>
#include <array>

class QAbstractButton;
class QCheckBox;

namespace vantorel {

class AppSettings;
class DisplayListing;
class DisplayPicker;
class IntervalStepper;
class SettingsChangeSignal;

class GeneralTab final : public QWidget {
    Q_OBJECT

public:
    GeneralTab(AppSettings& settings, DisplayListing& displays, QWidget* parent = nullptr);

private:
    void refresh();

    AppSettings& m_settings;
    SettingsChangeSignal* m_changes;
    IntervalStepper* m_interval;
    QCheckBox* m_ocr;
    DisplayPicker* m_displays;
    std::array<QAbstractButton*, 4> m_compression{};
};

} // namespace vantorel
