// The capture service program as it runs for a user: a 1-second interval on
// an Xvfb of its own with two full-HD monitors full of text, recognition on.
// Two runs of the real program: one on a screen that never changes, one
// whose text changes at every tick. For each it reports the CPU time per
// tick (the service's own user + system time, read from /proc), the peak and
// final resident memory and how the resident memory moved between an early
// and the last tick, then ends the service with SIGTERM.
//
//   CaptureServiceBench [ticks per run, default 200] [early tick, default 50]
//
// A tick is counted when its two rows are in the store; the first tick, which
// starts the recognition engine, is left out of the per-tick CPU time.

#include "VantorelShared/platform/dbus/SecretServiceStore.h"
#include "VantorelShared/settings/AppSettings.h"
#include "VantorelShared/settings/PreferencesStore.h"
#include "VantorelShared/settings/StandardPaths.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/PrivateXServer.h"
#include "tests/support/ScreenPainter.h"
#include "tests/support/StoredRowCount.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/support/TextImageRenderer.h"

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace vantorel;
using namespace vantorel::test;
using namespace std::chrono_literals;

const std::vector<std::string> vocabulary = {"harbour",  "ledger", "quartz", "orchard", "lantern", "meadow",
                                             "signal",   "copper", "window", "journal", "compass", "thistle",
                                             "granite",  "violet", "anchor", "summit",  "pepper",  "cobalt",
                                             "riverbed", "saddle", "marble", "falcon",  "juniper", "beacon"};

// About forty lines of prose-like text in two columns, different for every
// `variant`: a screen as busy as an editor or a web page.
Scene textScreen(int width, int height, int variant) {
    Scene scene;
    scene.width = width;
    scene.height = height;
    for (int column = 0; column < 2; ++column) {
        std::ostringstream block;
        for (int line = 0; line < 20; ++line) {
            block << "Entry " << variant << "." << column << "." << line << ":";
            for (int word = 0; word < 7; ++word)
                block << " "
                      << vocabulary[static_cast<std::size_t>(variant * 7 + line * 5 + word * 3 + column) %
                                    vocabulary.size()];
            block << "\n";
        }
        scene.texts.push_back({60 + column * (width / 2), 60, block.str(), "DejaVu Sans 18px", {}});
    }
    return scene;
}

void paintScreens(const PrivateXServer& server, int variant) {
    for (const auto& monitor : PrivateXServer::fixtureMonitors())
        paintOnRootWindow(server.displayName(), monitor.x, monitor.y,
                          renderScene(textScreen(monitor.width, monitor.height, variant)));
}

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

struct ProcessSample {
    double cpuSeconds = 0;
    double rssMB = 0;
    double peakRssMB = 0;
};

ProcessSample sample(pid_t pid) {
    ProcessSample result;
    std::ifstream statFile("/proc/" + std::to_string(pid) + "/stat");
    const std::string stat{std::istreambuf_iterator<char>(statFile), {}};
    // Fields after the command name, which may hold blanks: utime and stime
    // are fields 14 and 15 of the line, 12 and 13 after the ")".
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 1; i <= 13 && fields >> field; ++i) {
        if (i == 12)
            utime = std::stoull(field);
        if (i == 13)
            stime = std::stoull(field);
    }
    result.cpuSeconds = static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));

    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        std::istringstream parts(line);
        std::string name;
        double kilobytes = 0;
        parts >> name >> kilobytes;
        if (name == "VmRSS:")
            result.rssMB = kilobytes / 1024.0;
        else if (name == "VmHWM:")
            result.peakRssMB = kilobytes / 1024.0;
    }
    return result;
}

struct RunResult {
    std::vector<ProcessSample> afterTick; // index = tick number
    std::vector<double> tickEnds;         // seconds since the start, per tick
    int exitStatus = -1;
    double exitSeconds = 0;
};

