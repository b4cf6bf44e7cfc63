// The tray app's panel on the benchmarks' large store (the rows point at a
// small pool of real 1920x1080 JPEGs written at the default quality), on
// Qt's offscreen platform: a keystroke to the first screenful of rows
// painted for a broad and a selective query, the panel shown to its recent
// rows painted with their thumbnails, and the resident memory after 100
// broad searches; beside them the raw SQLite cost of the first page and of
// the whole unpaged search, measured in the same run.
//
// VANTOREL_PANEL_BENCH_ROWS picks the store (100000 or 1000000, the default).

#include "Vantorel/app/AppState.h"
#include "Vantorel/gui/panel/CaptureListModel.h"
#include "Vantorel/gui/panel/MenuBarPanel.h"
#include "VantorelShared/capture/JpegImageEncoder.h"
#include "VantorelShared/settings/AppSettings.h"
#include "VantorelShared/settings/PreferencesStore.h"
#include "VantorelShared/settings/StandardPaths.h"
#include "VantorelShared/store/CaptureQueries.h"
#include "VantorelShared/store/DatabaseManager.h"
#include "bench/BenchStore.h"
#include "bench/OcrTextGenerator.h"
#include "tests/support/NoCredentials.h"
#include "tests/support/TextImageRenderer.h"

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <fstream>
#include <malloc.h>
#include <sqlite3.h>
#include <unistd.h>

