#pragma once

// The "Search" tab: text recognition on or off, and where it runs. The
// switch is the same setting as the General tab's "Enable OCR". GUI thread
// only.

#include <QWidget>

class QCheckBox;

namespace vantorel {

class AppSettings;
class SettingsChangeSignal;

class TextSearchTab final : public QWidget {
    Q_OBJECT

public:
    explicit TextSearchTab(AppSettings& settings, QWidget* parent = nullptr);

private:
    void refresh();

    AppSettings& m_settings;
    SettingsChangeSignal* m_changes;
    QCheckBox* m_ocr;
};

} // namespace vantorel
