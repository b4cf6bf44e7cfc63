// Cost of taking one 1920x1080 monitor into a CapturedImage, beside a plain
// memcpy of as many bytes in the same run. It starts its own Xvfb (1920x1080,
// depth 24, one monitor), so it needs no display of its own:
//   cmake -B build-release -DCMAKE_BUILD_TYPE=Release -DVANTOREL_BUILD_BENCH=ON
//   cmake --build build-release --target ScreenCaptureBench
//   build-release/bench/ScreenCaptureBench
// BM_GrabMonitor is the pixel path (shared-memory GetImage and conversion) on
// a kept connection; BM_CaptureDisplaysCall is one whole captureDisplays
// call, which also checks the permission and reads the monitor list on the
// capturer's kept connection; run them together, one after the other, to
// compare the two. BM_TickCapture is what a tick asks of the capturer when no
// displays are chosen: the display list, then the capture. (Grabs on two
// connections taken in turn are no comparison: the server then spends tens
// of milliseconds per grab.)

#include "VantorelCaptureService/platform/x11/ScreenCaptureManager.h"
#include "VantorelCaptureService/platform/x11/X11ScreenGrabber.h"
#include "tests/support/PrivateXServer.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <vector>

namespace {

constexpr int width = 1920;
constexpr int height = 1080;
constexpr std::size_t imageBytes = std::size_t{width} * height * 4;

void BM_Memcpy(benchmark::State& state) {
    std::vector<std::uint8_t> source(imageBytes, 0x5a);
    std::vector<std::uint8_t> target(imageBytes, 0);
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), imageBytes);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * imageBytes));
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMicrosecond);

void BM_GrabMonitor(benchmark::State& state) {
    const vantorel::XcbConnection connection;
    vantorel::X11ScreenGrabber grabber(connection);
    if (!grabber.usesSharedMemory())
        state.SkipWithError("the server offers no shared memory");
    for (auto _ : state) {
        auto image = grabber.grab(0, 0, width, height);
        if (!image) {
            state.SkipWithError("no image");
            break;
        }
        benchmark::DoNotOptimize(image->pixels.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * imageBytes));
}
BENCHMARK(BM_GrabMonitor)->Unit(benchmark::kMicrosecond);

void BM_CaptureDisplaysCall(benchmark::State& state) {
    vantorel::ScreenCaptureManager manager;
    const auto ids = manager.availableDisplayIDs();
    for (auto _ : state) {
        auto result = manager.captureDisplays(ids);
        if (result.size() != 1) {
            state.SkipWithError("no image");
            break;
        }
        benchmark::DoNotOptimize(result.front().image.pixels.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * imageBytes));
}
BENCHMARK(BM_CaptureDisplaysCall)->Unit(benchmark::kMicrosecond);

void BM_TickCapture(benchmark::State& state) {
    vantorel::ScreenCaptureManager manager;
    for (auto _ : state) {
        auto result = manager.captureDisplays(manager.availableDisplayIDs());
        if (result.size() != 1) {
            state.SkipWithError("no image");
            break;
        }
        benchmark::DoNotOptimize(result.front().image.pixels.data());
    }
}
BENCHMARK(BM_TickCapture)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::optional<vantorel::test::PrivateXServer> server;
    try {
        vantorel::test::PrivateXServer::Options options;
        options.width = width;
        options.height = height;
        server.emplace(options);
    } catch (const std::exception& error) {
        std::cerr << "cannot start Xvfb: " << error.what() << "\n";
        return 1;
    }
    setenv("DISPLAY", server->displayName().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