namespace {

using namespace vantorel;
namespace fs = std::filesystem;

constexpr int poolSize = 8;

std::int64_t benchRows() {
    const char* rows = std::getenv("VANTOREL_PANEL_BENCH_ROWS");
    return rows ? std::atoll(rows) : bench::largeRows;
}

fs::path benchHome() {
    return bench::cacheFolder() / "panel-home";
}

fs::path poolImage(int index) {
    return benchHome() / "pool" / ("screen-" + std::to_string(index) + ".jpg");
}

// Real screen-like JPEGs at the default compression (none: quality 1.0).
void writePool() {
    fs::create_directories(benchHome() / "pool");
    JpegImageEncoder encoder;
    for (int i = 0; i < poolSize; ++i) {
        if (fs::exists(poolImage(i)))
            continue;
        test::Scene scene;
        scene.width = 1920;
        scene.height = 1080;
        scene.rects.push_back({0, 0, 1920, 40, {40, 40, 48}});
        scene.rects.push_back({200 + i * 40, 120, 1200, 800, {250, 250, 250}});
        for (int line = 0; line < 30; ++line)
            scene.texts.push_back({240 + i * 40,
                                   140 + line * 25,
                                   "Line " + std::to_string(line) + " of screen " + std::to_string(i) +
                                       ": the quick brown fox jumps over the lazy dog",
                                   "DejaVu Sans 16px",
                                   {}});
        const auto bytes = encoder.encodeJPEG(test::renderScene(scene), jpegQuality(CompressionLevel::none));
        std::ofstream(poolImage(i), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
}

// The stored paths of the rows a run paints point at the pool.
void linkImages(const std::vector<Capture>& rows) {
    for (const auto& row : rows) {
        const auto file = dataFolder() / row.imagePath;
        if (fs::exists(fs::symlink_status(file)))
            continue;
        fs::create_directories(file.parent_path());
        fs::create_symlink(poolImage(static_cast<int>(*row.id % poolSize)), file);
    }
}

std::unique_ptr<AppState> makeState() {
    AppState::Dependencies d;
    d.makeSettings = [] {
        return std::make_unique<AppSettings>(std::make_shared<PreferencesStore>(benchHome() / "suite"),
                                             std::make_shared<test::NoCredentials>());
    };
    d.dataFolder = dataFolder();
    d.openStore = [](const std::optional<std::string>&) -> std::unique_ptr<DatabaseManaging> {
        return std::make_unique<DatabaseManager>(bench::benchDatabase(benchRows()).string());
    };
    d.screenPermission = [] { return true; };
    return std::make_unique<AppState>(std::move(d));
}

std::size_t heapInUse() {
    return mallinfo2().uordblks;
}

double residentMB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / 1e6;
}

void paintList(QListView* list) {
    QCoreApplication::processEvents();
    benchmark::DoNotOptimize(list->viewport()->grab());
}

struct Panel {
    std::unique_ptr<AppState> state = makeState();
    std::unique_ptr<MenuBarPanel> panel = std::make_unique<MenuBarPanel>(*state);
    QLineEdit* field = panel->findChild<QLineEdit*>("searchField");
    QListView* list = panel->findChild<QListView*>("captureList");

    // Paints what the list shows now, as the next frame would: the view
    // lays its rows out on the event loop first.
    void paint() const { paintList(list); }
};

void keystroke(benchmark::State& state, std::string query) {
    Panel panel;
    panel.panel->show();
    linkImages(panel.state->db().searchPage(query, std::nullopt, AppState::searchPageSize).captures);
    std::size_t resultBytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        panel.field->clear();
        panel.paint();
        const auto before = heapInUse();
        state.ResumeTiming();
        panel.field->setText(QString::fromStdString(query)); // one edit: one search
        panel.paint();
        state.PauseTiming();
        resultBytes = heapInUse() - before;
        state.ResumeTiming();
    }
    state.counters["rowsRead"] = static_cast<double>(panel.panel->model().rowCount());
    state.counters["resultKB"] = static_cast<double>(resultBytes) / 1e3;
}

// The panel shown to its recent rows painted with their thumbnails: the
// visible screenful, or (`everyRow`) all 50, scrolled through a screenful at
// a time. `firstShowing`: a new panel each time, so no thumbnail was made
// before; otherwise the app's one panel shown again, its thumbnails kept.
void panelShown(benchmark::State& state, bool everyRow, bool firstShowing) {
    {
        const auto recent = makeState();
        linkImages(recent->recentCaptures());
    }
    std::unique_ptr<AppState> appState = makeState();
    auto kept = std::make_unique<MenuBarPanel>(*appState);
    int painted = 0;
    const auto showAndPaint = [&](MenuBarPanel& panel) {
        auto* list = panel.findChild<QListView*>("captureList");
        panel.show();
        painted = 0;
        for (;;) {
            paintList(list);
            for (int row = 0; row < panel.model().rowCount(); ++row)
                painted +=
                    list->viewport()->rect().intersects(list->visualRect(panel.model().index(row))) ? 1 : 0;
            QScrollBar* bar = list->verticalScrollBar();
            if (!everyRow || bar->value() == bar->maximum())
                break;
            bar->setValue(bar->value() + list->viewport()->height());
        }
    };
    if (!firstShowing) {
        // The app's panel has been shown before.
        showAndPaint(*kept);
        kept->hide();
    }
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<MenuBarPanel> fresh;
        if (firstShowing)
            fresh = std::make_unique<MenuBarPanel>(*appState);
        MenuBarPanel& panel = firstShowing ? *fresh : *kept;
        auto* list = panel.findChild<QListView*>("captureList");
        list->verticalScrollBar()->setValue(0);
        state.ResumeTiming();
        showAndPaint(panel);
        state.PauseTiming();
        panel.hide();
        fresh.reset();
        state.ResumeTiming();
    }
    state.counters["rowsListed"] = static_cast<double>(appState->recentCaptures().size());
    state.counters["rowsPainted"] = painted;
}

void residentAfterBroadSearches(benchmark::State& state) {
    Panel panel;
    panel.panel->show();
    const std::string query = bench::OcrTextGenerator::broadPiece;
    double first = 0, last = 0, highest = 0;
    for (auto _ : state) {
        for (int i = 0; i < 100; ++i) {
            panel.field->clear();
            panel.field->setText(QString::fromStdString(query));
            panel.paint();
            const double now = residentMB();
            if (i == 0)
                first = now;
            last = now;
            highest = std::max(highest, now);
        }
    }
    state.counters["rssAfter1MB"] = first;
    state.counters["rssAfter100MB"] = last;
    state.counters["rssHighestMB"] = highest;
}

// The first page through the C API with the plans the store used to pick
// between by counting every match first.
constexpr std::string_view formerFewPage =
    "SELECT \"captures\".* FROM \"captures_fts\" CROSS JOIN \"captures\" "
    "ON \"captures\".\"id\" = \"captures_fts\".\"rowid\" "
    "WHERE \"captures_fts\" MATCH ?1 AND (?2 = '' OR \"captures\".\"capturedAt\" < ?2 OR "
    "(\"captures\".\"capturedAt\" = ?2 AND \"captures\".\"id\" < ?3)) "
    "ORDER BY \"captures\".\"capturedAt\" DESC, \"captures\".\"id\" DESC LIMIT ?4";
