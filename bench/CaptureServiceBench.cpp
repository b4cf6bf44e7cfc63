// The capture service program as it runs for a user, on an Xvfb of its own
// with two full-HD monitors full of text, recognition on. One run of the real
// program per kind of change between ticks: nothing (an idle screen), one
// line (someone typing or reading a chat), everything (a new page at every
// tick). For each it reports the CPU time per tick (the service's own user +
// system time, read from /proc), the share of one core that gives at this
// interval and at the default one, the image bytes each tick adds on disk
// (a file with several names counted once), the peak and final resident
// memory and how the resident memory moved between an early and the last
// tick, then ends the service with SIGTERM.
//
//   CaptureServiceBench [ticks per run, default 100] [early tick, default 20]
//                       [interval in seconds, default 1] [runs, default nothing,line]
//
// Beside the runs it measures a raw MIT-SHM grab of the same two monitors on
// the same server (the server's copy into a shared segment, nothing done
// with the pixels): the least any capture of them can cost.
// Runs: nothing, line, all (text screens), terminal-line, terminal-scroll,
// terminal-page, editor, editor-scroll, web, web-line (dense scenes, each beside the `tesseract`
// command reading three of its frames whole in the same run).
//
// A short interval gives the ticks sooner; a tick costs the same at any
// interval, so the share at the default interval is the CPU time per tick over
// the default pause plus the tick's own duration. A tick is counted when its
// two rows are in the store; the first tick, which starts the recognition
// engine and reads both screens whole, is left out of the per-tick figures.

#include "VantorelCaptureService/recognition/DarkOnLightGrey.h"
#include "VantorelCaptureService/recognition/IncrementalRecognizer.h"
#include "VantorelCaptureService/recognition/TesseractEngine.h"
#include "VantorelShared/platform/dbus/SecretServiceStore.h"
#include "VantorelShared/settings/AppSettings.h"
#include "VantorelShared/settings/PreferencesStore.h"
#include "VantorelShared/store/StoredDate.h"
#include "VantorelShared/system/StandardPaths.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/PrivateXServer.h"
#include "tests/support/ProcessSample.h"
#include "tests/support/ScreenPainter.h"
#include "tests/support/StoredRowCount.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/support/TextImageRenderer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sqlite3.h>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <xcb/shm.h>
#include <xcb/xcb.h>

