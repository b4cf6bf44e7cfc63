// Encoding a full-HD screen-like frame at each stored quality level, beside a
// direct tjCompress2 call with the same settings on the same buffer: the
// encoder should add nothing measurable (no copy of the frame).

#include "VantorelShared/capture/JpegImageEncoder.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdint>
#include <memory>
#include <turbojpeg.h>
#include <vector>

namespace {

using vantorel::CapturedImage;

// White pages with dark text-like strokes, a coloured title bar, a sidebar
// with coloured labels and a photo-like gradient.
const CapturedImage& screenFrame() {
    static const CapturedImage frame = [] {
        constexpr std::int64_t width = 1920, height = 1080;
        std::vector<std::uint8_t> pixels(width * height * 4);
        std::uint32_t noise = 7;
        for (std::int64_t y = 0; y < height; ++y) {
            for (std::int64_t x = 0; x < width; ++x) {
                std::uint8_t b = 250, g = 250, r = 250;
                if (y < 40) {
                    b = 200, g = 120, r = 40; // title bar
                } else if (x < 280) {
                    b = 60, g = 50, r = 45; // dark sidebar
                    if ((y / 24) % 2 == 0 && x > 20 && x < 200 && (x * 7 + y * 3) % 5 < 2)
                        b = 90, g = 200, r = 250; // coloured labels
                } else if (x > 1400 && y > 600) {
                    noise = noise * 1103515245u + 12345u; // photo
                    b = static_cast<std::uint8_t>(x / 8 + (noise >> 29));
                    g = static_cast<std::uint8_t>(y / 5);
                    r = static_cast<std::uint8_t>((x + y) / 12);
                } else if (y % 22 < 14 && (x * 13 + (y % 22) * 7 + (x / 9) * 31) % 11 < 3) {
                    b = g = r = 30; // glyph strokes
                }
                std::uint8_t* p = pixels.data() + (y * width + x) * 4;
                p[0] = b, p[1] = g, p[2] = r, p[3] = 255;
            }
        }
        return CapturedImage(width, height, width * 4, std::move(pixels));
    }();
    return frame;
}

// The settings the encoder documents for each stored level.
int subsamplingFor(int quality) {
    return quality >= 80 ? TJSAMP_444 : quality >= 60 ? TJSAMP_422 : TJSAMP_420;
}

void encoder(benchmark::State& state) {
    const CapturedImage& frame = screenFrame();
    vantorel::JpegImageEncoder jpeg;
    const double quality = static_cast<double>(state.range(0)) / 100.0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto data = jpeg.encodeJPEG(frame, quality);
        bytes = data.size();
        benchmark::DoNotOptimize(data.data());
    }
    state.counters["jpegKB"] = static_cast<double>(bytes) / 1000.0;
}

void directTjCompress2(benchmark::State& state) {
    const CapturedImage& frame = screenFrame();
    const std::unique_ptr<void, int (*)(tjhandle)> handle(tjInitCompress(), tjDestroy);
    const int quality = static_cast<int>(state.range(0));
    unsigned long bytes = 0;
    for (auto _ : state) {
        unsigned char* out = nullptr;
        if (tjCompress2(handle.get(), frame.pixels.data(), 1920, 1920 * 4, 1080, TJPF_BGRX, &out, &bytes,
                        subsamplingFor(quality), quality, 0) != 0)
            state.SkipWithError("tjCompress2 failed");
        benchmark::DoNotOptimize(out);
        tjFree(out);
    }
    state.counters["jpegKB"] = static_cast<double>(bytes) / 1000.0;
}

// Both calls in every iteration, timed apart and taking turns at going
// first: the ratio holds up even when other work on the machine comes and
// goes during the run.
void encoderOverDirect(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const CapturedImage& frame = screenFrame();
    vantorel::JpegImageEncoder jpeg;
    const std::unique_ptr<void, int (*)(tjhandle)> handle(tjInitCompress(), tjDestroy);
    const int quality = static_cast<int>(state.range(0));
    const auto timeOurs = [&] {
        const auto start = Clock::now();
        auto data = jpeg.encodeJPEG(frame, quality / 100.0);
        benchmark::DoNotOptimize(data.data());
        return Clock::now() - start;
    };
    const auto timeDirect = [&] {
        const auto start = Clock::now();
        unsigned char* out = nullptr;
        unsigned long bytes = 0;
        if (tjCompress2(handle.get(), frame.pixels.data(), 1920, 1920 * 4, 1080, TJPF_BGRX, &out, &bytes,
                        subsamplingFor(quality), quality, 0) != 0)
            state.SkipWithError("tjCompress2 failed");
        benchmark::DoNotOptimize(out);
        tjFree(out);
        return Clock::now() - start;
    };
    Clock::duration ours{}, direct{};
    bool oursFirst = true;
    for (auto _ : state) {
        if (oursFirst) {
            ours += timeOurs();
            direct += timeDirect();
        } else {
            direct += timeDirect();
            ours += timeOurs();
        }
        oursFirst = !oursFirst;
    }
    state.counters["ratio"] = std::chrono::duration<double>(ours) / std::chrono::duration<double>(direct);
}

} // namespace

BENCHMARK(encoderOverDirect)->Arg(100)->Arg(85)->Arg(70)->Arg(50)->Unit(benchmark::kMillisecond);

// Interleaved per quality, so that both sides see the same machine load.
BENCHMARK(encoder)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(directTjCompress2)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(encoder)->Arg(85)->Unit(benchmark::kMillisecond);
BENCHMARK(directTjCompress2)->Arg(85)->Unit(benchmark::kMillisecond);
BENCHMARK(encoder)->Arg(70)->Unit(benchmark::kMillisecond);
BENCHMARK(directTjCompress2)->Arg(70)->Unit(benchmark::kMillisecond);
BENCHMARK(encoder)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK(directTjCompress2)->Arg(50)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
