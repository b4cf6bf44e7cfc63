// The capture store against the same work done with raw SQLite statements:
// search (selective word, broad word) at 100,000 and 1,000,000 rows; the
// first page and the whole search of each kind of query (broad and
// selective, English and Japanese, several words, a pasted paragraph) at
// 1,000,000 rows beside the plans the store used before and the full-text
// index alone; pasted paragraphs of 10 to 1,000 words at 100,000 and
// 1,000,000 rows, and passages of a stored row, which match; the recent
// list at 1,000,000 rows, and one insert in its own transaction. Prints the
// ratio ours / raw for each pair at the end.
//
// The databases are built once, by this program, under the build folder
// (bench-cache/) and reused by later runs; delete the folder to rebuild.

#include "VantorelShared/store/CaptureQueries.h"
#include "VantorelShared/store/CaptureRow.h"
#include "VantorelShared/store/DatabaseManager.h"
#include "VantorelShared/store/StoredDate.h"
#include "VantorelShared/store/sqlite/SqliteConnection.h"
#include "VantorelShared/store/sqlite/TransactionGuard.h"
#include "bench/BenchStore.h"
#include "bench/OcrTextGenerator.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <limits>
#include <malloc.h>
#include <map>
#include <memory>
#include <sqlite3.h>
#include <sstream>
#include <stdexcept>

namespace {

using namespace vantorel;
namespace fs = std::filesystem;
using bench::benchCapture;
using bench::cacheFolder;
using bench::largeRows;
using bench::smallRows;

fs::path database(std::int64_t rows) {
    return bench::benchDatabase(rows);
}

struct Connection {
    sqlite3* handle = nullptr;
    explicit Connection(const fs::path& path, int flags = SQLITE_OPEN_READWRITE) {
        if (sqlite3_open_v2(path.c_str(), &handle, flags, nullptr) != SQLITE_OK)
            throw std::runtime_error("cannot open " + path.string());
        sqlite3_busy_timeout(handle, 10'000);
    }
    ~Connection() { sqlite3_close_v2(handle); }
    void exec(const char* sql) const {
        char* message = nullptr;
        if (sqlite3_exec(handle, sql, nullptr, nullptr, &message) != SQLITE_OK) {
            std::string text = message ? message : "?";
            sqlite3_free(message);
            throw std::runtime_error(text + " in " + sql);
        }
    }
};

struct Statement {
    sqlite3_stmt* handle = nullptr;
    Statement(const Connection& connection, std::string_view sql) {
        if (sqlite3_prepare_v2(connection.handle, sql.data(), static_cast<int>(sql.size()), &handle,
                               nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(connection.handle));
    }
    ~Statement() { sqlite3_finalize(handle); }
};

// Steps a statement of the store through the C API, reading every column of
// every row as the store does, but keeping nothing.
std::size_t rawRows(sqlite3_stmt* statement) {
    std::size_t bytes = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        const int columns = sqlite3_column_count(statement);
        for (int column = 0; column < columns; ++column) {
            if (sqlite3_column_type(statement, column) == SQLITE_TEXT) {
                const auto* text = sqlite3_column_text(statement, column);
                bytes +=
                    static_cast<std::size_t>(sqlite3_column_bytes(statement, column)) + (text ? text[0] : 0);
            } else {
                bytes += static_cast<std::size_t>(sqlite3_column_int64(statement, column));
            }
        }
    }
    sqlite3_reset(statement);
    return bytes;
}

// Steps a statement and copies its texts into strings: the least memory work
// any search that hands its rows to the caller has to do.
std::vector<std::string> rawCopies(sqlite3_stmt* statement, std::size_t expected) {
    std::vector<std::string> texts;
    texts.reserve(expected * 2);
    while (sqlite3_step(statement) == SQLITE_ROW) {
        const int columns = sqlite3_column_count(statement);
        for (int column = 0; column < columns; ++column)
            if (sqlite3_column_type(statement, column) == SQLITE_TEXT && column != 1) // not capturedAt
                texts.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, column)),
                                   static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
    }
    sqlite3_reset(statement);
    return texts;
}

// The same in a deferred transaction.
std::size_t rawQuery(const Connection& connection, sqlite3_stmt* statement) {
    connection.exec("BEGIN DEFERRED TRANSACTION");
    const auto bytes = rawRows(statement);
    connection.exec("COMMIT TRANSACTION");
    return bytes;
}