namespace {

namespace fs = std::filesystem;
using namespace vantorel;
using namespace vantorel::test;
using namespace std::chrono_literals;

const std::vector<std::string> vocabulary = {"harbour",  "ledger", "quartz", "orchard", "lantern", "meadow",
                                             "signal",   "copper", "window", "journal", "compass", "thistle",
                                             "granite",  "violet", "anchor", "summit",  "pepper",  "cobalt",
                                             "riverbed", "saddle", "marble", "falcon",  "juniper", "beacon"};

constexpr int linesPerScreen = 40;

// Forty lines of prose-like text in two columns, each line from its own
// variant: a screen as busy as an editor or a web page.
Scene textScreen(int width, int height, const std::vector<int>& lineVariants) {
    Scene scene;
    scene.width = width;
    scene.height = height;
    for (int column = 0; column < 2; ++column) {
        for (int line = 0; line < linesPerScreen / 2; ++line) {
            const int variant = lineVariants[static_cast<std::size_t>(column * linesPerScreen / 2 + line)];
            std::ostringstream text;
            text << "Entry " << variant << "." << column << "." << line << ":";
            for (int word = 0; word < 7; ++word)
                text << " "
                     << vocabulary[static_cast<std::size_t>(variant * 7 + line * 5 + word * 3 + column) %
                                   vocabulary.size()];
            scene.texts.push_back(
                {60 + column * (width / 2), 60 + line * 26, text.str(), "DejaVu Sans 18px", {}});
        }
    }
    return scene;
}

// What changes on the screens between two ticks.
enum class Change { nothing, oneLine, everything };

const char* describe(Change change) {
    switch (change) {
    case Change::nothing:
        return "Unchanged screen";
    case Change::oneLine:
        return "One line changing per tick";
    case Change::everything:
        return "All text changing every tick";
    }
    return "";
}

void paintScreens(const PrivateXServer& server, const std::vector<int>& lineVariants) {
    for (const auto& monitor : PrivateXServer::fixtureMonitors())
        paintOnRootWindow(server.displayName(), monitor.x, monitor.y,
                          renderScene(textScreen(monitor.width, monitor.height, lineVariants)));
}

// Bytes the image files take on disk, each file counted once however many
// names it has.
double imageBytes(const fs::path& folder) {
    std::set<std::pair<dev_t, ino_t>> seen;
    double bytes = 0;
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(folder, error)) {
        struct stat info {};
        if (::lstat(entry.path().c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            seen.insert({info.st_dev, info.st_ino}).second)
            bytes += static_cast<double>(info.st_blocks) * 512.0;
    }
    return bytes;
}

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

struct RawGrabCost {
    double cpuMs = 0;  // this thread's CPU per grab of both monitors
    double wallMs = 0; // wall time per grab of both monitors (the server's copy included)
    int grabs = 0;
};

// One painting of a scripted frame on both monitors, in seconds since 1970.
struct Painting {
    int frame = 0;
    double started = 0;
    double ended = 0;
};

// A stored row as the service wrote it.
struct StoredRow {
    double capturedAt = 0;
    std::int64_t displayID = 0;
    std::string text;
};

struct RunResult {
    RawGrabCost rawGrab;             // on the run's own server, just before the service starts
    std::vector<Painting> paintings; // scripted runs only, in order
    std::vector<StoredRow> rows;     // in the order stored, read after the run
    std::vector<vantorel::test::ProcessSample> afterTick; // index = tick number
    std::vector<double> imageBytes;                       // on disk after each tick
    std::vector<double> tickEnds;                         // seconds since the start, per tick
    int exitStatus = -1;
    double exitSeconds = 0;
};

RawGrabCost rawShmGrab(const PrivateXServer& server, int rounds);

// A scene of its own for every tick (a dense terminal, an editor, a web
// page), painted on both monitors instead of the text screens.
using SceneScript = std::function<Scene(int tick, int width, int height)>;

double secondsSince1970() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

Painting paintScript(const PrivateXServer& server, const SceneScript& script, int tick) {
    Painting painting{tick, secondsSince1970(), 0};
    for (const auto& monitor : PrivateXServer::fixtureMonitors())
        paintOnRootWindow(server.displayName(), monitor.x, monitor.y,
                          renderScene(script(tick, monitor.width, monitor.height)));
    painting.ended = secondsSince1970();
    return painting;
}

// Every row of the store, read once the service has ended.
std::vector<StoredRow> storedRows(const fs::path& database) {
    std::vector<StoredRow> rows;
    sqlite3* raw = nullptr;
    const int opened = sqlite3_open_v2(database.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close);
    sqlite3_stmt* statement = nullptr;
    if (opened != SQLITE_OK ||
        sqlite3_prepare_v2(raw, "SELECT capturedAt, displayID, ocrText FROM captures ORDER BY id", -1,
                           &statement, nullptr) != SQLITE_OK)
        return rows;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        const auto column = [&](int index) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, index));
            return text ? std::string(text) : std::string();
        };
        rows.push_back(
            {parseStoredDate(column(0)).value_or(0), sqlite3_column_int64(statement, 1), column(2)});
    }
    sqlite3_finalize(statement);
    return rows;
}

