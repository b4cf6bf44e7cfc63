// The capture service program from the build tree, run as the user runs it:
// against the fixture's two-monitor Xvfb showing known text (or an X server of
// the test's own that it stops), the fixture's D-Bus session with its
// keyring, real Tesseract, a real store file and preferences written through
// the real preferences store, in a HOME and XDG folders of the test's own.
// A notification server owned by the test stands in for the desktop's.

#include "VantorelShared/platform/dbus/SecretServiceStore.h"
#include "VantorelShared/platform/x11/X11DisplayList.h"
#include "VantorelShared/settings/AppSettings.h"
#include "VantorelShared/settings/PreferencesStore.h"
#include "VantorelShared/store/Capture.h"
#include "VantorelShared/store/DatabaseManager.h"
#include "VantorelShared/system/FileDescriptorIO.h"
#include "VantorelShared/system/StandardPaths.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LoopbackHttp.h"
#include "tests/support/NotificationServer.h"
#include "tests/support/PrivateXServer.h"
#include "tests/support/ScreenPainter.h"
#include "tests/support/ServiceHome.h"
#include "tests/support/SmallFileSystem.h"
#include "tests/support/StoredRowCount.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/support/TextImageRenderer.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <poll.h>
#include <random>
#include <regex>
#include <set>
#include <sqlite3.h>
#include <sstream>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <turbojpeg.h>
#include <unistd.h>

namespace vantorel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::HasSubstr;

// Generous bounds: they only keep a broken run from hanging, also under
// the sanitizers on a busy machine.
constexpr auto startBound = 60s;
constexpr auto exitBound = 20s;
// Reading a screen full of small text takes the sanitized engine minutes of
// a processor shared with several busy ones.
constexpr auto denseReadingBound = 300s;

struct ScreenText {
    std::string monitor;
    std::vector<std::string> words;
};

const std::vector<ScreenText> fixtureText = {
    {"LEFT", {"Lighthouse", "keeper", "logbook"}},
    {"RIGHT", {"Orchard", "harvest", "ledger"}},
};

std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const auto& word : words)
        text += (text.empty() ? "" : " ") + word;
    return text;
}

// Whether the file holds a whole JPEG that decodes.
bool decodesAsJpeg(const fs::path& file) {
    const std::string bytes = readAll(file);
    tjhandle decoder = tjInitDecompress();
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    bool whole =
        tjDecompressHeader3(decoder, data, bytes.size(), &width, &height, &subsampling, &colourspace) == 0;
    if (whole) {
        std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                                          3);
        // A truncated file decodes with a warning: only a clean decode counts.
        whole = tjDecompress2(decoder, data, bytes.size(), pixels.data(), width, 0, height, TJPF_RGB, 0) == 0;
    }
    tjDestroy(decoder);
    return whole;
}

