// Rendering the timeline page of 10,000 captures: time and page size.

#include "VantorelShared/timeline/TimelineHTML.h"

#include <benchmark/benchmark.h>
#include <string>
#include <vector>

namespace {

std::vector<vantorel::Capture> makeCaptures(int count) {
    const std::string filler = "Quarterly report draft, revenue table <Q3>, meeting notes at 10:30 & more, "
                               "\u65e5\u672c\u8a9e\u306e\u30c6\u30ad\u30b9\u30c8 \U0001F4F7, inbox (12). ";
    std::vector<vantorel::Capture> captures;
    captures.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        vantorel::Capture capture;
        capture.capturedAt = 1700000000.0 + i * 10.25;
        capture.imagePath = "captures/2024/01/02/" + std::to_string(i) + ".jpg";
        capture.ocrText = "\n  screen " + std::to_string(i) + " " + filler + filler + filler + "\n";
        if (i % 4 == 0)
            capture.aiSummary = "The user edits a quarterly report and reads mail.";
        captures.push_back(std::move(capture));
    }
    return captures;
}

void BM_RenderTimeline(benchmark::State& state) {
    const auto captures = makeCaptures(static_cast<int>(state.range(0)));
    std::size_t pageSize = 0;
    for (auto _ : state) {
        const auto page =
            vantorel::TimelineHTML::render(captures, "/home/user/.local/share/org.vantorel.Vantorel");
        pageSize = page.size();
        benchmark::DoNotOptimize(page.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["page_bytes"] = static_cast<double>(pageSize);
}

} // namespace

BENCHMARK(BM_RenderTimeline)->Arg(10'000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