RunResult runService(Change change, int ticks, int interval, const SceneScript* script = nullptr) {
    PrivateXServer::Options options;
    options.monitors = PrivateXServer::fixtureMonitors();
    PrivateXServer server(options);
    std::vector<int> lineVariants(linesPerScreen, 0);
    std::vector<Painting> paintings;
    if (script)
        paintings.push_back(paintScript(server, *script, 0));
    else
        paintScreens(server, lineVariants);

    TemporaryDirectory home;
    const fs::path config = home / ".config";
    const fs::path data = home / ".local/share";
    AppSettings(std::make_shared<PreferencesStore>(config / AppSettings::defaultSuiteName),
                std::make_shared<SecretServiceStore>())
        .setCaptureInterval(interval);
    const fs::path database = data / appBundleIdentifier / "captures.sqlite";

    // Before the service starts, so that nothing else asks the server for pixels.
    const RawGrabCost rawGrab = rawShmGrab(server, 100);
    ChildProcess service(VANTOREL_SERVICE_PROGRAM, {},
                         {{"HOME", home.path().string()},
                          {"XDG_CONFIG_HOME", config.string()},
                          {"XDG_DATA_HOME", data.string()},
                          {"DISPLAY", server.displayName()},
                          {"DBUS_SESSION_BUS_ADDRESS", std::nullopt}},
                         home / "stderr.txt");

    RunResult result;
    result.rawGrab = rawGrab;
    result.afterTick.push_back(vantorel::test::sampleProcess(service.pid()));
    result.tickEnds.push_back(0);
    result.imageBytes.push_back(0);
    const auto started = std::chrono::steady_clock::now();
    int tick = 0;
    while (tick < ticks) {
        // The store is read only once the service has opened it (its first
        // image is saved after that): a reader that meets the opening makes
        // it fail, which ends the service.
        const int done = fs::exists(database.parent_path() / "captures") ? storedRowCount(database) / 2 : 0;
        if (done > tick) {
            tick = done;
            const vantorel::test::ProcessSample now = vantorel::test::sampleProcess(service.pid());
            const double bytes = imageBytes(database.parent_path() / "captures");
            while (static_cast<int>(result.afterTick.size()) <= tick) {
                result.afterTick.push_back(now);
                result.imageBytes.push_back(bytes);
                result.tickEnds.push_back(
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
            }
            // The next tick begins an interval after this one ended.
            if (script) {
                paintings.push_back(paintScript(server, *script, tick));
            } else if (change == Change::oneLine) {
                lineVariants[static_cast<std::size_t>(tick * 7 % linesPerScreen)] = tick;
                paintScreens(server, lineVariants);
            } else if (change == Change::everything) {
                std::fill(lineVariants.begin(), lineVariants.end(), tick);
                paintScreens(server, lineVariants);
            }
            if (tick % 10 == 0)
                std::fprintf(stderr, "  tick %d: %.1f MB\n", tick, now.rssMB);
        }
        if (service.waitForExit(0ms)) {
            std::fprintf(stderr, "the service ended early: %s\n", readAll(home / "stderr.txt").c_str());
            break;
        }
        std::this_thread::sleep_for(20ms);
    }
    const auto stopping = std::chrono::steady_clock::now();
    service.signal(SIGTERM);
    const auto status = service.waitForExit(60s);
    result.exitStatus = status.value_or(-1);
    result.exitSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - stopping).count();
    result.paintings = std::move(paintings);
    if (script)
        result.rows = storedRows(database);
    return result;
}

void report(Change change, const RunResult& run, int earlyTick, int interval) {
    const char* name = describe(change);
    const int last = static_cast<int>(run.afterTick.size()) - 1;
    if (last < 2) {
        std::printf("%s: too few ticks (%d)\n", name, last);
        return;
    }
    const int early = std::min(earlyTick, last);
    const double cpuPerTick = (run.afterTick[last].cpuSeconds - run.afterTick[1].cpuSeconds) / (last - 1);
    const double secondsPerTick = (run.tickEnds[last] - run.tickEnds[1]) / (last - 1);
    // A tick's own duration is the period less the pause; at the default
    // interval the same tick is followed by a pause of that interval instead.
    const double tickSeconds = std::max(0.0, secondsPerTick - interval);
    const double defaultInterval = static_cast<double>(AppSettings::defaultCaptureInterval);
    std::printf("%s: %d ticks at a %d s interval\n", name, last, interval);
    std::printf("  CPU time per tick (ticks 2..%d): %.1f ms; wall time per tick %.2f s\n", last,
                cpuPerTick * 1000.0, secondsPerTick);
    std::printf("  share of one core: %.2f %% at this interval, %.2f %% at the default %g s interval\n",
                100.0 * cpuPerTick / secondsPerTick, 100.0 * cpuPerTick / (defaultInterval + tickSeconds),
                defaultInterval);
    std::printf(
        "  reference, a raw MIT-SHM grab of both monitors (%d grabs, same server): %.2f ms CPU, %.2f ms "
        "wall; the tick's CPU is %.1fx that wall time\n",
        run.rawGrab.grabs, run.rawGrab.cpuMs, run.rawGrab.wallMs,
        run.rawGrab.wallMs > 0 ? cpuPerTick * 1000.0 / run.rawGrab.wallMs : 0.0);
    std::printf("  new image bytes per tick (ticks 2..%d): %.0f\n", last,
                (run.imageBytes[last] - run.imageBytes[1]) / (last - 1));
    std::printf("  first tick (engine start): %.0f ms CPU\n", run.afterTick[1].cpuSeconds * 1000.0);
    std::printf("  RSS after tick 1: %.1f MB, after tick %d: %.1f MB, final (tick %d): %.1f MB\n",
                run.afterTick[1].rssMB, early, run.afterTick[early].rssMB, last, run.afterTick[last].rssMB);
    std::printf("  RSS growth tick %d -> %d: %+.1f MB; peak RSS: %.1f MB\n", early, last,
                run.afterTick[last].rssMB - run.afterTick[early].rssMB, run.afterTick[last].peakRssMB);
    std::printf("  SIGTERM -> exit status %d after %.2f s\n", run.exitStatus, run.exitSeconds);
}

double threadCpuSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// ShmGetImage of each fixture monitor into one kept segment, `rounds` times,
// after a few rounds that warm the server and the segment.
RawGrabCost rawShmGrab(const PrivateXServer& server, int rounds) {
    RawGrabCost cost;
    xcb_connection_t* connection = xcb_connect(server.displayName().c_str(), nullptr);
    if (xcb_connection_has_error(connection) != 0) {
        xcb_disconnect(connection);
        return cost;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const auto monitors = PrivateXServer::fixtureMonitors();
    std::size_t size = 0;
    for (const auto& monitor : monitors)
        size = std::max(size, static_cast<std::size_t>(monitor.width) * monitor.height * 4);
    const int fd = ::memfd_create("raw-grab", MFD_CLOEXEC);
    void* mapping = MAP_FAILED;
    if (fd >= 0 && ::ftruncate(fd, static_cast<off_t>(size)) == 0)
        mapping = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    const std::uint32_t segment = xcb_generate_id(connection);
    xcb_generic_error_t* error =
        mapping == MAP_FAILED
            ? nullptr
            : xcb_request_check(connection, xcb_shm_attach_fd_checked(connection, segment, fd, 0));
    if (mapping != MAP_FAILED && error == nullptr) {
        const auto grabAll = [&] {
            for (const auto& monitor : monitors) {
                xcb_shm_get_image_reply_t* reply = xcb_shm_get_image_reply(
                    connection,
                    xcb_shm_get_image(connection, screen->root, static_cast<std::int16_t>(monitor.x),
                                      static_cast<std::int16_t>(monitor.y),
                                      static_cast<std::uint16_t>(monitor.width),
                                      static_cast<std::uint16_t>(monitor.height), ~0u,
                                      XCB_IMAGE_FORMAT_Z_PIXMAP, segment, 0),
                    nullptr);
                std::free(reply);
            }
        };
        for (int i = 0; i < 5; ++i)
            grabAll();
        const double cpuStart = threadCpuSeconds();
        const auto wallStart = std::chrono::steady_clock::now();
        for (int i = 0; i < rounds; ++i)
            grabAll();
        cost.cpuMs = (threadCpuSeconds() - cpuStart) * 1000.0 / rounds;
        cost.wallMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wallStart).count() /
            rounds;
        cost.grabs = rounds;
        xcb_shm_detach(connection, segment);
    }
    std::free(error);
    if (mapping != MAP_FAILED)
        ::munmap(mapping, size);
    else if (fd >= 0)
        ::close(fd);
    xcb_disconnect(connection);
    return cost;
}

// Dense screens: what the recogniser reads again, tick by tick, beside the
// `tesseract` command reading the same frames whole in the same run.

const std::vector<std::string> terminalWords = {"build",  "passed", "warning", "socket", "retry",  "cache",
                                                "config", "thread", "commit",  "branch", "deploy", "queue",
                                                "kernel", "module", "request", "status", "buffer", "signal"};
const std::vector<std::string> japaneseWords = {"設定", "検索", "画面", "保存",
                                                "完了", "更新", "接続", "表示"};

// One row of a terminal of two panes, about a quarter of its cells
// Japanese (two cells each), parted and closed by box-drawing borders.
std::string terminalRow(int content, int columns) {
    const auto pane = [&](int seed, int cells) {
        std::string text;
        int used = 0;
        for (int word = 0; used < cells - 12; ++word) {
            const auto pick = static_cast<std::size_t>(seed * 7 + word * 3);
            if (word % 3 == 2) {
                text += japaneseWords[pick % japaneseWords.size()] + " ";
                used += 5;
            } else {
                const std::string& english = terminalWords[pick % terminalWords.size()];
                text += (word == 0 ? std::to_string(seed) + "_" : std::string()) + english + " ";
                used += static_cast<int>(english.size()) + 1 + (word == 0 ? 6 : 0);
            }
        }
        return text;
    };
    return "│ " + pane(content, columns / 2) + "│ " + pane(content * 13 + 5, columns / 2) + "│";
}

constexpr int terminalColumns = 211;
constexpr int terminalRowsShown = 56;

// A full-screen terminal of 211 x 56 cells showing rows `first` onwards;
// `changedRow` shows content `changedContent` instead.
Scene denseTerminal(int width, int height, int first, int changedRow = -1, int changedContent = 0) {
    Scene scene{width, height, {24, 24, 28}, {}, {}};
    const int pitch = height / terminalRowsShown;
    for (int row = 0; row < terminalRowsShown; ++row)
        scene.texts.push_back({0,
                               row * pitch,
                               terminalRow(row == changedRow ? changedContent : first + row, terminalColumns),
                               "DejaVu Sans Mono 15px",
                               {220, 220, 220}});
    return scene;
}

