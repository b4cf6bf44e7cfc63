#pragma once

// The "About" tab: the app's symbol, name and version, what it does, and
// where its data goes. The last line follows the AI summary setting: while
// summaries are on, recognised text does leave the computer, and the tab
// says so instead of claiming that nothing is sent. GUI thread only.

#include <QWidget>

class QLabel;

namespace vantorel {

class AppSettings;
class SettingsChangeSignal;

class AboutTab final : public QWidget {
    Q_OBJECT

public:
    // `version` as the build gives it; empty shows an em dash.
    AboutTab(AppSettings& settings, const QString& version, QWidget* parent = nullptr);

    // "Version " and the version, or an em dash when there is none.
    static QString versionLine(const QString& version);
    // Where the data goes, with AI summaries on or off.
    static QString privacyCaption(bool aiSummariesOn);

private:
    void refresh();

    AppSettings& m_settings;
    SettingsChangeSignal* m_changes;
    QLabel* m_privacy;
};

} // namespace vantorel
