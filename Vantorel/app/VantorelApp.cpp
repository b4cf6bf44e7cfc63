#include "Vantorel/app/VantorelApp.h"

#include "Vantorel/gui/Icons.h"
#include "Vantorel/gui/panel/MenuBarPanel.h"
#include "Vantorel/gui/settings/SettingsWindow.h"
#include "Vantorel/state/AppState.h"
#include "Vantorel/state/LoginItem.h"
#include "VantorelShared/capture/DisplayList.h"
#include "VantorelShared/capture/ScreenAccess.h"
#include "VantorelShared/platform/SessionBackend.h"
#include "VantorelShared/platform/dbus/SecretServiceStore.h"
#include "VantorelShared/settings/AppSettings.h"
#include "VantorelShared/settings/PreferencesStore.h"
#include "VantorelShared/store/DatabaseManager.h"
#include "VantorelShared/system/StandardPaths.h"

#include <QApplication>
#include <QProcess>
#include <QStandardPaths>
#include <cstdio>

namespace vantorel {

namespace {

AppState::Dependencies platformDependencies() {
    AppState::Dependencies dependencies;
    dependencies.makeSettings = [] {
        return std::make_unique<AppSettings>(PreferencesStore::forSuite(AppSettings::defaultSuiteName),
                                             std::make_shared<SecretServiceStore>());
    };
    // Made private here, before the app state makes it with the usual mode.
    dependencies.dataFolder = prepareDataFolder();
    PreferencesStore::forSuite(AppSettings::defaultSuiteName)->narrowAccess();
    dependencies.openStore = [](const std::optional<std::string>& path) -> std::unique_ptr<DatabaseManaging> {
        return std::make_unique<DatabaseManager>(path);
    };
    dependencies.loginItem =
        std::make_shared<XdgAutostartLoginItem>(autostartFolder(), serviceProgramBesideApp(), launchDetached);
    dependencies.screenPermission = [access =
                                         std::shared_ptr<ScreenAccess>(sessionBackend().makeScreenAccess())] {
        return access->hasPermission();
    };
    dependencies.startProgram = [](const QString& program, const QStringList& arguments) {
        return QProcess::startDetached(program, arguments);
    };
    dependencies.currentDesktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP");
    dependencies.isInstalled = [](const QString& program) {
        return !QStandardPaths::findExecutable(program).isEmpty();
    };
    return dependencies;
}

} // namespace

VantorelApp::VantorelApp()
    : m_state(std::make_unique<AppState>(platformDependencies())),
      m_panel(std::make_unique<MenuBarPanel>(*m_state)), m_displays(sessionBackend().makeDisplayListing()) {
    // The panel and the settings window come and go; the app runs until Quit.
    QApplication::setQuitOnLastWindowClosed(false);
    m_tray.setIcon(icons::appIcon());
    m_tray.setToolTip(QStringLiteral("Vantorel"));
    connect(&m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            togglePanel();
    });
    connect(m_panel.get(), &MenuBarPanel::settingsRequested, this, &VantorelApp::showSettings);
    // Quit ends the app only: the capture service is a program of its own.
    connect(m_panel.get(), &MenuBarPanel::quitRequested, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    m_tray.show();
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        std::fputs("Vantorel: this desktop shows no tray icons; the icon appears as soon as a tray does.\n",
                   stderr);
}

void VantorelApp::togglePanel() {
    if (m_panel->isVisible()) {
        m_panel->hide();
        return;
    }
    // The click that took the focus from the open panel closed it already.
    if (m_panel->closedMomentsAgo())
        return;
    // Read at click time: before the tray embeds the icon its geometry is a
    // placeholder, and a StatusNotifierItem host gives none (then: cursor).
    m_panel->showBeside(m_tray.geometry());
}

void VantorelApp::showPanel() {
    if (!m_panel->isVisible())
        m_panel->showBeside(m_tray.geometry());
    m_panel->raise();
    m_panel->activateWindow();
}

void VantorelApp::showSettings() {
    if (!m_settingsWindow)
        m_settingsWindow = std::make_unique<SettingsWindow>(*m_state, *m_displays);
    m_settingsWindow->showOrRaise();
}

VantorelApp::~VantorelApp() = default;

} // namespace vantorel
