#pragma once

// The settings window: six tabs (General, Search, Privacy, Storage, AI,
// About) 480 wide (wider where a large font needs it for the tab bar) with
// 20 of padding all round, its height following the tab shown, never taller
// than the screen. A setting that could not be stored is told in a line
// under the tabs. It opens on General; closing it only hides it, so an archive import
// started from it goes on and its result is there when the window opens
// again. GUI thread only.

#include <QWidget>
#include <filesystem>
#include <memory>
#include <string>

class QTabWidget;

namespace vantorel {

class AnnouncedLine;
class AppSettings;
class AppState;
class DatabaseManaging;
class DisplayListing;
class ImportJob;

class SettingsWindow final : public QWidget {
    Q_OBJECT

public:
    static constexpr int contentWidth = 480;
    static constexpr int padding = 20;

    // The window over the app's state: its settings, its store (which
    // receives imports), its data folder; a successful import reads the
    // recent list again. The window runs the imports itself, so it must go
    // before the state does. `displays` lists the screens for the display
    // picker and must outlive the window.
    SettingsWindow(AppState& appState, DisplayListing& displays, QWidget* parent = nullptr);
    // The window over parts of the app's own choosing (tests): `job` runs
    // archive imports and must outlive the window, as must the rest.
    SettingsWindow(AppSettings& settings, DatabaseManaging& db, const std::filesystem::path& dataFolder,
                   DisplayListing& displays, ImportJob& job, QWidget* parent = nullptr);
    ~SettingsWindow() override;

    // Shows the window on its General tab, or raises it when it is open.
    void showOrRaise();

    QTabWidget& tabs() const { return *m_tabs; }

    // The line under the tabs after a setting could not be stored.
    static QString storeFailureText(const std::string& reason);

protected:
    bool event(QEvent* event) override;

private:
    void addTabs(AppSettings& settings, DatabaseManaging& db, const std::filesystem::path& dataFolder,
                 DisplayListing& displays, ImportJob& job);
    void fitCurrentTab();

    // The window's own import job, when it was built on the app state.
    std::unique_ptr<ImportJob> m_ownJob;
    QTabWidget* m_tabs;
    AnnouncedLine* m_storeFailure = nullptr;
};

} // namespace vantorel
