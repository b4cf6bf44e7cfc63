// Import of a generated 100,000-row archive with about 210 MB of recognised
// text into a fresh store file: rows per second (each row its own write
// transaction) and the process's peak resident memory.

#include "VantorelShared/store/ArchiveImporter.h"
#include "VantorelShared/store/DatabaseManager.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sqlite3.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>

namespace {

constexpr int archiveRows = 100'000;

std::filesystem::path makeFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vantorel-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    return pattern;
}

// Rows like a real archive's: a time, a dated image path and about 2,100
// bytes of recognised text (a screen's worth).
void makeArchive(const std::filesystem::path& folder, int rows) {
    std::filesystem::create_directories(folder);
    sqlite3* db = nullptr;
    sqlite3_open((folder / "text.sqlite").c_str(), &db);
    sqlite3_exec(db,
                 "CREATE TABLE ocrresults(id INTEGER PRIMARY KEY, imagetimestamp REAL, imagepath TEXT, "
                 "imagetext TEXT); BEGIN;",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO ocrresults(imagetimestamp, imagepath, imagetext) VALUES(?, ?, ?)", -1,
                       &insert, nullptr);
    const std::string filler = "Quarterly report draft, revenue table, meeting notes at 10:30, "
                               "\u65e5\u672c\u8a9e\u306e\u30c6\u30ad\u30b9\u30c8, inbox (12), build passed. ";
    for (int i = 0; i < rows; ++i) {
        const std::string path = "2024/" + std::to_string(1 + i % 12) + "/" + std::to_string(i) + ".png";
        std::string text = "screen " + std::to_string(i);
        for (int part = 0; part < 18; ++part)
            text += " " + filler;
        sqlite3_bind_double(insert, 1, 1700000000.0 + i * 2.5);
        sqlite3_bind_text(insert, 2, path.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, text.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

double peakResidentMegabytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_ImportArchive(benchmark::State& state) {
    const auto root = makeFolder();
    makeArchive(root / "OrvendelData", archiveRows);
    const double peakBefore = peakResidentMegabytes();
    int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const auto storeFolder = root / ("store" + std::to_string(run++));
        std::filesystem::create_directories(storeFolder);
        auto db = std::make_shared<vantorel::DatabaseManager>((storeFolder / "captures.sqlite").string());
        state.ResumeTiming();
        const auto inserted = vantorel::ArchiveImporter::importFromOrvendel(root / "OrvendelData", db).get();
        if (inserted != archiveRows)
            state.SkipWithError("not every row was imported");
    }
    state.SetItemsProcessed(state.iterations() * archiveRows);
    state.counters["rows_per_second"] = benchmark::Counter(
        static_cast<double>(state.iterations() * archiveRows), benchmark::Counter::kIsRate);
    state.counters["peak_rss_MB_before"] = peakBefore;
    state.counters["peak_rss_MB"] = peakResidentMegabytes();
    std::filesystem::remove_all(root);
}

} // namespace

BENCHMARK(BM_ImportArchive)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

BENCHMARK_MAIN();