std::int64_t rawInteger(sqlite3_stmt* statement) {
    const std::int64_t value = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : 0;
    sqlite3_reset(statement);
    return value;
}

std::size_t heapInUse() {
    return mallinfo2().uordblks;
}

void searchOurs(benchmark::State& state, std::int64_t rows, std::string word) {
    DatabaseManager manager(database(rows).string());
    manager.search(word); // warms the page cache and the reader connection
    const auto before = heapInUse();
    const auto result = manager.search(word);
    const auto resultBytes = static_cast<double>(heapInUse() - before);
    state.counters["rows"] = static_cast<double>(result.size());
    state.counters["resultMB"] = resultBytes / 1e6;
    for (auto _ : state)
        benchmark::DoNotOptimize(manager.search(word).data());
}

// The statements of the store's search, run through the C API.
void searchRaw(benchmark::State& state, std::int64_t rows, std::string word, bool copy) {
    const Connection connection(database(rows), SQLITE_OPEN_READONLY);
    const Statement count(connection, CaptureQueries::matchCount);
    const Statement span(connection, CaptureQueries::rowIDSpan);
    const Statement few(connection, CaptureQueries::searchFew);
    const Statement many(connection, CaptureQueries::searchMany);
    const auto match = DatabaseManager::sanitizeFTSQuery(word).value();
    for (auto* statement : {count.handle, few.handle, many.handle})
        sqlite3_bind_text(statement, 1, match.c_str(), -1, SQLITE_STATIC);
    const auto search = [&] {
        connection.exec("BEGIN DEFERRED TRANSACTION");
        const auto matches = rawInteger(count.handle);
        std::size_t bytes = 0;
        if (matches > 0) {
            const bool useMany = matches * CaptureQueries::manyMatchesPerRow >= rawInteger(span.handle);
            auto* statement = useMany ? many.handle : few.handle;
            bytes =
                copy ? rawCopies(statement, static_cast<std::size_t>(matches)).size() : rawRows(statement);
        }
        connection.exec("COMMIT TRANSACTION");
        return bytes;
    };
    search();
    for (auto _ : state)
        benchmark::DoNotOptimize(search());
}

// Only the join that sorts every matching row, whatever their number: the
// form a search takes without the capturedAt index.
void searchSortingJoin(benchmark::State& state, std::int64_t rows, std::string word) {
    const Connection connection(database(rows), SQLITE_OPEN_READONLY);
    const Statement statement(connection, CaptureQueries::searchFew);
    const auto match = DatabaseManager::sanitizeFTSQuery(word).value();
    sqlite3_bind_text(statement.handle, 1, match.c_str(), -1, SQLITE_STATIC);
    rawQuery(connection, statement.handle);
    for (auto _ : state)
        benchmark::DoNotOptimize(rawQuery(connection, statement.handle));
}

// A query of the kinds a user types, on the large store.
struct QueryKind {
    const char* kind;
    std::string text;
};

std::vector<QueryKind> queryKinds() {
    bench::OcrTextGenerator generator(7);
    return {{"broad", bench::OcrTextGenerator::broadPiece},
            {"selective", bench::OcrTextGenerator::selectiveWord},
            {"broadJapanese", bench::OcrTextGenerator::broadJapanese},
            {"selectiveJapanese", bench::OcrTextGenerator::selectiveJapanese},
            {"severalWords", bench::OcrTextGenerator::severalWords},
            {"paste100", generator.paragraph(100)}};
}

constexpr std::int64_t pageRows = 100;

// The first `words` words of three characters or more of a stored row's
// text, as a user pastes a passage copied from a screen: unlike a paragraph
// of the generator's, it matches (a shorter word would make the search
// find nothing without asking the index).
std::string pasteFromStore(std::int64_t rows, std::size_t words) {
    const Connection connection(database(rows), SQLITE_OPEN_READONLY);
    const Statement statement(
        connection, "SELECT ocrText FROM captures WHERE id = (SELECT max(id) FROM captures) - 1000");
    if (sqlite3_step(statement.handle) != SQLITE_ROW)
        throw std::runtime_error("no row to paste from");
    std::istringstream text(reinterpret_cast<const char*>(sqlite3_column_text(statement.handle, 0)));
    std::string paste;
    std::size_t taken = 0;
    // Nor a word with a character the search drops ("re-run" is searched
    // as "rerun").
    const auto searchedAsIs = [](const std::string& word) {
        return word.size() >= 3 && word.find_first_of("\"*()+^-:{}!") == std::string::npos;
    };
    for (std::string word; taken < words && text >> word;)
        if (searchedAsIs(word))
            paste += (taken++ > 0 ? " " : "") + word;
    return paste;
}