constexpr std::string_view formerManyFirstPage =
    "SELECT * FROM \"captures\" INDEXED BY \"captures_on_capturedAt\" "
    "WHERE \"id\" IN (SELECT \"rowid\" FROM \"captures_fts\" WHERE \"captures_fts\" MATCH ?1) "
    "ORDER BY \"capturedAt\" DESC, \"id\" DESC LIMIT ?4";

void rawFirstPage(benchmark::State& state, std::string query) {
    sqlite3* connection = nullptr;
    sqlite3_open_v2(bench::benchDatabase(benchRows()).c_str(), &connection, SQLITE_OPEN_READONLY, nullptr);
    const auto match = DatabaseManager::sanitizeFTSQuery(query).value();
    const auto prepare = [&](std::string_view sql) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(connection, sql.data(), static_cast<int>(sql.size()), &statement, nullptr);
        sqlite3_bind_text(statement, 1, match.c_str(), -1, SQLITE_STATIC);
        return statement;
    };
    sqlite3_stmt* count = prepare(CaptureQueries::matchCount);
    sqlite3_stmt* span = prepare(CaptureQueries::rowIDSpan);
    sqlite3_stmt* few = prepare(formerFewPage);
    sqlite3_stmt* many = prepare(formerManyFirstPage);
    for (auto* statement : {few, many}) {
        sqlite3_bind_text(statement, 2, "", -1, SQLITE_STATIC);
        sqlite3_bind_int64(statement, 3, 0);
        sqlite3_bind_int64(statement, 4, AppState::searchPageSize);
    }
    const auto integer = [](sqlite3_stmt* statement) {
        const auto value = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : 0;
        sqlite3_reset(statement);
        return value;
    };
    for (auto _ : state) {
        sqlite3_exec(connection, "BEGIN", nullptr, nullptr, nullptr);
        const auto matches = integer(count);
        auto* page = matches * CaptureQueries::manyMatchesPerRow >= integer(span) ? many : few;
        std::size_t bytes = 0;
        while (sqlite3_step(page) == SQLITE_ROW)
            bytes += static_cast<std::size_t>(sqlite3_column_bytes(page, 6));
        sqlite3_reset(page);
        sqlite3_exec(connection, "COMMIT", nullptr, nullptr, nullptr);
        benchmark::DoNotOptimize(bytes);
    }
    for (auto* statement : {count, span, few, many})
        sqlite3_finalize(statement);
    sqlite3_close_v2(connection);
}

// Today's whole search, for comparison: what each keystroke cost before paging.
void unpagedSearch(benchmark::State& state, std::string query) {
    DatabaseManager store(bench::benchDatabase(benchRows()).string());
    std::size_t rows = 0;
    for (auto _ : state)
        rows = store.search(query).size();
    state.counters["rows"] = static_cast<double>(rows);
}

} // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The offscreen platform's notes (it cannot raise windows) are no result.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    ::setenv("XDG_DATA_HOME", (benchHome() / "share").c_str(), 1);
    writePool();
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    const std::string rows = std::to_string(benchRows());
    using benchmark::RegisterBenchmark;
    for (const auto& [kind, query] :
         {std::pair<std::string, std::string>{"broad", bench::OcrTextGenerator::broadPiece},
          {"selective", bench::OcrTextGenerator::selectiveWord}}) {
        RegisterBenchmark(("keystroke/" + rows + "/" + kind).c_str(), keystroke, query)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        RegisterBenchmark(("rawFirstPage/" + rows + "/" + kind).c_str(), rawFirstPage, query)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        RegisterBenchmark(("unpagedSearch/" + rows + "/" + kind).c_str(), unpagedSearch, query)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(3);
    }
    for (const bool first : {true, false})
        for (const bool everyRow : {false, true})
            RegisterBenchmark(("panelShown/" + rows + (first ? "/firstShowing" : "/shownAgain") +
                               (everyRow ? "/all50Rows" : "/firstScreenful"))
                                  .c_str(),
                              panelShown, everyRow, first)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
    RegisterBenchmark(("rss/" + rows + "/100broadSearches").c_str(), residentAfterBroadSearches)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