// An editor: numbered lines of code on a light page, scrolled down by
// `scrolled` lines; the line at `changedLine` of the page shows other code.
Scene editorPage(int width, int height, int tick, int scrolled = 0, int changedLine = -1) {
    Scene scene{width, height, {250, 250, 250}, {{0, 0, 56, height, {236, 236, 236}}}, {}};
    const int pitch = 22;
    for (int row = 0; row * pitch + 30 < height; ++row) {
        const int line = row + scrolled;
        const int content = line == changedLine ? 1000 + tick : line;
        std::ostringstream text;
        text << std::string(static_cast<std::size_t>(content % 4) * 4, ' ') << "auto "
             << terminalWords[static_cast<std::size_t>(content) % terminalWords.size()] << "_" << content
             << " = " << terminalWords[static_cast<std::size_t>(content * 5) % terminalWords.size()] << "("
             << vocabulary[static_cast<std::size_t>(content) % vocabulary.size()] << ", "
             << content * 31 % 997 << "); // "
             << vocabulary[static_cast<std::size_t>(content * 3) % vocabulary.size()] << " "
             << vocabulary[static_cast<std::size_t>(content * 11) % vocabulary.size()];
        scene.texts.push_back(
            {8, 10 + row * pitch, std::to_string(line + 1), "DejaVu Sans Mono 14px", {120, 120, 120}});
        scene.texts.push_back({70, 10 + row * pitch, text.str(), "DejaVu Sans Mono 14px", {30, 30, 30}});
    }
    return scene;
}

// A web page: paragraphs wrapped at a fixed width. Every tick changes one
// word: `added` inserts one, so that its paragraph flows anew from there on;
// otherwise one word is replaced by another, which changes one line and, when
// the lengths differ enough, the paragraph's wrap.
Scene webPage(int width, int height, int tick, bool added) {
    Scene scene{width, height, {255, 255, 255}, {{0, 0, width, 64, {40, 60, 110}}}, {}};
    scene.texts.push_back(
        {40, 20, "Release notes  Documentation  Downloads  Community", "DejaVu Sans 18px", {255, 255, 255}});
    constexpr std::size_t wrapAt = 110;
    constexpr int paragraphWords = 70;
    int y = 96;
    for (int paragraph = 0; y < height - 120; ++paragraph) {
        std::vector<std::size_t> chosen;
        for (int word = 0; word < paragraphWords; ++word)
            chosen.push_back(static_cast<std::size_t>(paragraph * 17 + word * 7 + word / 5) %
                             vocabulary.size());
        std::vector<std::string> words;
        if (added) {
            for (const auto index : chosen)
                words.push_back(vocabulary[index]);
            for (int change = 0; change < tick; ++change)
                if (change % 6 == paragraph)
                    words.insert(words.begin() + (change * 13) % 60, "inserted" + std::to_string(change));
        } else {
            for (int change = 0; change < tick; ++change)
                if (change % 6 == paragraph) {
                    std::size_t& word = chosen[static_cast<std::size_t>(change * 13) % paragraphWords];
                    word = (word + 1 + static_cast<std::size_t>(change) % (vocabulary.size() - 1)) %
                           vocabulary.size();
                }
            for (const auto index : chosen)
                words.push_back(vocabulary[index]);
        }
        const std::string text = wrapped(words, wrapAt);
        const auto lines = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
        scene.texts.push_back({60, y, text, "DejaVu Sans 16px", {20, 20, 20}});
        y += lines * 20 + 24;
    }
    return scene;
}

struct DenseScene {
    const char* word;
    const char* name;
    SceneScript script;
};

const std::vector<DenseScene>& denseScenes() {
    static const std::vector<DenseScene> scenes = {
        {"terminal-line", "Dense terminal, one line changing per tick",
         [](int tick, int w, int h) {
             return denseTerminal(w, h, 0, tick * 7 % terminalRowsShown, 5000 + tick);
         }},
        {"terminal-scroll", "Dense terminal scrolling one line per tick",
         [](int tick, int w, int h) { return denseTerminal(w, h, tick); }},
        {"terminal-page", "Dense terminal scrolling a page per tick",
         [](int tick, int w, int h) { return denseTerminal(w, h, tick * terminalRowsShown); }},
        {"editor", "Editor page, one line changing per tick",
         [](int tick, int w, int h) { return editorPage(w, h, tick, 0, tick * 7 % 45); }},
        {"editor-scroll", "Editor page scrolling one line per tick",
         [](int tick, int w, int h) { return editorPage(w, h, tick, tick); }},
        {"web", "Web page, one word added per tick (a paragraph flows anew)",
         [](int tick, int w, int h) { return webPage(w, h, tick, true); }},
        {"web-line", "Web page, one word replaced per tick (one line changes, at times the wrap)",
         [](int tick, int w, int h) { return webPage(w, h, tick, false); }},
    };
    return scenes;
}

