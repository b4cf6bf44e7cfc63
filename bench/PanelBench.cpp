// The tray app's panel on the benchmarks' large store (the rows point at a
// small pool of real 1920x1080 JPEGs written at the default quality), on
// Qt's offscreen platform: a keystroke (a real key event, the query typed
// one key at a time) to the first screenful of rows painted, for broad and
// selective queries in English and Japanese, beside a keystroke that changes
// nothing; the panel shown to its recent rows painted, and to their
// thumbnails painted, beside a minimal panel of a field and eight text rows;
// the resident memory over 450 varied searches; and the raw SQLite cost of
// the first page and of the whole unpaged search, measured in the same run.
//
// VANTOREL_PANEL_BENCH_ROWS picks the store (100000 or 1000000, the default).

#include "Vantorel/gui/panel/CaptureListModel.h"
#include "Vantorel/gui/panel/MenuBarPanel.h"
#include "Vantorel/gui/panel/Thumbnails.h"
#include "Vantorel/state/AppState.h"
#include "VantorelShared/capture/JpegImageEncoder.h"
#include "VantorelShared/settings/AppSettings.h"
#include "VantorelShared/settings/PreferencesStore.h"
#include "VantorelShared/store/CaptureQueries.h"
#include "VantorelShared/store/DatabaseManager.h"
#include "VantorelShared/system/StandardPaths.h"
#include "bench/BenchStore.h"
#include "bench/OcrTextGenerator.h"
#include "tests/support/NoCredentials.h"
#include "tests/support/TextImageRenderer.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QScrollBar>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <fstream>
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

// A key pressed and released in the field, as the keyboard delivers it.
void typeKey(QWidget* field, const QString& text, int key = 0) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(field, &press);
    QApplication::sendEvent(field, &release);
}

// Waits for the search the last key started, then paints: the first
// screenful of the newest results, with whatever thumbnails are made by then.
void awaitResultsAndPaint(const Panel& panel) {
    while (panel.state->searching())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    panel.paint();
}

// The last key of `query`, typed after the ones before it: the time from the
// key event to the first screenful painted.
void keystroke(benchmark::State& state, std::string query) {
    Panel panel;
    panel.panel->show();
    linkImages(panel.state->db().searchPage(query, std::nullopt, AppState::searchPageSize).captures);
    const QString typed = QString::fromStdString(query);
    int thumbnailsAtFirstPaint = 0;
    for (auto _ : state) {
        state.PauseTiming();
        panel.field->clear();
        panel.paint();
        // Each key but the last, one at a time, as the user types them.
        for (qsizetype i = 0; i + 1 < typed.size(); ++i) {
            typeKey(panel.field, typed.mid(i, 1));
            awaitResultsAndPaint(panel);
        }
        auto* thumbnails = panel.panel->findChild<Thumbnails*>();
        state.ResumeTiming();
        typeKey(panel.field, typed.right(1));
        awaitResultsAndPaint(panel);
        state.PauseTiming();
        // Rows painted with their thumbnail already: the text did not wait.
        thumbnailsAtFirstPaint = thumbnails->busy() ? 0 : 1;
        state.ResumeTiming();
    }
    state.counters["rowsRead"] = static_cast<double>(panel.panel->model().rowCount());
    state.counters["allThumbnailsReadyAtFirstPaint"] = thumbnailsAtFirstPaint;
}

// A passage pasted into the empty field with the keyboard (Ctrl+V): the time
// from the key event to the first screenful painted.
void pasted(benchmark::State& state, std::string passage) {
    Panel panel;
    panel.panel->show();
    const QString text = QString::fromStdString(passage);
    QGuiApplication::clipboard()->setText(text);
    for (auto _ : state) {
        state.PauseTiming();
        panel.field->clear();
        awaitResultsAndPaint(panel);
        state.ResumeTiming();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_V, Qt::ControlModifier);
        QApplication::sendEvent(panel.field, &press);
        QApplication::sendEvent(panel.field, &release);
        awaitResultsAndPaint(panel);
    }
    if (panel.field->text() != text)
        state.SkipWithError("the paste did not reach the field");
    state.counters["rowsRead"] = static_cast<double>(panel.panel->model().rowCount());
}

