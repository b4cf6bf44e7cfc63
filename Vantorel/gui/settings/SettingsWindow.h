#pragma once

// The settings window: six tabs (General, Search, Privacy, Storage, AI,
// About) 480 wide with 20 of padding all round, its height following the tab
// shown. It opens on General; closing it only hides it, so an archive import
// started from it goes on and its result is there when the window opens
// again. GUI thread only.

#include <QWidget>
#include <filesystem>
#include <memory>

class QTabWidget;

namespace vantorel {

class AppSettings;
class DatabaseManaging;
class DisplayListing;
class ImportJob;

class SettingsWindow final : public QWidget {
    Q_OBJECT

public:
    static constexpr int contentWidth = 480;
    static constexpr int padding = 20;

    // The window over the app's settings and store. `displays` lists the
    // screens for the display picker and `job` runs archive imports; both
    // must outlive the window.
    SettingsWindow(AppSettings& settings, DatabaseManaging& db, const std::filesystem::path& dataFolder,
                   DisplayListing& displays, ImportJob& job, QWidget* parent = nullptr);

    // Shows the window on its General tab, or raises it when it is open.
    void showOrRaise();

    QTabWidget& tabs() const { return *m_tabs; }

private:
    void fitCurrentTab();

    QTabWidget* m_tabs;
};

} // namespace vantorel
