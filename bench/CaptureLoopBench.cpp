// One capture tick with two 1920 x 1080 displays, the real JPEG encoder and
// the real store on a file, a recogniser that returns at once and a capturer
// that hands over ready images. Every collaborator is wrapped in a timer, so
// the tick's own overhead (settings reads, folders, the file write and the
// loop's bookkeeping) is the tick time minus the time spent inside them.
// The encoder, the insert and the file write are also measured on their own.
//
// Runs with HOME and the XDG folders in a temporary folder, so it never
// touches the user's settings or data. The folder is under TMPDIR: point it at
// a tmpfs (TMPDIR=/dev/shm) to keep a busy disk out of the loop's share.

#include "VantorelShared/capture/CaptureScheduler.h"
#include "VantorelShared/capture/JpegImageEncoder.h"
#include "VantorelShared/capture/NoOpOCRProcessor.h"
#include "VantorelShared/platform/dbus/SecretServiceStore.h"
#include "VantorelShared/settings/AppSettings.h"
#include "VantorelShared/settings/PreferencesStore.h"
#include "VantorelShared/store/DatabaseManager.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace vantorel;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

fs::path g_root;

// A screen-like picture: a soft gradient with dark bars of "text" on it.
CapturedImage screenImage(std::uint8_t seed) {
    constexpr std::int64_t width = 1920, height = 1080;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width * height * 4));
    for (std::int64_t y = 0; y < height; ++y) {
        for (std::int64_t x = 0; x < width; ++x) {
            auto* p = &pixels[static_cast<std::size_t>((y * width + x) * 4)];
            const bool text = (y % 24) < 14 && ((x / 7 + y / 24 + seed) % 11) < 8 && x % 600 > 40;
            p[0] = text ? 30 : static_cast<std::uint8_t>(200 + (x * 40) / width);
            p[1] = text ? 30 : static_cast<std::uint8_t>(210 + (y * 30) / height);
            p[2] = text ? 40 : static_cast<std::uint8_t>(220 + seed % 20);
            p[3] = 255;
        }
    }
    return CapturedImage(width, height, width * 4, std::move(pixels));
}

struct Timer {
    Clock::duration total{};
    struct Scope {
        Timer& timer;
        Clock::time_point start = Clock::now();
        ~Scope() { timer.total += Clock::now() - start; }
    };
};

struct ReadyCapturer : ScreenCapturing {
    std::vector<CapturedDisplay> displays{{1, screenImage(1)}, {2, screenImage(2)}};
    Timer timer;
    std::vector<CapturedDisplay> captureDisplays(const std::vector<std::uint32_t>&) override {
        Timer::Scope scope{timer};
        return displays;
    }
    std::vector<std::uint32_t> availableDisplayIDs() override { return {1, 2}; }
};

struct TimedEncoder : ImageEncoding {
    JpegImageEncoder real;
    Timer timer;
    std::vector<std::uint8_t> encodeJPEG(const CapturedImage& image, double quality) override {
        Timer::Scope scope{timer};
        return real.encodeJPEG(image, quality);
    }
};

struct TimedStore : DatabaseManaging {
    explicit TimedStore(const fs::path& file) : real(file.string()) {}
    DatabaseManager real;
    Timer timer;
    void insert(Capture& capture) override {
        Timer::Scope scope{timer};
        real.insert(capture);
    }
    std::vector<Capture> search(std::string_view query) override { return real.search(query); }
    std::vector<Capture> fetchRecent(std::int64_t limit) override { return real.fetchRecent(limit); }
    std::vector<std::string> deleteOlderThan(double seconds) override {
        return real.deleteOlderThan(seconds);
    }
    std::int64_t totalDiskSize(const fs::path& folder) override { return real.totalDiskSize(folder); }
    std::unordered_set<std::string> fetchImagePaths() override { return real.fetchImagePaths(); }
};

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

