// The tray app and the capture service as a user meets them: an X server of
// the test's own showing known text, a tray (trayer), a private session bus
// with the accessibility bus, and the real capture service filling a real
// store. The test clicks the tray icon with xdotool, sees the 400 by 500
// panel, types a query and reads the rows over AT-SPI (as a screen reader
// would), compares them with the store, opens Settings and switches text
// recognition off there (the service's next capture has no text), and
// presses Quit: the app ends with status 0 and the service keeps capturing.

#include "VantorelShared/settings/AppSettings.h"
#include "VantorelShared/settings/CredentialStore.h"
#include "VantorelShared/settings/PreferencesStore.h"
#include "VantorelShared/store/DatabaseManager.h"
#include "VantorelShared/system/StandardPaths.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/NoCredentials.h"
#include "tests/support/PrivateSessionBus.h"
#include "tests/support/PrivateXServer.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/ScreenPainter.h"
#include "tests/support/StoredRowCount.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/support/TextImageRenderer.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sstream>
#include <thread>

namespace vantorel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Generous bounds, polled: they only keep a broken run from hanging on a
// loaded machine.
constexpr auto startBound = 60s;
constexpr auto stepBound = 20s;

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Runs a shell command in the test's environment; its standard output, and
// whether it exited 0.
std::pair<std::string, bool> run(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return {"", false};
    char buffer[4096];
    while (const auto read = std::fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, read);
    return {output, ::pclose(pipe) == 0};
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            result.push_back(line);
    return result;
}

// The size of an X window as xdotool reports it ("400x500").
std::string windowSize(const std::string& window) {
    const auto [output, ok] = run("xdotool getwindowgeometry " + window + " 2>/dev/null");
    const auto at = output.find("Geometry: ");
    return ok && at != std::string::npos ? lines(output.substr(at + 10)).front() : "";
}

// The app's visible windows of a size.
std::vector<std::string> visibleWindows(const std::string& size) {
    std::vector<std::string> found;
    for (const auto& window :
         lines(run("xdotool search --onlyvisible --classname '^Vantorel$' 2>/dev/null").first))
        if (windowSize(window) == size)
            found.push_back(window);
    return found;
}

// What the capture list shows of a text: lines joined by blanks.
std::string simplified(const std::string& text) {
    std::istringstream words(text);
    std::string result;
    for (std::string word; words >> word;)
        result += (result.empty() ? "" : " ") + word;
    return result;
}

// The folders of a session under `root`; its home.
fs::path makeSessionFolders(const fs::path& root) {
    const fs::path home = root / "home";
    for (const auto& folder :
         {home / ".config", home / ".local/share", home / ".cache", root / "runtime", root / "tmp"})
        fs::create_directories(folder);
    fs::permissions(root / "runtime", fs::perms::owner_all);
    return home;
}

