#include "Vantorel/app/VantorelApp.h"

#include "Vantorel/app/AppState.h"
#include "Vantorel/app/LoginItem.h"
#include "VantorelShared/capture/ScreenAccess.h"
#include "VantorelShared/platform/SessionBackend.h"
#include "VantorelShared/platform/dbus/SecretServiceStore.h"
#include "VantorelShared/settings/AppSettings.h"
#include "VantorelShared/settings/PreferencesStore.h"
#include "VantorelShared/settings/StandardPaths.h"
#include "VantorelShared/store/DatabaseManager.h"

#include <QDesktopServices>

namespace vantorel {

namespace {

AppState::Dependencies platformDependencies() {
    AppState::Dependencies dependencies;
    dependencies.makeSettings = [] {
        return std::make_unique<AppSettings>(PreferencesStore::forSuite(AppSettings::defaultSuiteName),
                                             std::make_shared<SecretServiceStore>());
    };
    dependencies.dataFolder = dataFolder();
    dependencies.openStore = [](const std::optional<std::string>& path) -> std::unique_ptr<DatabaseManaging> {
        return std::make_unique<DatabaseManager>(path);
    };
    dependencies.loginItem =
        std::make_shared<XdgAutostartLoginItem>(autostartFolder(), serviceProgramBesideApp(), launchDetached);
    dependencies.screenPermission = [access =
                                         std::shared_ptr<ScreenAccess>(sessionBackend().makeScreenAccess())] {
        return access->hasPermission();
    };
    dependencies.openUrl = [](const QUrl& link) { QDesktopServices::openUrl(link); };
    return dependencies;
}

} // namespace

VantorelApp::VantorelApp() : m_state(std::make_unique<AppState>(platformDependencies())) {}

VantorelApp::~VantorelApp() = default;

} // namespace vantorel