// The store's first page of a search.
void firstPageOurs(benchmark::State& state, std::int64_t rows, std::string query) {
    DatabaseManager manager(database(rows).string());
    manager.searchPage(query, std::nullopt, pageRows);
    std::size_t found = 0;
    for (auto _ : state)
        found = manager.searchPage(query, std::nullopt, pageRows).captures.size();
    state.counters["rows"] = static_cast<double>(found);
}

// The plans the first page used to pick between by counting every match,
// through the C API: the reference the page is measured against.
constexpr std::string_view formerFewPage =
    "SELECT \"captures\".* FROM \"captures_fts\" CROSS JOIN \"captures\" "
    "ON \"captures\".\"id\" = \"captures_fts\".\"rowid\" "
    "WHERE \"captures_fts\" MATCH ?1 ORDER BY \"captures\".\"capturedAt\" DESC, \"captures\".\"id\" DESC "
    "LIMIT ?2";
constexpr std::string_view formerManyPage =
    "SELECT * FROM \"captures\" INDEXED BY \"captures_on_capturedAt\" "
    "WHERE \"id\" IN (SELECT \"rowid\" FROM \"captures_fts\" WHERE \"captures_fts\" MATCH ?1) "
    "ORDER BY \"capturedAt\" DESC, \"id\" DESC LIMIT ?2";

// `page` rows (-1 for all) as the store chose before: the count, then the
// sorting join or the index walk over the full list of matches, all phrases
// in one full-text query.
void formerSearch(benchmark::State& state, std::int64_t rows, std::string query, std::int64_t page) {
    const Connection connection(database(rows), SQLITE_OPEN_READONLY);
    const Statement count(connection, CaptureQueries::matchCount);
    const Statement span(connection, CaptureQueries::rowIDSpan);
    const Statement few(connection, formerFewPage);
    const Statement many(connection, formerManyPage);
    const auto match = DatabaseManager::sanitizeFTSQuery(query).value();
    for (auto* statement : {count.handle, few.handle, many.handle})
        sqlite3_bind_text(statement, 1, match.c_str(), -1, SQLITE_STATIC);
    for (auto* statement : {few.handle, many.handle})
        sqlite3_bind_int64(statement, 2, page);
    const auto search = [&] {
        connection.exec("BEGIN DEFERRED TRANSACTION");
        const auto matches = rawInteger(count.handle);
        std::size_t bytes = 0;
        if (matches > 0)
            bytes =
                rawRows(matches * CaptureQueries::manyMatchesPerRow >= rawInteger(span.handle) ? many.handle
                                                                                               : few.handle);
        connection.exec("COMMIT TRANSACTION");
        return bytes;
    };
    search();
    for (auto _ : state)
        benchmark::DoNotOptimize(search());
}

