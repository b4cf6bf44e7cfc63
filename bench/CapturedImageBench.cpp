// Converting a full-HD 32-bit X image, beside a plain copy of the same bytes:
// the conversion should cost about one copy.

#include "VantorelShared/platform/x11/X11Image.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// A full-HD frame at 4 bytes per pixel is 1920 × 1080 × 4 = 8,294,400 bytes.
constexpr std::int64_t width = 1920, height = 1080;

const std::vector<std::uint8_t>& xImage() {
    // The buffer is built once, on the first call, and both benchmarks share it. Each benchmark
    // calls xImage() before its timed loop, so filling the buffer is never timed.
    static const std::vector<std::uint8_t> bytes = [] {
        std::vector<std::uint8_t> data(width * height * 4);
        // The bytes vary instead of being all zero. For example, i = 4097 gives 127007 + 1 =
        // 127008, whose low byte is 32.
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<std::uint8_t>(i * 31 + i / 4096);
        return data;
    }();
    return bytes;
}

void fromX11Image(benchmark::State& state) {
    const auto& bytes = xImage();
    vantorel::X11ImageDescription description;
    description.width = width;
    description.height = height;
    description.bitsPerPixel = 32;
    // Rows carry no padding, so height × bytesPerLine equals the buffer size exactly.
    description.bytesPerLine = width * 4;
    description.data = bytes.data();
    description.size = bytes.size();
    for (auto _ : state) {
        // Every iteration builds a new image, so the time includes allocating its pixels, as the
        // new vector does in memcpyIntoNewBuffer.
        auto image = vantorel::capturedImageFromX11(description);
        benchmark::DoNotOptimize(image->pixels.data());
    }
    // Bytes processed are iterations × 8,294,400, so the throughput of both benchmarks is counted
    // on the same basis.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void memcpyIntoNewBuffer(benchmark::State& state) {
    const auto& bytes = xImage();
    for (auto _ : state) {
        // The new buffer is allocated inside the loop, so this baseline also pays for one
        // allocation per iteration.
        std::vector<std::uint8_t> copy(bytes.size());
        std::memcpy(copy.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

} // namespace

BENCHMARK(fromX11Image)->Unit(benchmark::kMicrosecond);
BENCHMARK(memcpyIntoNewBuffer)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
