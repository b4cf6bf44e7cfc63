// What the capture list does for one query change: highlight 50 rows of
// about 2 KB of recognised text each with a two-word query.

#include "VantorelShared/text/TextHighlighter.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// Builds 50 rows of at least 2048 bytes each. A linear congruential generator seeded with 99 picks
// the words, so every run and every benchmark gets the same sequence of choices.
std::vector<std::string> makeRows(const std::vector<std::string>& words) {
    std::vector<std::string> rows;
    std::uint32_t noise = 99;
    for (int row = 0; row < 50; ++row) {
        std::string text;
        // The loop stops only once a row reaches 2048 bytes, so a row overshoots by at most one
        // word and its separator.
        while (text.size() < 2048) {
            noise = noise * 1103515245u + 12345u;
            // The high bits pick the word. The bits from 8 up pick the separator, which is a
            // newline for about one word in 13.
            text += words[(noise >> 16) % words.size()];
            text += (noise >> 8) % 13 == 0 ? '\n' : ' ';
        }
        rows.push_back(std::move(text));
    }
    return rows;
}

void highlightRows(benchmark::State& state, const std::vector<std::string>& rows, const std::string& query) {
    std::size_t found = 0;
    for (auto _ : state) {
        // The count is reset on every pass, so the "ranges" counter reports the ranges of one pass
        // over all 50 rows.
        found = 0;
        for (const auto& row : rows)
            found += vantorel::TextHighlighter::highlightRanges(row, query).size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["ranges"] = static_cast<double>(found);
}

void englishRows(benchmark::State& state) {
    // The rows are static, so they are built once for every run of this benchmark.
    static const auto rows =
        makeRows({"the",    "Build",  "failed",   "Error",   "report", "window", "terminal",
                  "commit", "branch", "merge",    "request", "Review", "file",   "line",
                  "42",     "OK",     "Settings", "capture", "search", "query"});
    // The query's case differs from the words in the rows ("Error", "Report").
    highlightRows(state, rows, "error REPORT");
}

void mixedScriptRows(benchmark::State& state) {
    static const auto rows =
        makeRows({"Straße", "Größe", "ΛΌΓΟΣ", "λόγος", "Привет", "мир", "日本語", "テキスト", "検索", "café",
                  "naïve", "Fehler", "Bericht", "error", "ＡＢＣ", "İstanbul"});
    // "STRASSE" is written in capitals with "SS", while the rows hold "Straße".
    highlightRows(state, rows, "STRASSE λόγος");
}

} // namespace

BENCHMARK(englishRows)->Unit(benchmark::kMicrosecond);
BENCHMARK(mixedScriptRows)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
