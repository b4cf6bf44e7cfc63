#pragma once

// The app object: builds the AppState on the real platform (the shared
// settings suite, the data folder, the capture store, the service's login
// item, the session's screen access), the tray icon and the panel it opens,
// and keeps them for the life of the process. GUI thread only.

#include <QObject>
#include <QSystemTrayIcon>
#include <memory>

namespace vantorel {

class AppState;
class DisplayListing;
class MenuBarPanel;
class SettingsWindow;

class VantorelApp final : public QObject {
    Q_OBJECT

public:
    VantorelApp();
    ~VantorelApp() override;

    AppState& state() const { return *m_state; }
    MenuBarPanel& panel() const { return *m_panel; }
    // Shows the panel beside the tray icon (a later launch asks for this).
    void showPanel();

private:
    void togglePanel();
    void showSettings();

    std::unique_ptr<AppState> m_state;
    std::unique_ptr<MenuBarPanel> m_panel;
    std::unique_ptr<DisplayListing> m_displays;
    // Made at the first "Settings" and kept: closing only hides it, and an
    // import it runs goes on. It goes before the state whose store it uses.
    std::unique_ptr<SettingsWindow> m_settingsWindow;
    QSystemTrayIcon m_tray;
};

} // namespace vantorel
