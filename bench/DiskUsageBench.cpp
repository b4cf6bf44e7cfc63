// The Storage tab's disk figure over a year of captures: the walk over a
// data folder of 100,000 image files, and how long the GUI thread is held
// while the tab opens and the walk runs on its worker thread.

#include "Vantorel/gui/settings/StorageTab.h"
#include "Vantorel/qt/ImportJob.h"
#include "VantorelShared/settings/AppSettings.h"
#include "VantorelShared/settings/PreferencesStore.h"
#include "VantorelShared/store/DatabaseManager.h"
#include "tests/support/MemoryCredentialStore.h"
#include "tests/support/TemporaryDirectory.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

namespace {

using namespace vantorel;
namespace fs = std::filesystem;

constexpr int imageCount = 100000;

// A data folder laid out as the service writes it: a store file and one
// small JPEG-sized file per capture, 300 per day folder.
class YearOfCaptures {
public:
    YearOfCaptures() {
        std::ofstream(m_root / "data" / "captures.sqlite") << std::string(4096, 'x');
        for (int i = 0; i < imageCount; ++i) {
            const fs::path day = m_root / "data" / "captures" / "2026" / std::to_string(1 + i / 9000 % 12) /
                                 std::to_string(1 + i / 300 % 30);
            if (i % 300 == 0)
                fs::create_directories(day);
            std::ofstream(day / (std::to_string(1700000000 + i) + "_1.jpg")) << std::string(64, 'j');
        }
    }
    fs::path folder() const { return m_root / "data"; }

private:
    test::TemporaryDirectory m_root;
};

YearOfCaptures& captures() {
    static YearOfCaptures year;
    return year;
}

void walkOverAYearOfCaptures(benchmark::State& state) {
    DatabaseManager db(std::nullopt);
    std::int64_t bytes = 0;
    for (auto _ : state)
        bytes = db.totalDiskSize(captures().folder());
    state.counters["files"] = imageCount;
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(walkOverAYearOfCaptures)->Unit(benchmark::kMillisecond);

// Opens the tab and runs the event loop until the figure arrives, timing
// every turn of the loop: the longest gap is the longest the window did not
// respond.
void storageTabOpensWithoutStalling(benchmark::State& state) {
    test::TemporaryDirectory suite;
    AppSettings settings(std::make_shared<PreferencesStore>(suite / "suite"),
                         std::make_shared<test::MemoryCredentialStore>());
    auto db = std::make_shared<DatabaseManager>(std::nullopt);
    ImportJob job(db, [] {});
    captures();
    double longestStall = 0;
    double toFigure = 0;
    for (auto _ : state) {
        StorageTab tab(settings, *db, captures().folder(), job);
        QElapsedTimer sinceLastTurn;
        QElapsedTimer sinceOpen;
        QTimer ticker;
        double stall = 0;
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            stall = std::max(stall, sinceLastTurn.nsecsElapsed() / 1e6);
            sinceLastTurn.restart();
        });
        bool arrived = false;
        sinceOpen.start();
        sinceLastTurn.start();
        ticker.start();
        tab.show(); // the walk starts here
        stall = std::max(stall, sinceLastTurn.nsecsElapsed() / 1e6);
        sinceLastTurn.restart();
        while (!arrived) {
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
            arrived = tab.diskUsageBytes() > 0;
        }
        toFigure = sinceOpen.nsecsElapsed() / 1e6;
        longestStall = std::max(longestStall, stall);
    }
    state.counters["longest_gui_stall_ms"] = longestStall;
    state.counters["figure_after_ms"] = toFigure;
}
BENCHMARK(storageTabOpensWithoutStalling)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