// The `tesseract` command reading one frame of a scene whole on every
// monitor: its CPU seconds and its text per monitor.
struct WholeReading {
    double seconds = 0;
    std::vector<std::string> texts;
    std::vector<std::string> drawn;  // the text the frame drew, box by box
    std::vector<std::string> engine; // the service's engine reading the frame whole, as its first tick does
};

// The service's engine reading a frame whole, outside the timed part.
std::string engineWholeReading(const Scene& scene) {
    static TesseractEngine engine(std::nullopt);
    const CapturedImage image = renderScene(scene);
    const auto view = image.makeView();
    if (!view)
        return {};
    const std::vector<std::uint8_t> grey = darkOnLightGrey(*view);
    const std::atomic<bool> cancelled{false};
    const auto width = static_cast<int>(view->width);
    const auto height = static_cast<int>(view->height);
    return joinedText(
        engine.recognise(grey.data(), width, height, PixelRect{0, 0, width, height}, cancelled));
}

WholeReading tesseractCommand(const SceneScript& script, int frame) {
    TemporaryDirectory folder;
    WholeReading reading;
    rusage before{};
    ::getrusage(RUSAGE_CHILDREN, &before);
    const auto monitors = PrivateXServer::fixtureMonitors();
    for (const auto& monitor : monitors) {
        const fs::path png = folder / "frame.png";
        const Scene scene = script(frame, monitor.width, monitor.height);
        std::string drawn;
        for (const auto& box : scene.texts)
            drawn += box.text + "\n";
        reading.drawn.push_back(std::move(drawn));
        // Monitors of one size show the same frame: one reading serves them all.
        const bool sameAsBefore = !reading.engine.empty() && &monitor != &monitors.front() &&
                                  (&monitor - 1)->width == monitor.width &&
                                  (&monitor - 1)->height == monitor.height;
        reading.engine.push_back(sameAsBefore ? reading.engine.back() : engineWholeReading(scene));
        writeScenePng(scene, png);
        const std::string command = "OMP_THREAD_LIMIT=1 tesseract '" + png.string() + "' '" +
                                    (folder / "text").string() + "' -l jpn+eng >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0)
            std::fprintf(stderr, "the tesseract command failed\n");
        reading.texts.push_back(readAll(folder / "text.txt"));
    }
    rusage after{};
    ::getrusage(RUSAGE_CHILDREN, &after);
    const auto seconds = [](const rusage& usage) {
        return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    };
    reading.seconds = seconds(after) - seconds(before);
    return reading;
}

// Runs of white space as one space, none at the ends: the two readings lay
// out lines and blocks apart in ways no search sees.
std::string collapseSpace(const std::string& text) {
    std::string collapsed;
    bool space = false;
    for (const char c : text) {
        if (c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
            space = true;
            continue;
        }
        if (space && !collapsed.empty())
            collapsed += ' ';
        space = false;
        collapsed += c;
    }
    return collapsed;
}

// The share of words, counted with their repeats, that one text has and the
// other lacks, over the words of both: a reading that lays the same lines out
// in another order (a column of line numbers read on its own, or at the
// start of each line) differs only in misread words.
double wordMismatch(const std::string& expected, const std::string& actual) {
    std::map<std::string, int> counts;
    std::size_t total = 0;
    const auto tally = [&](const std::string& text, int sign) {
        std::istringstream words(text);
        for (std::string word; words >> word; ++total)
            counts[word] += sign;
    };
    tally(expected, 1);
    tally(actual, -1);
    std::size_t unmatched = 0;
    for (const auto& [word, count] : counts)
        unmatched += static_cast<std::size_t>(std::abs(count));
    return total == 0 ? 0.0 : static_cast<double>(unmatched) / static_cast<double>(total);
}