RunResult runService(bool changingText, int ticks) {
    PrivateXServer::Options options;
    options.monitors = PrivateXServer::fixtureMonitors();
    PrivateXServer server(options);
    paintScreens(server, 0);

    TemporaryDirectory home;
    const fs::path config = home / ".config";
    const fs::path data = home / ".local/share";
    AppSettings(std::make_shared<PreferencesStore>(config / AppSettings::defaultSuiteName),
                std::make_shared<SecretServiceStore>())
        .setCaptureInterval(1);
    const fs::path database = data / appBundleIdentifier / "captures.sqlite";

    ChildProcess service(VANTOREL_SERVICE_PROGRAM, {},
                         {{"HOME", home.path().string()},
                          {"XDG_CONFIG_HOME", config.string()},
                          {"XDG_DATA_HOME", data.string()},
                          {"DISPLAY", server.displayName()},
                          {"DBUS_SESSION_BUS_ADDRESS", std::nullopt}},
                         home / "stderr.txt");

    RunResult result;
    result.afterTick.push_back(sample(service.pid()));
    result.tickEnds.push_back(0);
    const auto started = std::chrono::steady_clock::now();
    int tick = 0;
    while (tick < ticks) {
        // The store is read only once the service has opened it (its first
        // image is saved after that): a reader that meets the opening makes
        // it fail, which ends the service.
        const int done = fs::exists(database.parent_path() / "captures") ? storedRowCount(database) / 2 : 0;
        if (done > tick) {
            tick = done;
            const ProcessSample now = sample(service.pid());
            while (static_cast<int>(result.afterTick.size()) <= tick) {
                result.afterTick.push_back(now);
                result.tickEnds.push_back(
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
            }
            // The next tick begins a second after this one ended.
            if (changingText)
                paintScreens(server, tick);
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
    return result;
}

void report(const char* name, const RunResult& run, int earlyTick) {
    const int last = static_cast<int>(run.afterTick.size()) - 1;
    if (last < 2) {
        std::printf("%s: too few ticks (%d)\n", name, last);
        return;
    }
    const int early = std::min(earlyTick, last);
    const double cpuPerTick = (run.afterTick[last].cpuSeconds - run.afterTick[1].cpuSeconds) / (last - 1);
    const double secondsPerTick = (run.tickEnds[last] - run.tickEnds[1]) / (last - 1);
    std::printf("%s: %d ticks\n", name, last);
    std::printf("  CPU time per tick (ticks 2..%d): %.1f ms; wall time per tick %.2f s\n", last,
                cpuPerTick * 1000.0, secondsPerTick);
    std::printf("  first tick (engine start): %.0f ms CPU\n", run.afterTick[1].cpuSeconds * 1000.0);
    std::printf("  RSS after tick 1: %.1f MB, after tick %d: %.1f MB, final (tick %d): %.1f MB\n",
                run.afterTick[1].rssMB, early, run.afterTick[early].rssMB, last, run.afterTick[last].rssMB);
    std::printf("  RSS growth tick %d -> %d: %+.1f MB; peak RSS: %.1f MB\n", early, last,
                run.afterTick[last].rssMB - run.afterTick[early].rssMB, run.afterTick[last].peakRssMB);
    std::printf("  SIGTERM -> exit status %d after %.2f s\n", run.exitStatus, run.exitSeconds);
}

} // namespace

int main(int argc, char** argv) {
    const int ticks = argc > 1 ? std::atoi(argv[1]) : 200;
    const int earlyTick = argc > 2 ? std::atoi(argv[2]) : 50;
    if (ticks < 3 || earlyTick < 1) {
        std::fprintf(stderr, "usage: %s [ticks per run >= 3] [early tick >= 1]\n", argv[0]);
        return 2;
    }
    std::fprintf(stderr, "static screen, %d ticks\n", ticks);
    const RunResult still = runService(false, ticks);
    std::fprintf(stderr, "changing screen, %d ticks\n", ticks);
    const RunResult changing = runService(true, ticks);
    report("Unchanged screen", still, earlyTick);
    report("Text changing every tick", changing, earlyTick);
    const int lastStill = static_cast<int>(still.afterTick.size()) - 1;
    const int lastChanging = static_cast<int>(changing.afterTick.size()) - 1;
    if (lastStill > 1 && lastChanging > 1) {
        const double stillCpu =
            (still.afterTick[lastStill].cpuSeconds - still.afterTick[1].cpuSeconds) / (lastStill - 1);
        const double changingCpu =
            (changing.afterTick[lastChanging].cpuSeconds - changing.afterTick[1].cpuSeconds) /
            (lastChanging - 1);
        std::printf("Unchanged / changing CPU per tick: %.1f %%\n", 100.0 * stillCpu / changingCpu);
    }
    return 0;
}
