// What a settings read costs when nothing changed: the capture loop reads
// several settings at every capture, always from the store.

#include "VantorelShared/settings/AppSettings.h"
#include "VantorelShared/settings/CredentialStore.h"
#include "VantorelShared/settings/PreferencesStore.h"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <memory>
#include <stdlib.h>
#include <string>

namespace {

using namespace vantorel;

// No keyring is involved in these reads.
class NoCredentials : public CredentialStore {
public:
    std::optional<std::string> secret(std::string_view) override { return std::nullopt; }
    void storeSecret(std::string_view, std::string_view) override {}
    void removeSecret(std::string_view) override {}
};

// A suite in a fresh temporary folder, filled the way a user's would be.
class SettingsOnDisk {
public:
    SettingsOnDisk() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vantorel-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("no temporary folder");
        m_folder = pattern;
        settings = std::make_unique<AppSettings>(std::make_shared<PreferencesStore>(m_folder / "suite"),
                                                 std::make_shared<NoCredentials>());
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

} // namespace

BENCHMARK_MAIN();