// The reference: a key that changes nothing (the cursor already at the end
// of the field), then the same paint.
void noOpKeystroke(benchmark::State& state) {
    Panel panel;
    panel.panel->show();
    typeKey(panel.field, QStringLiteral("c"));
    awaitResultsAndPaint(panel);
    for (auto _ : state) {
        typeKey(panel.field, {}, Qt::Key_End);
        awaitResultsAndPaint(panel);
    }
}

// The panel shown to its recent rows painted with their thumbnails: the
// visible screenful, or (`everyRow`) all 50, scrolled through a screenful at
// a time. `firstShowing`: a new panel each time, so no thumbnail was made
// before; otherwise the app's one panel shown again, its thumbnails kept.
void panelShown(benchmark::State& state, bool everyRow, bool firstShowing, bool withThumbnails) {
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
        auto* thumbnails = panel.findChild<Thumbnails*>();
        for (;;) {
            paintList(list);
            // The thumbnails of the screenful are made on the workers and
            // painted when they are ready.
            while (withThumbnails && thumbnails->busy()) {
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
                if (!thumbnails->busy())
                    paintList(list);
            }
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

// The reference for the panel's showing: a plain window of a field and eight
// rows of text, shown and painted.
void minimalPanelShown(benchmark::State& state) {
    for (auto _ : state) {
        QWidget window;
        window.resize(400, 500);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(new QLineEdit(&window));
        auto* rows = new QListWidget(&window);
        for (int i = 0; i < 8; ++i)
            rows->addItem(QStringLiteral("%1 min ago: a row of recognised text").arg(i));
        layout->addWidget(rows);
        window.show();
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(rows->viewport()->grab());
    }
}

// 450 searches of varied queries, typed key by key, each answered and
// painted: the resident memory after the first, the last and at its highest.
void residentOverVariedSearches(benchmark::State& state) {
    Panel panel;
    panel.panel->show();
    const std::vector<std::string> queries = {
        bench::OcrTextGenerator::broadPiece,    bench::OcrTextGenerator::selectiveWord,
        bench::OcrTextGenerator::broadJapanese, bench::OcrTextGenerator::selectiveJapanese,
        bench::OcrTextGenerator::severalWords,
    };
    double first = 0, last = 0, highest = 0;
    int searches = 0;
    for (auto _ : state) {
        while (searches < 450) {
            const QString query =
                QString::fromStdString(queries[static_cast<std::size_t>(searches) % queries.size()]);
            panel.field->clear();
            for (const QChar c : query) {
                typeKey(panel.field, QString(c));
                ++searches;
            }
            awaitResultsAndPaint(panel);
            const double now = residentMB();
            if (first == 0)
                first = now;
            last = now;
            highest = std::max(highest, now);
        }
    }
    state.counters["searches"] = searches;
    state.counters["rssAfterFirstMB"] = first;
    state.counters["rssAfterLastMB"] = last;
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
    RegisterBenchmark(("keystroke/" + rows + "/noOpReference").c_str(), noOpKeystroke)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    for (const auto& [kind, query] :
         {std::pair<std::string, std::string>{"broad", bench::OcrTextGenerator::broadPiece},
          {"selective", bench::OcrTextGenerator::selectiveWord},
          {"broadJapanese", bench::OcrTextGenerator::broadJapanese},
          {"selectiveJapanese", bench::OcrTextGenerator::selectiveJapanese}}) {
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
    // A paragraph of common words, which matches nothing, and the first
    // words of a stored row, which match it.
    for (const std::size_t words : {30, 100})
        RegisterBenchmark(("paste/" + rows + "/paragraph" + std::to_string(words)).c_str(), pasted,
                          bench::OcrTextGenerator(11).paragraph(words))
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    RegisterBenchmark("panelShown/minimalPanelReference", minimalPanelShown)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    for (const bool first : {true, false})
        for (const bool everyRow : {false, true})
            for (const bool thumbnails : {false, true})
                RegisterBenchmark(("panelShown/" + rows + (first ? "/firstShowing" : "/shownAgain") +
                                   (everyRow ? "/all50Rows" : "/firstScreenful") +
                                   (thumbnails ? "/withThumbnails" : "/text"))
                                      .c_str(),
                                  panelShown, everyRow, first, thumbnails)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime();
    RegisterBenchmark(("rss/" + rows + "/450variedSearches").c_str(), residentOverVariedSearches)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
