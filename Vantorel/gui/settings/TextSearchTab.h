#pragma once

// The "Search" tab: text recognition on or off, where it runs, and whether
// its text leaves the computer (it does while AI summaries are on). The
// switch is the same setting as the General tab's "Enable OCR". GUI thread
// only.

#include <QWidget>

class QCheckBox;
class QLabel;

namespace vantorel {

class AppSettings;
class SettingsChangeSignal;

class TextSearchTab final : public QWidget {
    Q_OBJECT

public:
    explicit TextSearchTab(AppSettings& settings, QWidget* parent = nullptr);

    // Where recognition runs and where its text goes, with AI summaries on or
    // off.
    static QString caption(bool aiSummariesOn);

private:
    void refresh();

    AppSettings& m_settings;
    SettingsChangeSignal* m_changes;
    QCheckBox* m_ocr;
    QLabel* m_caption;
};

} // namespace vantorel
