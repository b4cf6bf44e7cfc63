// What a settings read costs when nothing changed: the capture loop reads
// several settings at every capture, always from the store. And the longest
// time the settings window's GUI thread stops handling events while the
// keyring is slow to answer, beside the time of one keyring read (what the
// window stalled for at every change when it read the key on its own
// thread).

#include "Vantorel/gui/settings/AITab.h"
#include "Vantorel/gui/settings/IntervalStepper.h"
#include "Vantorel/gui/settings/SettingsWindow.h"
#include "Vantorel/qt/ImportJob.h"
#include "VantorelShared/capture/DisplayList.h"
#include "VantorelShared/settings/AppSettings.h"
#include "VantorelShared/settings/CredentialStore.h"
#include "VantorelShared/settings/PreferencesStore.h"
#include "VantorelShared/store/DatabaseManager.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <filesystem>
#include <memory>
#include <stdlib.h>
#include <string>
#include <thread>

namespace {

using namespace vantorel;

// No keyring is involved in these reads.
class NoCredentials : public CredentialStore {
public:
    std::optional<std::string> secret(std::string_view) override { return std::nullopt; }
    void storeSecret(std::string_view, std::string_view) override {}
    void removeSecret(std::string_view) override {}
};

// A keyring that takes `delay` to answer every call.
class SlowCredentials : public CredentialStore {
public:
    explicit SlowCredentials(std::chrono::milliseconds delay) : m_delay(delay) {}
    std::optional<std::string> secret(std::string_view) override {
        std::this_thread::sleep_for(m_delay);
        return "sk-ant-bench";
    }
    void storeSecret(std::string_view, std::string_view) override { std::this_thread::sleep_for(m_delay); }
    void removeSecret(std::string_view) override { std::this_thread::sleep_for(m_delay); }

private:
    std::chrono::milliseconds m_delay;
};

class NoDisplays : public DisplayListing {
public:
    DisplayList currentDisplays() override { return {}; }
};

// A suite in a fresh temporary folder, filled the way a user's would be.
class SettingsOnDisk {
public:
    explicit SettingsOnDisk(std::shared_ptr<CredentialStore> credentials = nullptr) {
        std::string pattern = (std::filesystem::temp_directory_path() / "vantorel-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("no temporary folder");
        m_folder = pattern;
        settings = std::make_unique<AppSettings>(std::make_shared<PreferencesStore>(m_folder / "suite"),
                                                 credentials ? std::move(credentials)
                                                             : std::make_shared<NoCredentials>());
        settings->setCaptureInterval(10);
        settings->setCompression(CompressionLevel::medium);
        settings->setEnabledDisplayIDs({1, 2});
        settings->setExcludedBundleIDs({"org.keepassxc.KeePassXC", "org.gnome.Nautilus", "firefox", "signal",
                                        "org.telegram.desktop", "thunderbird", "code", "slack"});
        settings->setRetentionDays(30);
        settings->setClaudeEnabled(false);
    }
    ~SettingsOnDisk() {
        settings.reset();
        std::filesystem::remove_all(m_folder);
    }

    std::unique_ptr<AppSettings> settings;
    const std::filesystem::path& folder() const { return m_folder; }

private:
    std::filesystem::path m_folder;
};

void captureIntervalRead(benchmark::State& state) {
    SettingsOnDisk disk;
    for (auto _ : state)
        benchmark::DoNotOptimize(disk.settings->captureInterval());
}
BENCHMARK(captureIntervalRead);

void excludedBundleIDsRead(benchmark::State& state) {
    SettingsOnDisk disk;
    for (auto _ : state)
        benchmark::DoNotOptimize(disk.settings->excludedBundleIDs());
}
BENCHMARK(excludedBundleIDsRead);

// The settings one capture reads, together.
void oneCapturesReads(benchmark::State& state) {
    SettingsOnDisk disk;
    for (auto _ : state) {
        benchmark::DoNotOptimize(disk.settings->excludedBundleIDs());
        benchmark::DoNotOptimize(disk.settings->enabledDisplayIDs());
        benchmark::DoNotOptimize(disk.settings->compression());
        benchmark::DoNotOptimize(disk.settings->ocrEnabled());
        benchmark::DoNotOptimize(disk.settings->claudeEnabled());
        benchmark::DoNotOptimize(disk.settings->captureInterval());
    }
}
BENCHMARK(oneCapturesReads);

// The first read after the other program stored a value parses the file
// again.
void readAfterAWrite(benchmark::State& state) {
    SettingsOnDisk disk;
    std::int64_t interval = 5;
    for (auto _ : state) {
        state.PauseTiming();
        disk.settings->setCaptureInterval(interval += 5);
        state.ResumeTiming();
        benchmark::DoNotOptimize(disk.settings->captureInterval());
    }
}
BENCHMARK(readAfterAWrite);

constexpr std::chrono::milliseconds keyringDelay{300};

// Five interval steps, then the AI tab opened and back, with AI summaries on
// and a keyring that takes 300 ms per call; the longest gap between two
// ticks of a 1 ms timer on the GUI thread.
void settingsWindowLongestStall(benchmark::State& state) {
    SettingsOnDisk disk(std::make_shared<SlowCredentials>(keyringDelay));
    disk.settings->setClaudeEnabled(true);
    NoDisplays displays;
    auto db = std::make_shared<DatabaseManager>(std::nullopt);
    ImportJob job(db, [] {});
    SettingsWindow window(*disk.settings, *db, disk.folder() / "data", displays, job);
    window.showOrRaise();
    auto* stepper = window.findChild<IntervalStepper*>("interval");
    auto* ai = window.findChild<AITab*>();
    double longest = 0;
    for (auto _ : state) {
        QElapsedTimer sinceTick;
        sinceTick.start();
        qint64 stall = 0;
        QTimer ticks;
        QObject::connect(&ticks, &QTimer::timeout, [&] { stall = std::max(stall, sinceTick.restart()); });
        ticks.start(1);
        window.tabs().setCurrentIndex(0);
        for (int i = 0; i < 5; ++i) {
            QTest::keyClick(stepper, Qt::Key_Up);
            stall = std::max(stall, sinceTick.restart());
            QTest::qWait(2);
        }
        window.tabs().setCurrentIndex(4);
        stall = std::max(stall, sinceTick.restart());
        if (!QTest::qWaitFor([&] { return !ai->isWaitingForKeyring(); }, 10000))
            state.SkipWithError("the keyring read did not come back");
        window.tabs().setCurrentIndex(0);
        stall = std::max(stall, sinceTick.restart());
        QTest::qWait(2);
        longest = std::max(longest, static_cast<double>(stall));
    }
    state.counters["longestStallMs"] = longest;
}
BENCHMARK(settingsWindowLongestStall)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The reference: one read of the key, as the window did on its own thread
// at every settings change.
void keyringRead(benchmark::State& state) {
    SettingsOnDisk disk(std::make_shared<SlowCredentials>(keyringDelay));
    for (auto _ : state)
        benchmark::DoNotOptimize(disk.settings->claudeAPIKey());
}
BENCHMARK(keyringRead)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