// The frame both monitors showed when tick `tick` grabbed them, or -1 when a
// painting may have overlapped the grab. The grab lies between the pause
// after the previous tick's last row and the tick's own first row.
int frameOfTick(const RunResult& run, int tick, int interval) {
    if (tick < 1 || static_cast<int>(run.rows.size()) < 2 * tick || run.paintings.empty())
        return -1;
    const auto row = [&](int of, int display) -> const StoredRow& {
        return run.rows[static_cast<std::size_t>(2 * (of - 1) + display)];
    };
    const double grabbedBefore = std::min(row(tick, 0).capturedAt, row(tick, 1).capturedAt);
    // The first frame was painted before the service started.
    const double grabbedAfter =
        tick == 1 ? run.paintings.front().ended
                  : std::max(row(tick - 1, 0).capturedAt, row(tick - 1, 1).capturedAt) + interval;
    int frame = -1;
    for (const auto& painting : run.paintings) {
        if (painting.started < grabbedBefore && painting.ended > grabbedAfter)
            return -1;
        if (painting.ended <= grabbedAfter)
            frame = painting.frame;
    }
    return frame;
}

struct TextAgreement {
    int tick = 0;
    int frame = -1;
    std::vector<double> errors; // per display, white space collapsed
    std::vector<double> rawErrors;
    // Both readings against the drawn text, white space collapsed: how far
    // apart two whole readings already are, whatever the order they read in.
    std::vector<double> storedVsDrawn;
    std::vector<double> commandVsDrawn;
    // The stored text against the service's own engine reading the same
    // frame whole: what reading only the changes costs in accuracy.
    std::vector<double> storedVsEngine;
    // The same, as words in any order.
    std::vector<double> storedVsEngineWords;
};

// The service's stored text of `tick` against the whole reading of the same
// frame, display by display (both monitors show the same frame, so the rows
// pair with the monitors in display order).
TextAgreement compareTick(const RunResult& run, int tick, int frame, const WholeReading& reading) {
    TextAgreement agreement;
    agreement.tick = tick;
    agreement.frame = frame;
    std::vector<StoredRow> rows(run.rows.begin() + 2 * (tick - 1), run.rows.begin() + 2 * tick);
    std::sort(rows.begin(), rows.end(),
              [](const StoredRow& a, const StoredRow& b) { return a.displayID < b.displayID; });
    for (std::size_t display = 0; display < rows.size() && display < reading.texts.size(); ++display) {
        agreement.errors.push_back(
            characterErrorRate(collapseSpace(reading.texts[display]), collapseSpace(rows[display].text)));
        agreement.rawErrors.push_back(characterErrorRate(reading.texts[display], rows[display].text));
        const std::string drawn = collapseSpace(reading.drawn[display]);
        agreement.storedVsDrawn.push_back(characterErrorRate(drawn, collapseSpace(rows[display].text)));
        agreement.commandVsDrawn.push_back(characterErrorRate(drawn, collapseSpace(reading.texts[display])));
        agreement.storedVsEngine.push_back(
            characterErrorRate(collapseSpace(reading.engine[display]), collapseSpace(rows[display].text)));
        agreement.storedVsEngineWords.push_back(wordMismatch(reading.engine[display], rows[display].text));
    }
    return agreement;
}

