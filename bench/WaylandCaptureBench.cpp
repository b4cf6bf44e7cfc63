// Capture in a Wayland session: one tick's capture of two 1920x1080 outputs
// through the desktop portal (PortalScreenCapturer: the portal call, reading
// and deleting its PNG, decoding it and cutting it per output), against grim
// (wlr-screencopy, the fastest capture a wlroots compositor offers) taking
// the same two outputs in the same run; then the CPU time per tick of the
// whole service program on that unchanged screen. It starts its own headless
// sway, bus and portal (as the tests do: run as root):
//   cmake -B build-release -DCMAKE_BUILD_TYPE=Release -DVANTOREL_BUILD_BENCH=ON
//   cmake --build build-release --target WaylandCaptureBench VantorelCaptureService
//   build-release/bench/WaylandCaptureBench [service ticks, default 30]
// The X11 figure to compare the service's CPU per tick with comes from
// CaptureServiceBench (its unchanged-screen run).

#include "VantorelCaptureService/platform/wayland/PortalScreenCapturer.h"
#include "VantorelShared/capture/DisplayList.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/PrivateWaylandSession.h"
#include "tests/support/ProcessSample.h"
#include "tests/support/ServiceHome.h"
#include "tests/support/StoredRowCount.h"
#include "tests/support/TemporaryDirectory.h"

#include <benchmark/benchmark.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vantorel::test::PrivateWaylandSession;

const std::vector<std::string> outputs = {"HEADLESS-1", "HEADLESS-2"};

void BM_PortalCaptureTwoOutputs(benchmark::State& state) {
    vantorel::PortalScreenCapturer capturer;
    const auto ids = vantorel::displayIDsForNames(outputs);
    for (auto _ : state) {
        const auto captured = capturer.captureDisplays(ids);
        if (captured.size() != 2) {
            state.SkipWithError("the portal did not capture both outputs");
            break;
        }
        benchmark::DoNotOptimize(captured.data());
    }
}
BENCHMARK(BM_PortalCaptureTwoOutputs)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// grim writes each output as a PNG file (its default, like the portal's
// file) or, with "ppm", an uncompressed image.
void grimTwoOutputs(benchmark::State& state, const char* format) {
    const vantorel::test::TemporaryDirectory folder;
    for (auto _ : state) {
        for (const auto& output : outputs) {
            const std::string command = "grim -t " + std::string(format) + " -o " + output + " '" +
                                        (folder / ("shot." + std::string(format))).string() + "'";
            if (std::system(command.c_str()) != 0) {
                state.SkipWithError("grim failed");
                return;
            }
        }
    }
}
void BM_GrimPngTwoOutputs(benchmark::State& state) {
    grimTwoOutputs(state, "png");
}
void BM_GrimPpmTwoOutputs(benchmark::State& state) {
    grimTwoOutputs(state, "ppm");
}
BENCHMARK(BM_GrimPngTwoOutputs)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_GrimPpmTwoOutputs)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// The service on the unchanged screen, one tick a second: CPU time per tick
// from the second tick on (the first starts the recognition engine).
void measureService(const PrivateWaylandSession& session, int ticks) {
    vantorel::test::ServiceHome home;
    home.settings().setCaptureInterval(1);
    vantorel::test::ChildProcess service(VANTOREL_SERVICE_PROGRAM, {},
                                         home.environment({{"WAYLAND_DISPLAY", session.waylandDisplay()},
                                                           {"DBUS_SESSION_BUS_ADDRESS", session.busAddress()},
                                                           {"DISPLAY", std::nullopt}}),
                                         home.errorFile());
    const auto rowsAt = [&](int tick) {
        return vantorel::test::waitUntil(
            120s, [&] { return fs::exists(home.databasePath()) && home.storedRowCount() >= 2 * tick; });
    };
    if (!rowsAt(1)) {
        std::printf("service: no first tick; stderr: %s\n",
                    vantorel::test::readAll(home.errorFile()).c_str());
        return;
    }
    const double afterFirst = vantorel::test::sampleProcess(service.pid()).cpuSeconds;
    const auto start = std::chrono::steady_clock::now();
    if (!rowsAt(ticks)) {
        std::printf("service: fewer than %d ticks\n", ticks);
        return;
    }
    const double cpu = vantorel::test::sampleProcess(service.pid()).cpuSeconds - afterFirst;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    service.signal(SIGTERM);
    service.waitForExit(20s);
    std::printf(
        "service on an unchanged Wayland screen, ticks 2..%d: %.1f ms CPU per tick, %.2f s wall per tick\n",
        ticks, cpu * 1000.0 / (ticks - 1), wall / (ticks - 1));
}

} // namespace

int main(int argc, char** argv) {
    if (const auto reason = PrivateWaylandSession::cannotRunReason()) {
        std::fprintf(stderr, "WaylandCaptureBench: %s\n", reason->c_str());
        return 1;
    }
    int ticks = 30;
    if (argc > 1 && argv[1][0] != '-')
        ticks = std::max(3, std::atoi(argv[1]));
    const PrivateWaylandSession session;
    const vantorel::test::UseWaylandSession use(session);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    measureService(session, ticks);
    return 0;
}
