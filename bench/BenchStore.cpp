#include "bench/BenchStore.h"

#include "VantorelShared/store/CaptureRow.h"
#include "VantorelShared/store/DatabaseManager.h"
#include "VantorelShared/store/sqlite/SqliteConnection.h"
#include "VantorelShared/store/sqlite/TransactionGuard.h"
#include "bench/OcrTextGenerator.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace vantorel::bench {

namespace fs = std::filesystem;

namespace {

// Bump when the generator or the row layout changes, so old caches are not reused.
constexpr int datasetVersion = 2;

fs::path databasePath(std::int64_t rows) {
    return cacheFolder() /
           ("store-" + std::to_string(rows) + "-v" + std::to_string(datasetVersion) + ".sqlite");
}

} // namespace

fs::path cacheFolder() {
    return VANTOREL_BENCH_CACHE_DIR;
}

Capture benchCapture(std::int64_t index, std::string text) {
    Capture capture;
    capture.capturedAt = 1'700'000'000.0 + static_cast<double>(index) * 10.0 + 0.123;
    capture.displayID = 1;
    capture.imagePath = "captures/2023/11/14/" + std::to_string(1'700'000'000 + index * 10) + "_1.jpg";
    capture.ocrText = std::move(text);
    return capture;
}

namespace {

// Appends rows [from, to) of the generator's sequence in large transactions;
// the triggers keep the index as the store would.
void appendRows(const fs::path& path, std::int64_t from, std::int64_t to) {
    OcrTextGenerator generator;
    for (std::int64_t i = 0; i < from; ++i)
        generator.next();
    SqliteConnection connection(path.string(), SqliteOpenMode::ReadWriteCreate);
    connection.execute("PRAGMA synchronous = OFF; PRAGMA cache_size = -1000000");
    auto insert = connection.prepare(CaptureRow::insertStatement);
    const auto start = std::chrono::steady_clock::now();
    for (std::int64_t index = from; index < to;) {
        TransactionGuard transaction(connection, TransactionKind::Immediate);
        for (const auto end = std::min(to, index + 20'000); index < end; ++index) {
            CaptureRow::bind(insert, benchCapture(index, generator.next()));
            insert.run();
            insert.reset();
        }
        transaction.commit();
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::fprintf(stderr, "\rbuilding %s: %lld / %lld rows, %.0f s", path.filename().c_str(),
                     static_cast<long long>(index), static_cast<long long>(to), elapsed);
    }
    std::fprintf(stderr, "\n");
}

} // namespace

fs::path benchDatabase(std::int64_t rows) {
    const auto path = databasePath(rows);
    if (fs::exists(path))
        return path;
    fs::create_directories(cacheFolder());
    const auto partial = fs::path(path.string() + ".partial");
    if (!fs::exists(partial)) {
        if (rows > smallRows)
            fs::copy_file(benchDatabase(smallRows), partial);
        else
            DatabaseManager schema(partial.string());
    }
    std::int64_t from = 0;
    {
        // Row ids run from 1 in generator order.
        SqliteConnection connection(partial.string(), SqliteOpenMode::ReadOnly);
        auto last = connection.prepare("SELECT coalesce(max(id), 0) FROM captures");
        last.step();
        from = last.columnInt64(0);
    }
    appendRows(partial, from, rows);
    // Only a complete database gets the name that later runs reuse.
    fs::rename(partial, path);
    for (const char* suffix : {"-wal", "-shm"})
        fs::remove(partial.string() + suffix);
    return path;
}

} // namespace vantorel::bench