void reportDense(const DenseScene& scene, const RunResult& run, double reference, int references,
                 const std::vector<TextAgreement>& agreements) {
    const int last = static_cast<int>(run.afterTick.size()) - 1;
    if (last < 2) {
        std::printf("%s: too few ticks (%d)\n", scene.name, last);
        return;
    }
    int whole = 0;
    for (int tick = 2; tick <= last; ++tick)
        if (run.afterTick[tick].cpuSeconds - run.afterTick[tick - 1].cpuSeconds > 0.5 * reference)
            ++whole;
    const double cpuPerTick = (run.afterTick[last].cpuSeconds - run.afterTick[1].cpuSeconds) / (last - 1);
    std::printf("%s: %d ticks\n", scene.name, last);
    std::printf(
        "  CPU per tick (ticks 2..%d): %.0f ms; the tesseract command on the same frames (%d frames): "
        "%.0f ms; ratio %.3fx\n",
        last, cpuPerTick * 1000.0, references, reference * 1000.0, cpuPerTick / reference);
    std::printf("  ticks that cost more than half of a whole reading: %d of %d; peak RSS %.1f MB\n", whole,
                last - 1, run.afterTick[last].peakRssMB);
    double sum = 0;
    double worst = 0;
    double rawSum = 0;
    double rawWorst = 0;
    double ownSum = 0;
    double ownWorst = 0;
    double wordsSum = 0;
    double wordsWorst = 0;
    int compared = 0;
    std::printf("  stored text against the tesseract command on the same frame (character error rate,"
                " white space collapsed; raw in brackets):\n");
    for (const auto& agreement : agreements) {
        if (agreement.frame < 0) {
            std::printf("    tick %d: frame uncertain (a painting may overlap the grab), left out\n",
                        agreement.tick);
            continue;
        }
        std::printf("    tick %d (frame %d):", agreement.tick, agreement.frame);
        for (std::size_t display = 0; display < agreement.errors.size(); ++display) {
            std::printf(
                " %.2f %% [%.2f %%] (own whole reading %.2f %%; drawn text: stored %.2f %%, command %.2f %%)",
                100.0 * agreement.errors[display], 100.0 * agreement.rawErrors[display],
                100.0 * agreement.storedVsEngine[display], 100.0 * agreement.storedVsDrawn[display],
                100.0 * agreement.commandVsDrawn[display]);
            ownSum += agreement.storedVsEngine[display];
            ownWorst = std::max(ownWorst, agreement.storedVsEngine[display]);
            wordsSum += agreement.storedVsEngineWords[display];
            wordsWorst = std::max(wordsWorst, agreement.storedVsEngineWords[display]);
            sum += agreement.errors[display];
            worst = std::max(worst, agreement.errors[display]);
            rawSum += agreement.rawErrors[display];
            rawWorst = std::max(rawWorst, agreement.rawErrors[display]);
            ++compared;
        }
        std::printf("\n");
    }
    if (compared > 0)
        std::printf(
            "  error rate over %d rows: mean %.2f %%, worst %.2f %% (raw: mean %.2f %%, worst %.2f %%)\n",
            compared, 100.0 * sum / compared, 100.0 * worst, 100.0 * rawSum / compared, 100.0 * rawWorst);
    if (compared > 0)
        std::printf(
            "  against the service's own engine reading the same frames whole: mean %.2f %%, worst %.2f %%;"
            " words in any order: mean %.2f %%, worst %.2f %%\n",
            100.0 * ownSum / compared, 100.0 * ownWorst, 100.0 * wordsSum / compared, 100.0 * wordsWorst);
    else
        std::printf("  error rate: no row compared\n");
}

// True when `word` is one of the comma-separated words of `list`.
bool chosen(const std::string& list, const std::string& word) {
    std::istringstream words(list);
    for (std::string item; std::getline(words, item, ',');)
        if (item == word)
            return true;
    return false;
}

} // namespace

int main(int argc, char** argv) {
    const int ticks = argc > 1 ? std::atoi(argv[1]) : 100;
    const int earlyTick = argc > 2 ? std::atoi(argv[2]) : 20;
    const int interval = argc > 3 ? std::atoi(argv[3]) : 1;
    const std::string changes = argc > 4 ? argv[4] : "nothing,line";
    if (ticks < 3 || earlyTick < 1 || interval < 1) {
        std::fprintf(stderr,
                     "usage: %s [ticks per run >= 3] [early tick >= 1] [interval in seconds >= 1]"
                     " [runs: nothing,line,all]\n",
                     argv[0]);
        return 2;
    }
    std::vector<std::pair<Change, RunResult>> runs;
    for (const auto& [word, change] : std::vector<std::pair<std::string, Change>>{
             {"nothing", Change::nothing}, {"line", Change::oneLine}, {"all", Change::everything}}) {
        if (!chosen(changes, word))
            continue;
        std::fprintf(stderr, "%s, %d ticks\n", describe(change), ticks);
        runs.emplace_back(change, runService(change, ticks, interval));
    }
    for (const auto& [change, run] : runs)
        report(change, run, earlyTick, interval);
    for (const auto& scene : denseScenes()) {
        if (!chosen(changes, scene.word))
            continue;
        std::fprintf(stderr, "%s, %d ticks\n", scene.name, ticks);
        const RunResult run = runService(Change::everything, ticks, interval, &scene.script);
        const int last = static_cast<int>(run.afterTick.size()) - 1;
        // The frames read whole serve both as the reference and as the text
        // the stored rows are held against.
        std::set<int> sampled;
        for (const int tick : {1, ticks / 4, ticks / 2, 3 * ticks / 4, ticks})
            if (tick >= 1 && tick <= last)
                sampled.insert(tick);
        double reference = 0;
        std::vector<TextAgreement> agreements;
        for (const int tick : sampled) {
            const int frame = frameOfTick(run, tick, interval);
            const WholeReading reading = tesseractCommand(scene.script, frame < 0 ? tick - 1 : frame);
            reference += reading.seconds / static_cast<double>(sampled.size());
            if (frame < 0) {
                TextAgreement uncertain;
                uncertain.tick = tick;
                agreements.push_back(uncertain);
            } else {
                agreements.push_back(compareTick(run, tick, frame, reading));
            }
        }
        reportDense(scene, run, reference, static_cast<int>(sampled.size()), agreements);
    }
    return 0;
}