// The store file's write lock taken by this process, as the tray app's
// archive import takes it for each row.
class HeldWriteLock {
public:
    explicit HeldWriteLock(const fs::path& database) {
        EXPECT_EQ(sqlite3_open(database.c_str(), &m_connection), SQLITE_OK);
        sqlite3_busy_timeout(m_connection, 10'000);
        EXPECT_EQ(sqlite3_exec(m_connection, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    ~HeldWriteLock() {
        sqlite3_exec(m_connection, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(m_connection);
    }
    HeldWriteLock(const HeldWriteLock&) = delete;
    HeldWriteLock& operator=(const HeldWriteLock&) = delete;

private:
    sqlite3* m_connection = nullptr;
};

unsigned modeOf(const fs::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

// The AI key in the session's keyring for one test, removed at its end: the
// keyring outlives the test's home.
class StoredKey {
public:
    explicit StoredKey(const ServiceHome& home) : m_home(home) {
        m_home.settings().setClaudeAPIKey("sk-test-end-to-end");
    }
    ~StoredKey() { m_home.settings().setClaudeAPIKey(std::nullopt); }
    StoredKey(const StoredKey&) = delete;
    StoredKey& operator=(const StoredKey&) = delete;

private:
    const ServiceHome& m_home;
};

fs::path serviceProgram() {
    return VANTOREL_SERVICE_PROGRAM;
}

fs::path serviceWithEndpointProgram() {
    return VANTOREL_SERVICE_WITH_ENDPOINT_PROGRAM;
}

// A streak's notices, every third failure: one notification that each later
// notice replaces, with the count and the text `body` gives for it.
void expectOneUpdatedNotice(const std::vector<NotificationServer::Received>& received,
                            const std::function<std::string(const std::string&)>& body) {
    ASSERT_GE(received.size(), 2u);
    for (std::size_t i = 0; i < received.size(); ++i) {
        SCOPED_TRACE("notice " + std::to_string(i + 1));
        const std::string count = std::to_string(3 * (i + 1));
        EXPECT_EQ(received[i].applicationName, "Vantorel");
        EXPECT_EQ(received[i].identifierHint, received[0].identifierHint);
        EXPECT_EQ(received[i].replacesID, i == 0 ? 0u : received[i - 1].assignedID);
        EXPECT_EQ(received[i].summary, "Vantorel: Capture failed");
        EXPECT_EQ(received[i].body, body(count));
    }
}

class CaptureServiceEndToEndTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        const std::string display = std::getenv("DISPLAY");
        const DisplayList displays = X11DisplayList().currentDisplays();
        for (const auto& screen : fixtureText) {
            const auto monitor = std::find_if(displays.displays.begin(), displays.displays.end(),
                                              [&](const DisplayInfo& d) { return d.name == screen.monitor; });
            ASSERT_NE(monitor, displays.displays.end()) << screen.monitor;
            Scene scene;
            scene.width = static_cast<int>(monitor->width);
            scene.height = static_cast<int>(monitor->height);
            scene.texts.push_back({120, 200, joined(screen.words), "DejaVu Sans 40px", {}});
            paintOnRootWindow(display, monitor->x, monitor->y, renderScene(scene));
            s_displayIDs[screen.monitor] = monitor->id;
        }
    }

    // Starts the service and waits for `rows` stored rows.
    // A service that ends first fails the test at once, with its output.
    void startAndWaitForRows(std::unique_ptr<ChildProcess>& child, const fs::path& program,
                             std::vector<std::string> arguments, int rows, const std::string& display) {
        child =
            std::make_unique<ChildProcess>(program, arguments, home.environment(display), home.errorFile());
        // The first image is saved after the store was opened. A service
        // that ended at start-up stores nothing more: no use waiting on.
        std::optional<int> ended;
        const bool stored = waitUntil(startBound, [&] {
            ended = child->waitForExit(0ms);
            return ended || (fs::exists(home.dataFolder() / "captures") && home.storedRowCount() >= rows);
        });
        ASSERT_FALSE(ended) << "the service ended with status " << *ended << " before storing " << rows
                            << " rows; stderr: " << readAll(home.errorFile());
        EXPECT_TRUE(stored) << "stored " << home.storedRowCount()
                            << " rows; stderr: " << readAll(home.errorFile());
    }

    // Ends the service as a logout (SIGTERM) or Ctrl+C (SIGINT) does and
    // checks that it ends cleanly.
    void terminate(ChildProcess& child, int signal = SIGTERM) {
        child.signal(signal);
        const auto status = child.waitForExit(exitBound);
        ASSERT_TRUE(status) << "the service did not end within " << exitBound.count() << " s";
        EXPECT_EQ(*status, 0);
        EXPECT_EQ(readAll(home.errorFile()), "");
    }

    // Each row's path names its own whole JPEG in the dated tree, for the
    // user only, named after its display and written before the row was
    // timed (a later run never replaced it); no two rows share a file.
    void expectRowsOwnTheirImages(const std::vector<Capture>& rows) {
        const std::regex pathPattern(R"(captures/(\d{4}/\d{2}/\d{2})/(\d+)_(\d+)(-\d+)?\.jpg)");
        std::set<std::string> paths;
        for (const auto& row : rows) {
            std::smatch parts;
            ASSERT_TRUE(std::regex_match(row.imagePath, parts, pathPattern)) << row.imagePath;
            // The file is named when the image is saved, the row timed just
            // after; the folder is that moment's local date.
            const auto fileSeconds = static_cast<std::time_t>(std::stoll(parts[2].str()));
            EXPECT_LE(static_cast<double>(fileSeconds), row.capturedAt) << row.imagePath;
            EXPECT_LT(row.capturedAt - static_cast<double>(fileSeconds), 5.0) << row.imagePath;
            std::tm local{};
            ::localtime_r(&fileSeconds, &local);
            char date[16];
            std::strftime(date, sizeof date, "%Y/%m/%d", &local);
            EXPECT_EQ(parts[1].str(), date) << row.imagePath;
            EXPECT_EQ(parts[3].str(), std::to_string(row.displayID));
            const fs::path file = home.dataFolder() / row.imagePath;
            EXPECT_TRUE(decodesAsJpeg(file)) << "not a whole JPEG: " << row.imagePath;
            struct stat info {};
            ASSERT_EQ(::stat(file.c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 07777, 0600u) << row.imagePath;
            const double modified =
                static_cast<double>(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) * 1e-9;
            EXPECT_LE(modified, row.capturedAt + 0.05) << "written after its row: " << row.imagePath;
            EXPECT_TRUE(paths.insert(row.imagePath).second) << "two rows share " << row.imagePath;
        }
    }

    // As above, and each file has its row.
    void expectImageTreeMatches(const std::vector<Capture>& rows) {
        expectRowsOwnTheirImages(rows);
        std::set<std::string> paths;
        for (const auto& row : rows)
            paths.insert(row.imagePath);
        EXPECT_EQ(home.imageFiles(), paths);
    }

    static inline std::map<std::string, std::uint32_t> s_displayIDs;
    ServiceHome home;
};

TEST_F(CaptureServiceEndToEndTest, CapturesBothMonitorsWithTheirTextUntilTerminated) {
    NotificationServer notifications;
    home.settings().setCaptureInterval(1);

    std::unique_ptr<ChildProcess> service;
    ASSERT_NO_FATAL_FAILURE(startAndWaitForRows(service, serviceProgram(), {}, 4, std::getenv("DISPLAY")));
    terminate(*service);

    const auto rows = home.storedRows();
    ASSERT_GE(rows.size(), 4u);
    std::map<std::uint32_t, int> rowsPerDisplay;
    for (const auto& row : rows) {
        ++rowsPerDisplay[row.displayID];
        EXPECT_FALSE(row.aiSummary) << "no summary without the summary switched on";
        EXPECT_FALSE(row.appBundle) << "the fixture has no active window";
        EXPECT_FALSE(row.appName);
        EXPECT_FALSE(row.isArchived);
        ASSERT_TRUE(row.ocrText);
        for (const auto& screen : fixtureText) {
            if (s_displayIDs.at(screen.monitor) != row.displayID)
                continue;
            for (const auto& word : screen.words)
                EXPECT_THAT(*row.ocrText, HasSubstr(word)) << screen.monitor;
        }
    }
    EXPECT_EQ(rowsPerDisplay.size(), 2u);
    for (const auto& [monitor, id] : s_displayIDs)
        EXPECT_GE(rowsPerDisplay[id], 2) << monitor;
    expectImageTreeMatches(rows);

    // The screens did not change: each later file of a display is another
    // name of its first one, and its text was not read again.
    std::map<std::uint32_t, std::pair<ino_t, std::string>> firstFiles;
    for (const auto& row : rows) {
        struct stat info {};
        ASSERT_EQ(::stat((home.dataFolder() / row.imagePath).c_str(), &info), 0);
        const auto first = firstFiles.emplace(row.displayID, std::pair{info.st_ino, *row.ocrText}).first;
        EXPECT_EQ(info.st_ino, first->second.first) << row.imagePath;
        EXPECT_EQ(*row.ocrText, first->second.second);
    }

    // Asked for the permission to notify, and posted nothing.
    EXPECT_THAT(notifications.methodCalls(), testing::Contains("GetCapabilities"));
    EXPECT_TRUE(notifications.received().empty());
}

TEST_F(CaptureServiceEndToEndTest, RowsCarryTheSummaryOfTheServerItWasPointedAt) {
    RecordingHttpServer server(
        {200, R"({"content":[{"type":"text","text":"Notes about a lighthouse and an orchard."}]})"});
    const StoredKey key(home);
    {
        AppSettings settings = home.settings();
        settings.setClaudeEnabled(true);
        // One tick, then a pause that SIGTERM must cut short.
        settings.setCaptureInterval(3600);
    }

    std::unique_ptr<ChildProcess> service;
    ASSERT_NO_FATAL_FAILURE(startAndWaitForRows(service, serviceWithEndpointProgram(), {server.base()}, 2,
                                                std::getenv("DISPLAY")));
    terminate(*service, SIGINT);

    const auto rows = home.storedRows();
    ASSERT_EQ(rows.size(), 2u);
    for (const auto& row : rows)
        EXPECT_EQ(row.aiSummary, "Notes about a lighthouse and an orchard.");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& request : requests) {
        EXPECT_EQ(request.path, "/v1/messages");
        EXPECT_EQ(request.headers.find("x-api-key")->second, "sk-test-end-to-end");
    }
    expectImageTreeMatches(rows);
}

TEST_F(CaptureServiceEndToEndTest, SummariesSwitchedOnWhileItRunsWaitForTheNextLaunch) {
    RecordingHttpServer server({200, R"({"content":[{"type":"text","text":"A summary."}]})"});
    const StoredKey key(home);
    {
        AppSettings settings = home.settings();
        settings.setClaudeEnabled(false);
        settings.setCaptureInterval(1);
    }

    std::unique_ptr<ChildProcess> service;
    ASSERT_NO_FATAL_FAILURE(startAndWaitForRows(service, serviceWithEndpointProgram(), {server.base()}, 2,
                                                std::getenv("DISPLAY")));
    home.settings().setClaudeEnabled(true);
    // Two more ticks of both displays, each of which would ask for a summary.
    const int switchedOn = home.storedRowCount();
    EXPECT_TRUE(waitUntil(startBound, [&] { return home.storedRowCount() >= switchedOn + 4; }));
    terminate(*service);

    EXPECT_TRUE(server.requests().empty());
    for (const auto& row : home.storedRows())
        EXPECT_FALSE(row.aiSummary);
}

TEST_F(CaptureServiceEndToEndTest, RepeatedFailuresAfterTheServerStopsAreNotified) {
    NotificationServer notifications;
    PrivateXServer::Options options;
    options.monitors = PrivateXServer::fixtureMonitors();
    auto xServer = std::make_unique<PrivateXServer>(options);
    {
        AppSettings settings = home.settings();
        settings.setCaptureInterval(1);
        // The failures are the point here, not the text.
        settings.setOcrEnabled(false);
    }

    std::unique_ptr<ChildProcess> service;
    ASSERT_NO_FATAL_FAILURE(startAndWaitForRows(service, serviceProgram(), {}, 2, xServer->displayName()));
    xServer->kill();
    ASSERT_TRUE(notifications.waitFor(2, startBound)) << "got " << notifications.received().size();
    terminate(*service);

    expectOneUpdatedNotice(notifications.received(), [](const std::string& count) {
        return "Screen capture has failed " + count + " times in a row. Check Screen Recording permission.";
    });
}

TEST_F(CaptureServiceEndToEndTest, RepeatedFailuresToSaveOnAFullDiskAreNotifiedWithTheirCause) {
    if (const auto reason = SmallFileSystem::unavailableReason())
        GTEST_SKIP() << "no small file system to fill here: " << *reason;
    NotificationServer notifications;
    // Settings and keyring live outside the data folder, which gets a disk
    // of its own.
    {
        AppSettings settings = home.settings();
        settings.setCaptureInterval(1);
        settings.setOcrEnabled(false);
    }
    SmallFileSystem disk(home.dataFolder(), 16 << 20);

    std::unique_ptr<ChildProcess> service;
    ASSERT_NO_FATAL_FAILURE(startAndWaitForRows(service, serviceProgram(), {}, 2, std::getenv("DISPLAY")));
    disk.fill();
    ASSERT_TRUE(notifications.waitFor(2, startBound)) << "got " << notifications.received().size();
    disk.empty();
    terminate(*service);

    expectOneUpdatedNotice(notifications.received(), [](const std::string& count) {
        return "Vantorel could not save a capture " + count + " times in a row: No space left on device.";
    });
}

// User and system CPU time of a process so far.
std::chrono::duration<double> cpuTime(pid_t pid) {
    const std::string stat = readAll("/proc/" + std::to_string(pid) + "/stat");
    // utime and stime are the 12th and 13th fields after the command name,
    // which may hold blanks.
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 1; i <= 13 && fields >> field; ++i)
        if (i >= 12)
            ticks += std::stod(field);
    return std::chrono::duration<double>(ticks / static_cast<double>(::sysconf(_SC_CLK_TCK)));
}

TEST_F(CaptureServiceEndToEndTest, SigtermDuringALongRecognitionEndsAtOnceWithoutAPartialRow) {
    // Two monitors full of small text: reading one takes the engine seconds.
    PrivateXServer::Options options;
    options.monitors = PrivateXServer::fixtureMonitors();
    PrivateXServer xServer(options);
    for (const auto& monitor : options.monitors) {
        Scene scene{monitor.width, monitor.height, {255, 255, 255}, {}, {}};
        for (int column = 0; column < 3; ++column)
            for (int line = 0; line < 48; ++line)
                scene.texts.push_back({20 + column * monitor.width / 3,
                                       10 + line * 22,
                                       "Line " + std::to_string(line) + " of column " +
                                           std::to_string(column) + ": harbour ledger quartz orchard",
                                       "DejaVu Sans 13px",
                                       {}});
        paintOnRootWindow(xServer.displayName(), monitor.x, monitor.y, renderScene(scene));
    }
    home.settings().setCaptureInterval(3600);

    // The CPU time a service takes from its start until it has read the first
    // monitor, here, in this build. CPU time, unlike the time on the clock,
    // does not grow while the service waits for a busy processor.
    std::chrono::duration<double> firstMonitorRead{};
    {
        ServiceHome reference;
        reference.settings().setCaptureInterval(3600);
        ChildProcess service(serviceProgram(), {}, reference.environment(xServer.displayName()),
                             reference.errorFile());
        ASSERT_TRUE(waitUntil(denseReadingBound, [&] {
            const auto used = cpuTime(service.pid());
            if (!fs::exists(reference.dataFolder() / "captures"))
                return service.waitForExit(0ms).has_value();
            firstMonitorRead = used;
            return true;
        }));
        ASSERT_FALSE(service.waitForExit(0ms)) << "stderr: " << readAll(reference.errorFile());
    }

    ChildProcess service(serviceProgram(), {}, home.environment(xServer.displayName()), home.errorFile());
    // Signalled early in the reading, when most of it is still to come.
    std::chrono::duration<double> signalledAt{};
    ASSERT_TRUE(waitUntil(denseReadingBound, [&] {
        signalledAt = cpuTime(service.pid());
        return service.waitForExit(0ms).has_value() || signalledAt > firstMonitorRead * 0.3;
    }));
    ASSERT_FALSE(service.waitForExit(0ms)) << "stderr: " << readAll(home.errorFile());
    ASSERT_FALSE(fs::exists(home.dataFolder() / "captures")) << "the first monitor was read too soon";

    service.signal(SIGTERM);
    const auto status = service.waitForExit(exitBound);
    ASSERT_TRUE(status) << "the service did not end within " << exitBound.count() << " s";
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(readAll(home.errorFile()), "");
    const auto afterSignal = service.cpuTimeAtExit() - signalledAt;
    const auto readingLeft = firstMonitorRead - signalledAt;
    // A stop that waited for the engine would use about what the reading had
    // left; one that cancels it uses next to nothing.
    EXPECT_LT(afterSignal, readingLeft / 4) << "CPU time after the signal " << afterSignal.count()
                                            << " s, of a reading with " << readingLeft.count() << " s left";
    EXPECT_EQ(home.storedRowCount(), 0);
    EXPECT_TRUE(home.imageFiles().empty());
}

TEST_F(CaptureServiceEndToEndTest, WithoutScreenAccessTheServiceWaitsForItsNextLaunch) {
    struct Case {
        const char* name;
        std::string display;
        std::optional<std::string> waylandDisplay;
    };
    const Case cases[] = {
        {"no X server", unusedDisplayName(), std::nullopt},
        {"a Wayland session", std::getenv("DISPLAY"), "wayland-vantorel-test"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceHome caseHome;
        NotificationServer notifications;
        caseHome.settings().setCaptureInterval(1);
        auto environment = caseHome.environment(c.display);
        environment["WAYLAND_DISPLAY"] = c.waylandDisplay;

        ChildProcess service(serviceProgram(), {}, environment, caseHome.errorFile());
        // The start-up has come as far as the notification permission request.
        ASSERT_TRUE(waitUntil(startBound, [&] {
            return !notifications.methodCalls().empty() || service.waitForExit(0ms).has_value();
        }));
        ASSERT_FALSE(service.waitForExit(0ms))
            << "the service ended at start-up; stderr: " << readAll(caseHome.errorFile());
        // A loop started nonetheless would fail at once, every second, here
        // and post its first failure notice after the third failure.
        std::this_thread::sleep_for(4s);
        EXPECT_FALSE(service.waitForExit(0ms)) << "the service ended by itself";
        EXPECT_EQ(caseHome.storedRowCount(), 0);
        EXPECT_FALSE(fs::exists(caseHome.dataFolder() / "captures"));
        EXPECT_EQ(notifications.methodCalls(), std::vector<std::string>{"GetCapabilities"});
        service.signal(SIGTERM);
        EXPECT_EQ(service.waitForExit(exitBound), 0);
        EXPECT_EQ(readAll(caseHome.errorFile()), "");
    }
}

TEST_F(CaptureServiceEndToEndTest, AStoreThatCannotBeOpenedEndsTheServiceBeforeAnythingElse) {
    NotificationServer notifications;
    // A folder where the store's file should be.
    fs::create_directories(home.databasePath());
    home.settings().setCaptureInterval(1);

    ChildProcess service(serviceProgram(), {}, home.environment(std::getenv("DISPLAY")), home.errorFile());
    const auto status = service.waitForExit(exitBound);
    ASSERT_TRUE(status) << "the service went on";
    EXPECT_EQ(*status, 1);

    const std::string report = readAll(home.errorFile());
    EXPECT_TRUE(std::regex_match(
        report,
        std::regex(R"(VantorelCaptureService/CaptureServiceApp\.cpp:[0-9]+: SQLite error [0-9]+[^\n]*\n)")))
        << report;
    EXPECT_FALSE(fs::exists(home.dataFolder() / "captures"));
    // Give a request that was sent nonetheless the time to arrive.
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(notifications.methodCalls().empty());
}

// Neither a FIFO (which would block the start until a writer comes) nor a
// link to an endless device (read until memory runs out) in the preferences
// file's place keeps the service from capturing with the default settings.
TEST_F(CaptureServiceEndToEndTest, APreferencesFileThatIsNotAFileLeavesTheDefaultsInForce) {
    const std::vector<std::pair<const char*, std::function<void(const fs::path&)>>> cases = {
        {"a FIFO", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
        {"a link to an endless device", [](const fs::path& file) { fs::create_symlink("/dev/zero", file); }},
    };
    for (const auto& [name, make] : cases) {
        SCOPED_TRACE(name);
        ServiceHome caseHome;
        const fs::path folder = caseHome.config() / AppSettings::defaultSuiteName;
        fs::create_directories(folder);
        make(folder / "preferences.json");

        auto service = std::make_unique<ChildProcess>(serviceProgram(), std::vector<std::string>{},
                                                      caseHome.environment(std::getenv("DISPLAY")),
                                                      caseHome.errorFile());
        std::optional<int> ended;
        ASSERT_TRUE(waitUntil(startBound,
                              [&] {
                                  ended = service->waitForExit(0ms);
                                  return ended || (fs::exists(caseHome.databasePath()) &&
                                                   caseHome.storedRowCount() >= 2);
                              }))
            << "stderr: " << readAll(caseHome.errorFile());
        ASSERT_FALSE(ended) << "the service ended with status " << *ended
                            << "; stderr: " << readAll(caseHome.errorFile());
        service->signal(SIGTERM);
        EXPECT_EQ(service->waitForExit(exitBound), 0);
        EXPECT_EQ(readAll(caseHome.errorFile()), "");
    }
}

TEST_F(CaptureServiceEndToEndTest, TheOtherProgramsBriefWriteLocksDelayCapturesWithoutLosingAny) {
    {
        AppSettings settings = home.settings();
        settings.setCaptureInterval(1);
        settings.setOcrEnabled(false);
    }
    // An installation from before, with the usual umask's modes.
    fs::create_directories(home.dataFolder());
    fs::permissions(home.dataFolder(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                           fs::perms::others_read | fs::perms::others_exec);
    { DatabaseManager created(home.databasePath().string()); }
    ::chmod(home.databasePath().c_str(), 0644);
    const fs::path preferences = home.config() / AppSettings::defaultSuiteName;
    ::chmod(preferences.c_str(), 0755);
    ::chmod((preferences / "preferences.json").c_str(), 0644);

    // Started while the other program writes: it waits instead of ending.
    auto held = std::make_unique<HeldWriteLock>(home.databasePath());
    ChildProcess service(serviceProgram(), {}, home.environment(std::getenv("DISPLAY")), home.errorFile());
    std::this_thread::sleep_for(1500ms);
    ASSERT_FALSE(service.waitForExit(0ms)) << "stderr: " << readAll(home.errorFile());
    held.reset();
    ASSERT_TRUE(waitUntil(startBound, [&] { return home.storedRowCount() >= 2; }))
        << "stderr: " << readAll(home.errorFile());

    // The lock held for about a second while the service captures.
    for (int round = 0; round < 2; ++round) {
        {
            HeldWriteLock again(home.databasePath());
            std::this_thread::sleep_for(1200ms);
        }
        std::this_thread::sleep_for(300ms);
    }
    const int before = home.storedRowCount();
    ASSERT_TRUE(waitUntil(startBound, [&] { return home.storedRowCount() >= before + 2; }));
    terminate(service);

    // Nothing lost: no image without its row, none broken.
    expectImageTreeMatches(home.storedRows());
    EXPECT_EQ(modeOf(home.dataFolder()), 0700u);
    EXPECT_EQ(modeOf(preferences), 0700u);
    EXPECT_EQ(modeOf(preferences / "preferences.json"), 0600u);
    for (const char* suffix : {"", "-wal", "-shm"}) {
        if (fs::exists(home.databasePath().string() + suffix)) {
            EXPECT_EQ(modeOf(home.databasePath().string() + suffix), 0600u) << suffix;
        }
    }
}

// Today's folder of the image tree, as the service names it.
fs::path todaysImageFolder(const fs::path& dataFolder) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char date[16];
    std::strftime(date, sizeof date, "%Y/%m/%d", &local);
    return dataFolder / "captures" / date;
}

TEST_F(CaptureServiceEndToEndTest, AKillWhileAnImageIsWrittenLeavesNoFileWithoutItsRowAfterARestart) {
    {
        AppSettings settings = home.settings();
        settings.setCaptureInterval(1);
        settings.setOcrEnabled(false);
    }
    // Each service writes its first images anew (there is no earlier file to
    // link an unchanged frame to): the kill lands when one is created, or
    // when it is closed.
    const std::pair<const char*, std::uint32_t> moments[] = {{"created", IN_CREATE},
                                                             {"closed", IN_CLOSE_WRITE},
                                                             {"created", IN_CREATE},
                                                             {"closed", IN_CLOSE_WRITE}};
    {
        std::unique_ptr<ChildProcess> service;
        ASSERT_NO_FATAL_FAILURE(
            startAndWaitForRows(service, serviceProgram(), {}, 2, std::getenv("DISPLAY")));
        terminate(*service);
    }
    for (const auto& [moment, event] : moments) {
        SCOPED_TRACE(std::string("killed when an image was ") + moment);
        const fs::path folder = todaysImageFolder(home.dataFolder());
        fs::create_directories(folder);
        const vantorel::FileDescriptor watch(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
        ASSERT_TRUE(watch);
        ASSERT_GE(::inotify_add_watch(watch.get(), folder.c_str(), event), 0);

        ChildProcess service(serviceProgram(), {}, home.environment(std::getenv("DISPLAY")),
                             home.errorFile());
        pollfd ready{watch.get(), POLLIN, 0};
        ASSERT_EQ(::poll(&ready, 1, static_cast<int>(std::chrono::milliseconds(startBound).count())), 1)
            << "no image " << moment << "; stderr: " << readAll(home.errorFile());
        service.signal(SIGKILL);
        ASSERT_TRUE(service.waitForExit(exitBound));
    }

    std::unique_ptr<ChildProcess> service;
    const int before = home.storedRowCount();
    ASSERT_NO_FATAL_FAILURE(
        startAndWaitForRows(service, serviceProgram(), {}, before + 2, std::getenv("DISPLAY")));
    terminate(*service);
    expectImageTreeMatches(home.storedRows());
}

TEST_F(CaptureServiceEndToEndTest, AStoreRemovedOrReplacedWhileItRunsIsOpenedAgainAtItsPath) {
    {
        AppSettings settings = home.settings();
        settings.setCaptureInterval(1);
        settings.setOcrEnabled(false);
    }
    std::unique_ptr<ChildProcess> service;
    ASSERT_NO_FATAL_FAILURE(startAndWaitForRows(service, serviceProgram(), {}, 2, std::getenv("DISPLAY")));

    const std::pair<const char*, std::function<void()>> changes[] = {
        {"removed", [&] { fs::remove(home.databasePath()); }},
        {"replaced",
         [&] {
             // A store made elsewhere, as a restore from a backup puts it.
             const fs::path replacement = home.tmp() / "replacement.sqlite";
             DatabaseManager(replacement.string());
             fs::rename(replacement, home.databasePath());
         }},
    };
    for (const auto& [change, apply] : changes) {
        SCOPED_TRACE(std::string("the store was ") + change);
        apply();
        EXPECT_TRUE(waitUntil(startBound,
                              [&] { return fs::exists(home.databasePath()) && home.storedRowCount() >= 2; }))
            << "rows in the store at its path: " << home.storedRowCount();
    }
    terminate(*service);
    expectRowsOwnTheirImages(home.storedRows());
}

TEST_F(CaptureServiceEndToEndTest, OfTwoServicesStartedTogetherOneCapturesAndTheOtherSaysSoAndEnds) {
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ServiceHome pairHome;
        {
            AppSettings settings = pairHome.settings();
            settings.setCaptureInterval(1);
            settings.setOcrEnabled(false);
        }
        const auto environment = pairHome.environment(std::getenv("DISPLAY"));
        const fs::path errors[] = {pairHome.errorFile(), pairHome.errorFile().string() + ".second"};
        ChildProcess first(serviceProgram(), {}, environment, errors[0]);
        ChildProcess second(serviceProgram(), {}, environment, errors[1]);
        ChildProcess* services[] = {&first, &second};

        std::optional<int> status[2];
        ASSERT_TRUE(waitUntil(startBound, [&] {
            for (int i = 0; i < 2; ++i)
                status[i] = services[i]->waitForExit(0ms);
            return status[0] || status[1];
        }));
        ASSERT_FALSE(status[0] && status[1]) << "both ended: " << readAll(errors[0]) << readAll(errors[1]);
        const int ended = status[0] ? 0 : 1;
        EXPECT_EQ(*status[ended], 0);
        EXPECT_EQ(readAll(errors[ended]), "A capture service is already running.\n");

        ASSERT_TRUE(waitUntil(startBound, [&] {
            return fs::exists(pairHome.databasePath()) && pairHome.storedRowCount() >= 2;
        })) << readAll(errors[1 - ended]);
        // Ended as abruptly as a logout may end it: what matters here is that
        // it was the only one capturing.
        EXPECT_FALSE(services[1 - ended]->waitForExit(0ms));
        services[1 - ended]->signal(SIGKILL);
        EXPECT_TRUE(services[1 - ended]->waitForExit(exitBound));
        EXPECT_EQ(readAll(errors[1 - ended]), "");
    }
}

TEST_F(CaptureServiceEndToEndTest, AServiceWithoutARuntimeFolderBesideOneWithItSaysSoAndEnds) {
    {
        AppSettings settings = home.settings();
        settings.setCaptureInterval(1);
        settings.setOcrEnabled(false);
    }
    std::unique_ptr<ChildProcess> first;
    ASSERT_NO_FATAL_FAILURE(startAndWaitForRows(first, serviceProgram(), {}, 2, std::getenv("DISPLAY")));

    auto environment = home.environment(std::getenv("DISPLAY"));
    environment["XDG_RUNTIME_DIR"] = std::nullopt;
    const fs::path errors = home.errorFile().string() + ".second";
    ChildProcess second(serviceProgram(), {}, environment, errors);
    const auto status = second.waitForExit(startBound);
    ASSERT_TRUE(status) << "both ran";
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(readAll(errors), "A capture service is already running.\n");
    terminate(*first);
}

TEST_F(CaptureServiceEndToEndTest, ALockThatCannotBeTakenAtAllLetsTheServiceCapture) {
    {
        AppSettings settings = home.settings();
        settings.setCaptureInterval(1);
        settings.setOcrEnabled(false);
    }
    // A folder where the lock file belongs: it can be neither made nor opened.
    fs::create_directories(home.dataFolder() / "org.vantorel.Vantorel.CaptureService.lock");

    std::unique_ptr<ChildProcess> service;
    ASSERT_NO_FATAL_FAILURE(startAndWaitForRows(service, serviceProgram(), {}, 2, std::getenv("DISPLAY")));
    terminate(*service);
}

TEST_F(CaptureServiceEndToEndTest, SigkillAtAnyMomentLeavesAWholeStoreAndEveryRowItsOwnImage) {
    {
        AppSettings settings = home.settings();
        settings.setCaptureInterval(1);
        settings.setOcrEnabled(false);
    }
    // scripts/crash-stress.sh raises the number of kills.
    int rounds = 24;
    if (const char* wanted = std::getenv("VANTOREL_CRASH_ROUNDS"))
        rounds = std::max(1, std::atoi(wanted));
    const auto seed = std::random_device()();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    // The kills are spread over the start and the first ticks, so they are
    // timed from how long the first capture takes here: much longer under
    // the sanitizers or on a loaded machine than in a plain build.
    const auto startedAt = std::chrono::steady_clock::now();
    {
        ChildProcess service(serviceProgram(), {}, home.environment(std::getenv("DISPLAY")),
                             home.errorFile());
        ASSERT_TRUE(waitUntil(startBound, [&] { return home.storedRowCount() >= 1; }))
            << "stderr: " << readAll(home.errorFile());
        service.signal(SIGKILL);
        ASSERT_TRUE(service.waitForExit(exitBound));
    }
    const auto firstCapture =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - startedAt);
    std::uniform_int_distribution<int> lifetime(50, static_cast<int>(firstCapture.count()) + 1000);
    for (int round = 0; round < rounds; ++round) {
        ChildProcess service(serviceProgram(), {}, home.environment(std::getenv("DISPLAY")),
                             home.errorFile());
        std::this_thread::sleep_for(std::chrono::milliseconds(lifetime(random)));
        service.signal(SIGKILL);
        ASSERT_TRUE(service.waitForExit(exitBound));
    }
    // And the service goes on capturing on what the kills left.
    {
        const int before = home.storedRowCount();
        ChildProcess service(serviceProgram(), {}, home.environment(std::getenv("DISPLAY")),
                             home.errorFile());
        ASSERT_TRUE(waitUntil(startBound, [&] { return home.storedRowCount() >= before + 2; }))
            << "stderr: " << readAll(home.errorFile());
        terminate(service);
    }

    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(home.databasePath().c_str(), &raw), SQLITE_OK);
    sqlite3_stmt* check = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(raw, "PRAGMA integrity_check", -1, &check, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok");
    sqlite3_finalize(check);
    EXPECT_EQ(sqlite3_exec(raw, "INSERT INTO captures_fts(captures_fts) VALUES('integrity-check')", nullptr,
                           nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(raw);
    sqlite3_close(raw);

    expectRowsOwnTheirImages(home.storedRows());
}

} // namespace
} // namespace vantorel::test