// The environment of the programs of a session under `root` (home/ and
// runtime/ in it) on the test's X server and bus.
std::map<std::string, std::optional<std::string>>
sessionEnvironment(const fs::path& root, const std::string& display, const std::string& bus) {
    const fs::path home = root / "home";
    return {
        {"HOME", home.string()},
        {"XDG_CONFIG_HOME", (home / ".config").string()},
        {"XDG_DATA_HOME", (home / ".local/share").string()},
        {"XDG_CACHE_HOME", (home / ".cache").string()},
        {"XDG_RUNTIME_DIR", (root / "runtime").string()},
        {"TMPDIR", (root / "tmp").string()},
        {"DISPLAY", display},
        {"DBUS_SESSION_BUS_ADDRESS", bus},
        {"QT_QPA_PLATFORM", "xcb"},
        {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"},
    };
}

// The accessibility bus and a tray (trayer) on the test's X server, their
// output in `root`.
class AccessibleTray {
public:
    AccessibleTray(const std::map<std::string, std::optional<std::string>>& environment, const fs::path& root)
        : m_accessibility("/usr/libexec/at-spi-bus-launcher", {"--launch-immediately"}, environment,
                          root / "atspi.txt"),
          m_tray("/usr/bin/trayer",
                 {"--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24",
                  "--SetDockType", "true", "--transparent", "false"},
                 environment, root / "trayer.txt") {}
    ~AccessibleTray() {
        // Killed outright the launcher would leave its bus daemon behind.
        m_accessibility.signal(SIGTERM);
        m_accessibility.waitForExit(5s);
    }

private:
    ChildProcess m_accessibility;
    ChildProcess m_tray;
};

TEST(AppEndToEndTest, ThePanelFindsWhatTheServiceStoredAndQuitLeavesTheServiceRunning) {
    TemporaryDirectory root;
    const fs::path home = makeSessionFolders(root.path());
    const fs::path database = home / ".local/share" / appBundleIdentifier / "captures.sqlite";

    PrivateXServer::Options screen;
    screen.width = 1920;
    screen.height = 1080;
    PrivateXServer server(screen);
    const std::string display = server.displayName();
    Scene scene;
    scene.width = 1920;
    scene.height = 1080;
    scene.texts.push_back({120, 300, "Lighthouse keeper logbook", "DejaVu Sans 48px", {}});
    paintOnRootWindow(display, 0, 0, renderScene(scene));

    PrivateSessionBus bus(PrivateSessionBus::Keyring::none);
    auto environment = sessionEnvironment(root.path(), display, bus.address());
    environment["OMP_THREAD_LIMIT"] = "1";
    // xdotool and the AT-SPI driver run from this process.
    const ScopedEnvironment useDisplay("DISPLAY", display);
    const UseSessionBus useBus(bus.address());
    const ScopedEnvironment useRuntime("XDG_RUNTIME_DIR", (root / "runtime").string());

    // Captures every 2 seconds, so that one more shows up soon after Quit.
    AppSettings(std::make_shared<PreferencesStore>(home / ".config" / AppSettings::defaultSuiteName),
                std::make_shared<NoCredentials>())
        .setCaptureInterval(2);
    ChildProcess service(VANTOREL_SERVICE_PROGRAM, {}, environment, root / "service.txt");
    ASSERT_TRUE(waitUntil(startBound, [&] { return fs::exists(database) && storedRowCount(database) >= 1; }))
        << readAll(root / "service.txt");

    const AccessibleTray desktop(environment, root.path());
    ChildProcess app(VANTOREL_APP_PROGRAM, {}, environment, root / "app.txt");

    // The embedded icon is the app's only visible window until the panel
    // opens. Until the tray has settled, a click can go unseen, also because
    // the app may move its icon into a new window: each click looks the
    // icon up again. A click the app saw but has not answered yet would be
    // undone by the next, so the wait after each click doubles.
    ASSERT_TRUE(waitUntil(startBound, [&] { return !visibleWindows("22x22").empty(); }))
        << readAll(root / "app.txt") << readAll(root / "trayer.txt");
    std::string clicks;
    const auto panelShown = [] { return !visibleWindows("400x500").empty(); };
    const auto clickedFrom = std::chrono::steady_clock::now();
    for (auto answer = 1500ms; !panelShown() && std::chrono::steady_clock::now() - clickedFrom < startBound;
         answer *= 2) {
        const auto icons = visibleWindows("22x22");
        if (!icons.empty())
            clicks += run("xdotool mousemove --window " + icons.front() + " 8 8 click 1 2>&1").first;
        waitUntil(answer, panelShown);
    }
    ASSERT_TRUE(panelShown()) << clicks << readAll(root / "app.txt");

    const auto before = DatabaseManager(database.string()).search("Lighthouse").size();
    const fs::path rowsFile = root / "rows.txt";
    const auto [ignored, searched] = run(std::string("/usr/bin/python3 ") + VANTOREL_ATSPI_DRIVER +
                                         " search Lighthouse '" + rowsFile.string() + "' 2>&1");
    ASSERT_TRUE(searched) << ignored << readAll(root / "app.txt");
    const auto stored = DatabaseManager(database.string()).search("Lighthouse");
    ASSERT_GE(stored.size(), 1u);

    // Each row reads "<time>: <text>" with the time as its description; the
    // list holds the store's matches for the query, newest first, as many as
    // the store had between the two reads around the search.
    const auto rows = lines(readAll(rowsFile));
    EXPECT_GE(rows.size(), before);
    EXPECT_LE(rows.size(), stored.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto tab = rows[i].find('\t');
        ASSERT_NE(tab, std::string::npos) << rows[i];
        const std::string name = rows[i].substr(0, tab);
        const std::string time = rows[i].substr(tab + 1);
        EXPECT_TRUE(time.ends_with(" ago")) << rows[i];
        EXPECT_EQ(name,
                  time + ": " + simplified(stored[stored.size() - rows.size() + i].ocrText.value_or("")))
            << rows[i];
        EXPECT_NE(name.find("Lighthouse"), std::string::npos) << rows[i];
    }

    // Settings from the panel: the six tabs in order, and "Enable OCR"
    // switched off in General reads off in Search at once; the service then
    // stores its next capture without text.
    const fs::path settingsFile = root / "settings.txt";
    const double switchedAt =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    const auto [settingsOutput, settingsDone] = run(std::string("/usr/bin/python3 ") + VANTOREL_ATSPI_DRIVER +
                                                    " settings '" + settingsFile.string() + "' 2>&1");
    ASSERT_TRUE(settingsDone) << settingsOutput << readAll(root / "app.txt");
    EXPECT_EQ(lines(readAll(settingsFile)),
              (std::vector<std::string>{"General", "Search", "Privacy", "Storage", "AI", "About",
                                        "Enable OCR text capture=off"}));
    EXPECT_TRUE(waitUntil(stepBound, [&] {
        const auto newest = DatabaseManager(database.string()).fetchRecent(1);
        return !newest.empty() && newest.front().capturedAt > switchedAt + 1 && !newest.front().ocrText;
    })) << "no capture without text after OCR was switched off";

    const auto [quitOutput, quit] =
        run(std::string("/usr/bin/python3 ") + VANTOREL_ATSPI_DRIVER + " quit 2>&1");
    ASSERT_TRUE(quit) << quitOutput;
    const auto status = app.waitForExit(stepBound);
    ASSERT_TRUE(status) << "the app did not end after Quit";
    EXPECT_EQ(*status, 0) << readAll(root / "app.txt");

    // The service goes on capturing.
    const int rowsAtQuit = storedRowCount(database);
    EXPECT_TRUE(waitUntil(stepBound, [&] { return storedRowCount(database) > rowsAtQuit; }));
    EXPECT_FALSE(service.waitForExit(0ms)) << readAll(root / "service.txt");
}

// The desktop's file manager on the session bus: writes each ShowItems
// call's files, one call a line, to the file it is given.
constexpr const char* fileManagerStandIn = R"(
import sys
from gi.repository import Gio, GLib
out = sys.argv[1]
xml = '<node><interface name="org.freedesktop.FileManager1"><method name="ShowItems">' \
      '<arg type="as" direction="in"/><arg type="s" direction="in"/></method></interface></node>'
def call(connection, sender, path, interface, method, parameters, invocation):
    with open(out, "a") as f:
        f.write(" ".join(parameters.unpack()[0]) + "\n")
    invocation.return_value(None)
def acquired(connection, name):
    connection.register_object("/org/freedesktop/FileManager1",
                               Gio.DBusNodeInfo.new_for_xml(xml).interfaces[0], call, None, None)
def owned(connection, name):
    open(out + ".ready", "w").close()
Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.FileManager1", 0, acquired, owned, None)
GLib.MainLoop().run()
)";