// The full-text index alone: the first 100 matching ids, in id order.
void indexAlone(benchmark::State& state, std::int64_t rows, std::string query) {
    const Connection connection(database(rows), SQLITE_OPEN_READONLY);
    const Statement statement(connection, std::string(CaptureQueries::matchesNewestFirst) + " LIMIT 100");
    const auto match = DatabaseManager::sanitizeFTSQuery(query).value();
    sqlite3_bind_text(statement.handle, 1, match.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_int64(statement.handle, 2, std::numeric_limits<std::int64_t>::max());
    for (auto _ : state) {
        std::int64_t sum = 0;
        while (sqlite3_step(statement.handle) == SQLITE_ROW)
            sum += sqlite3_column_int64(statement.handle, 0);
        sqlite3_reset(statement.handle);
        benchmark::DoNotOptimize(sum);
    }
}

// The whole search of a query through the store.
void fullSearchOurs(benchmark::State& state, std::int64_t rows, std::string query) {
    DatabaseManager manager(database(rows).string());
    std::size_t found = manager.search(query).size();
    for (auto _ : state)
        found = manager.search(query).size();
    state.counters["rows"] = static_cast<double>(found);
}

void recentOurs(benchmark::State& state, std::int64_t rows) {
    DatabaseManager manager(database(rows).string());
    manager.fetchRecent(50);
    for (auto _ : state)
        benchmark::DoNotOptimize(manager.fetchRecent(50).data());
}

void recentRaw(benchmark::State& state, std::int64_t rows) {
    const Connection connection(database(rows), SQLITE_OPEN_READONLY);
    const Statement statement(connection, CaptureQueries::recent);
    sqlite3_bind_int64(statement.handle, 1, 50);
    rawQuery(connection, statement.handle);
    for (auto _ : state)
        benchmark::DoNotOptimize(rawQuery(connection, statement.handle));
}

// The recent list as it was before the capturedAt index: a sort of the
// whole table (one iteration is enough to see it).
void recentWithoutIndex(benchmark::State& state, std::int64_t rows) {
    const Connection connection(database(rows), SQLITE_OPEN_READONLY);
    const Statement statement(connection,
                              "SELECT * FROM \"captures\" NOT INDEXED ORDER BY \"capturedAt\" DESC LIMIT ?");
    sqlite3_bind_int64(statement.handle, 1, 50);
    for (auto _ : state)
        benchmark::DoNotOptimize(rawQuery(connection, statement.handle));
}

// A fresh store file for the insert benchmarks, removed afterwards.
struct ScratchStore {
    fs::path path;
    explicit ScratchStore(const char* name) : path(cacheFolder() / name) {
        fs::create_directories(cacheFolder());
        remove();
        DatabaseManager schema(path.string());
    }
    ~ScratchStore() { remove(); }
    void remove() const {
        for (const char* suffix : {"", "-wal", "-shm"})
            fs::remove(path.string() + suffix);
    }
};

std::vector<std::string> insertTexts() {
    bench::OcrTextGenerator generator;
    std::vector<std::string> texts;
    for (int i = 0; i < 1000; ++i)
        texts.push_back(generator.next());
    return texts;
}

void insertOurs(benchmark::State& state) {
    const ScratchStore scratch("insert-ours.sqlite");
    const auto texts = insertTexts();
    DatabaseManager manager(scratch.path.string());
    std::int64_t index = 0;
    for (auto _ : state) {
        Capture capture = benchCapture(index, texts[static_cast<std::size_t>(index) % texts.size()]);
        manager.insert(capture);
        ++index;
    }
}

void insertRaw(benchmark::State& state) {
    const ScratchStore scratch("insert-raw.sqlite");
    const auto texts = insertTexts();
    const Connection connection(scratch.path);
    connection.exec("PRAGMA synchronous = NORMAL");
    const Statement insert(connection, CaptureRow::insertStatement);
    std::int64_t index = 0;
    for (auto _ : state) {
        const Capture capture = benchCapture(index, texts[static_cast<std::size_t>(index) % texts.size()]);
        const auto capturedAt = formatStoredDate(capture.capturedAt).value();
        connection.exec("BEGIN IMMEDIATE TRANSACTION");
        sqlite3_bind_null(insert.handle, 1);
        sqlite3_bind_text(insert.handle, 2, capturedAt.data(), static_cast<int>(capturedAt.size()),
                          SQLITE_STATIC);
        sqlite3_bind_int64(insert.handle, 3, capture.displayID);
        sqlite3_bind_text(insert.handle, 4, capture.imagePath.data(),
                          static_cast<int>(capture.imagePath.size()), SQLITE_STATIC);
        for (int parameter : {5, 6, 8})
            sqlite3_bind_null(insert.handle, parameter);
        sqlite3_bind_text(insert.handle, 7, capture.ocrText->data(),
                          static_cast<int>(capture.ocrText->size()), SQLITE_STATIC);
        sqlite3_bind_int64(insert.handle, 9, 0);
        if (sqlite3_step(insert.handle) != SQLITE_DONE)
            state.SkipWithError(sqlite3_errmsg(connection.handle));
        sqlite3_reset(insert.handle);
        connection.exec("COMMIT TRANSACTION");
        benchmark::DoNotOptimize(sqlite3_last_insert_rowid(connection.handle));
        ++index;
    }
}

// The first page and the whole search of a pasted text, beside the former
// single full-text query when `former` (beyond about 100 words it takes
// minutes).
void registerPaste(const std::string& name, std::int64_t rows, const std::string& paste, bool former) {
    benchmark::RegisterBenchmark((name + "/firstPage/ours").c_str(), firstPageOurs, rows, paste)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark((name + "/search/ours").c_str(), fullSearchOurs, rows, paste)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    if (former)
        benchmark::RegisterBenchmark((name + "/search/former").c_str(), formerSearch, rows, paste,
                                     std::int64_t{-1})
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(1);
}

// Prints the console report, then ours / raw for every pair of names that
// differ only in their last part, from the fastest repetition of each.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.iterations == 0)
                continue;
            const double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
            auto& best = m_best[run.run_name.function_name];
            if (best == 0 || seconds < best)
                best = seconds;
        }
    }

    void printRatios() const {
        std::printf("\n%-40s %12s %12s %8s\n", "pair", "ours", "other", "ratio");
        for (const auto& [name, seconds] : m_best) {
            const auto cut = name.rfind("/ours");
            if (cut == std::string::npos || cut + 5 != name.size())
                continue;
            for (const char* other : {"/raw", "/rawCopy"}) {
                const auto raw = m_best.find(name.substr(0, cut) + other);
                if (raw == m_best.end())
                    continue;
                std::printf("%-40s %10.3fms %10.3fms %8.3f\n", (name.substr(0, cut) + " vs " + other).c_str(),
                            seconds * 1e3, raw->second * 1e3, seconds / raw->second);
            }
        }
    }