void BM_Tick(benchmark::State& state) {
    const fs::path data = g_root / "tick";
    fs::create_directories(data);
    auto capturer = std::make_shared<ReadyCapturer>();
    auto encoder = std::make_shared<TimedEncoder>();
    auto store = std::make_shared<TimedStore>(data / "captures.sqlite");
    auto settings = std::make_shared<AppSettings>(PreferencesStore::forSuite(AppSettings::defaultSuiteName),
                                                  std::make_shared<SecretServiceStore>());
    settings->setCompression(CompressionLevel::medium);
    // Each tick writes new files: a whole second apart, so no file is
    // replaced and the file system does the work a real tick meets.
    double now = 1741339200.0;
    CaptureScheduler::Clock clock = [&now] { return now += 0.5; };
    CaptureScheduler timed(
        capturer, std::make_shared<NoOpOCRProcessor>(), store, encoder, settings, data,
        [] { return std::optional<std::string>("org.example.Editor"); }, nullptr, 3, nullptr, clock);

    Clock::duration tickTotal{};
    for (auto _ : state) {
        const auto start = Clock::now();
        timed.tick();
        tickTotal += Clock::now() - start;
    }
    const double n = static_cast<double>(state.iterations());
    const auto collaborators = capturer->timer.total + encoder->timer.total + store->timer.total;
    state.counters["tick_ms"] = ms(tickTotal) / n;
    state.counters["capture_ms"] = ms(capturer->timer.total) / n;
    state.counters["encode_ms"] = ms(encoder->timer.total) / n;
    state.counters["insert_ms"] = ms(store->timer.total) / n;
    state.counters["overhead_ms"] = ms(tickTotal - collaborators) / n;
    // The share of the tick that is the loop's own, leaving out the fake
    // capturer's copying of the images, which a real capture replaces.
    state.counters["overhead_pct"] =
        100.0 * ms(tickTotal - collaborators) / ms(tickTotal - capturer->timer.total);
}
BENCHMARK(BM_Tick)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_EncodeOneDisplay(benchmark::State& state) {
    const CapturedImage image = screenImage(1);
    JpegImageEncoder encoder;
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto data = encoder.encodeJPEG(image, 0.7);
        bytes = data.size();
        benchmark::DoNotOptimize(data);
    }
    state.counters["jpeg_kB"] = static_cast<double>(bytes) / 1000.0;
}
BENCHMARK(BM_EncodeOneDisplay)->Unit(benchmark::kMillisecond);

void BM_InsertOneRow(benchmark::State& state) {
    const fs::path data = g_root / "insert";
    fs::create_directories(data);
    DatabaseManager store((data / "captures.sqlite").string());
    double now = 1741339200.0;
    for (auto _ : state) {
        Capture capture;
        capture.capturedAt = now += 0.5;
        capture.displayID = 1;
        capture.imagePath = "captures/2025/03/07/1741339200_1.jpg";
        capture.appBundle = "org.example.Editor";
        capture.ocrText = "";
        store.insert(capture);
    }
}
BENCHMARK(BM_InsertOneRow)->Unit(benchmark::kMicrosecond);

// What writing one display's JPEG file costs by itself, the largest part of
// the loop's own share: a new file in the day's folder, as the loop makes it.
void BM_WriteOneFile(benchmark::State& state) {
    const fs::path folder = g_root / "write";
    fs::create_directories(folder);
    const std::vector<std::uint8_t> data = JpegImageEncoder().encodeJPEG(screenImage(1), 0.7);
    std::int64_t n = 0;
    for (auto _ : state) {
        const fs::path file = folder / (std::to_string(1741339200 + n++) + "_1.jpg");
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 || ::write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size()))
            state.SkipWithError("could not write");
        ::close(fd);
    }
}
BENCHMARK(BM_WriteOneFile)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    std::string pattern = (fs::temp_directory_path() / "vantorel-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("could not create a temporary folder");
    g_root = pattern;
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        ::setenv(name, (g_root / name).c_str(), 1);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(g_root);
    return 0;
}