// Two launches at once make one app with one tray icon, three times over;
// the second hands over (the panel shows) and ends with status 0. Then the
// keyboard and a screen reader's row action open a capture in the file
// manager.
TEST(AppEndToEndTest, OneAppPerSessionAndTheKeyboardOpensACapture) {
    TemporaryDirectory root;
    const fs::path home = makeSessionFolders(root.path());
    fs::create_directories(home / ".config/autostart");
    // The service counts as registered: the app starts none of its own.
    std::ofstream(home / ".config/autostart" / (std::string(captureServiceIdentifier) + ".desktop"))
        << "[Desktop Entry]\nType=Application\nName=Vantorel Capture Service\nExec=/bin/true\n";
    const fs::path data = home / ".local/share" / appBundleIdentifier;
    fs::create_directories(data / "captures");
    std::vector<std::string> files;
    {
        DatabaseManager store((data / "captures.sqlite").string());
        for (int i = 0; i < 3; ++i) {
            Capture c;
            c.capturedAt = 1'765'700'000.0 + i;
            c.displayID = 1;
            c.imagePath = "captures/row" + std::to_string(i) + ".jpg";
            c.ocrText = "keyboard row " + std::to_string(i);
            store.insert(c);
            std::ofstream(data / c.imagePath) << "not an image";
            files.push_back((data / c.imagePath).string());
        }
    }

    PrivateXServer server(PrivateXServer::Options{});
    const std::string display = server.displayName();
    PrivateSessionBus bus(PrivateSessionBus::Keyring::none);
    const auto environment = sessionEnvironment(root.path(), display, bus.address());
    const ScopedEnvironment useDisplay("DISPLAY", display);
    const UseSessionBus useBus(bus.address());
    const ScopedEnvironment useRuntime("XDG_RUNTIME_DIR", (root / "runtime").string());
    const AccessibleTray desktop(environment, root.path());

    for (int round = 0; round < 3; ++round) {
        auto first = std::make_unique<ChildProcess>(VANTOREL_APP_PROGRAM, std::vector<std::string>{},
                                                    environment, root / "first.txt");
        auto second = std::make_unique<ChildProcess>(VANTOREL_APP_PROGRAM, std::vector<std::string>{},
                                                     environment, root / "second.txt");
        // One of the two ends, handing over; the other shows its icon and,
        // asked by the one that ended, its panel.
        std::optional<int> status;
        ASSERT_TRUE(waitUntil(startBound,
                              [&] {
                                  if ((status = first->waitForExit(0ms)))
                                      std::swap(first, second);
                                  else
                                      status = second->waitForExit(0ms);
                                  return status.has_value();
                              }))
            << round << readAll(root / "first.txt") << readAll(root / "second.txt");
        EXPECT_EQ(*status, 0) << round;
        ASSERT_TRUE(waitUntil(startBound, [] { return !visibleWindows("22x22").empty(); })) << round;
        EXPECT_TRUE(waitUntil(stepBound, [] { return !visibleWindows("400x500").empty(); })) << round;
        EXPECT_EQ(visibleWindows("22x22").size(), 1u) << round;
        EXPECT_FALSE(first->waitForExit(0ms)) << round;
        if (round == 2) {
            const fs::path shown = root / "shown.txt";
            ChildProcess fileManager("/usr/bin/python3", {"-c", fileManagerStandIn, shown.string()},
                                     environment, root / "filemanager.txt");
            ASSERT_TRUE(waitUntil(stepBound, [&] { return fs::exists(shown.string() + ".ready"); }))
                << readAll(root / "filemanager.txt");
            // Newest first: row 1 is the second newest capture.
            const struct {
                const char* how;
                int row;
            } opens[] = {{"key", 1}, {"action", 2}};
            for (std::size_t i = 0; i < std::size(opens); ++i) {
                const auto [output, done] =
                    run(std::string("/usr/bin/python3 ") + VANTOREL_ATSPI_DRIVER + " open-row " +
                        std::to_string(opens[i].row) + " " + opens[i].how + " 2>&1");
                ASSERT_TRUE(done) << output;
                ASSERT_TRUE(waitUntil(stepBound, [&] { return lines(readAll(shown)).size() > i; }))
                    << opens[i].how << readAll(root / "first.txt");
                EXPECT_EQ(lines(readAll(shown))[i],
                          "file://" + files[2 - static_cast<std::size_t>(opens[i].row)])
                    << opens[i].how;
            }
            fileManager.signal(SIGTERM);
            fileManager.waitForExit(5s);
        }
        first->signal(SIGTERM);
        ASSERT_TRUE(first->waitForExit(stepBound)) << round;
        ASSERT_TRUE(waitUntil(stepBound, [] { return visibleWindows("22x22").empty(); })) << round;
    }
}

} // namespace
} // namespace vantorel::test