private:
    std::map<std::string, double> m_best;
};

} // namespace

int main(int argc, char** argv) {
    using benchmark::RegisterBenchmark;
    struct Search {
        const char* kind;
        std::string word;
    };
    const std::vector<Search> searches = {{"selective", bench::OcrTextGenerator::selectiveWord},
                                          {"broad", bench::OcrTextGenerator::broadPiece}};
    for (const std::int64_t rows : {smallRows, largeRows})
        for (const auto& search : searches) {
            const std::string name = "search/" + std::to_string(rows) + "/" + search.kind;
            const bool slow = rows == largeRows && std::string(search.kind) == "broad";
            for (auto* benchmark :
                 {RegisterBenchmark((name + "/ours").c_str(), searchOurs, rows, search.word),
                  RegisterBenchmark((name + "/raw").c_str(), searchRaw, rows, search.word, false),
                  RegisterBenchmark((name + "/rawCopy").c_str(), searchRaw, rows, search.word, true),
                  RegisterBenchmark((name + "/sortingJoin").c_str(), searchSortingJoin, rows, search.word)}) {
                benchmark->Unit(benchmark::kMillisecond)->UseRealTime();
                if (slow)
                    benchmark->Iterations(3);
            }
        }
    // The first page of each kind of query, beside the former plans and the
    // full-text index alone; the whole search beside the former one.
    for (const auto& query : queryKinds()) {
        const std::string name = std::string("/") + std::to_string(largeRows) + "/" + query.kind;
        for (auto* benchmark :
             {RegisterBenchmark(("firstPage" + name + "/ours").c_str(), firstPageOurs, largeRows, query.text),
              RegisterBenchmark(("firstPage" + name + "/former").c_str(), formerSearch, largeRows, query.text,
                                pageRows),
              RegisterBenchmark(("firstPage" + name + "/indexAlone").c_str(), indexAlone, largeRows,
                                query.text),
              RegisterBenchmark(("fullSearch" + name + "/ours").c_str(), fullSearchOurs, largeRows,
                                query.text),
              RegisterBenchmark(("fullSearch" + name + "/former").c_str(), formerSearch, largeRows,
                                query.text, std::int64_t{-1})})
            benchmark->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
    }
    // A pasted paragraph of n words, which matches nothing, on both stores;
    // a passage of a stored row, which matches that row and the captures of
    // the same screen.
    for (const std::int64_t rows : {smallRows, largeRows})
        for (const std::size_t words : {10, 30, 100, 300, 1000})
            registerPaste("paste/" + std::to_string(rows) + "/" + std::to_string(words), rows,
                          bench::OcrTextGenerator(11).paragraph(words), words <= 100);
    for (const std::size_t words : {30, 100})
        registerPaste("pasteFromRow/" + std::to_string(largeRows) + "/" + std::to_string(words), largeRows,
                      pasteFromStore(largeRows, words), true);
    RegisterBenchmark("recent50/1000000/ours", recentOurs, largeRows)->Unit(benchmark::kMicrosecond);
    RegisterBenchmark("recent50/1000000/raw", recentRaw, largeRows)->Unit(benchmark::kMicrosecond);
    RegisterBenchmark("recent50/1000000/withoutIndex", recentWithoutIndex, largeRows)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    // A fixed count, so that both files see the same index merges.
    RegisterBenchmark("insert/ours", insertOurs)->Unit(benchmark::kMicrosecond)->Iterations(1000);
    RegisterBenchmark("insert/raw", insertRaw)->Unit(benchmark::kMicrosecond)->Iterations(1000);

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
