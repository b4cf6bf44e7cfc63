/*
 * Checks AppSettings, the typed layer over a PreferencesStore and a credential store. Each setter
 * writes one key in a fixed kind, each getter reads its key by its own rule and falls back to a
 * default, and every setter announces to its subscribers once the store is done. Most tests build
 * a SettingsFixture, then either plant raw values in the store and read them through the settings,
 * or set them through the settings and inspect the store. The API key is read from the credential
 * store first, with a legacy text in the preferences file as the fallback, and storing a key
 * removes that text. Tests on the default suite use the real config folder; the cross-process test
 * removes the file it creates, and the fresh-suite test expects that file to be absent.
 */
#include "VantorelShared/settings/AppSettings.h"

#include "VantorelShared/platform/dbus/SecretServiceStore.h"
#include "VantorelShared/settings/CredentialStore.h"
#include "VantorelShared/settings/PreferencesStore.h"
#include "VantorelShared/system/StandardPaths.h"
#include "tests/support/MemoryCredentialStore.h"
#include "tests/support/TemporaryDirectory.h"

#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <iterator>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace vantorel;
using testing::HasSubstr;
using testing::Not;

namespace {

// Reads the whole file as raw bytes. A file that cannot be opened gives an empty string, so a
// check for absent text also passes when there is no file.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A settings object on a fresh suite in a temporary folder, with the raw
// store beside it to plant and inspect what is stored.
struct SettingsFixture {
    // Members initialize in declaration order. The folder therefore exists before the store inside
    // it and outlives it, and settings can take the two stores declared above it.
    test::TemporaryDirectory root;
    std::shared_ptr<PreferencesStore> store = std::make_shared<PreferencesStore>(root / "suite");
    // A test double whose secrets map and failing flag the tests set directly, to plant keys or to
    // make the credential store refuse.
    std::shared_ptr<test::MemoryCredentialStore> credentials =
        std::make_shared<test::MemoryCredentialStore>();
    AppSettings settings{store, credentials};
};

} // namespace

// The table's order must match allCompressionLevels, and each level must round-trip through its
// raw text. The JPEG quality falls as compression rises, from 1.0 for none to 0.5 for high.
TEST(CompressionLevelTest, RawValuesQualitiesAndOrder) {
    struct Case {
        CompressionLevel level;
        const char* raw;
        double quality;
    };
    const std::vector<Case> cases = {{CompressionLevel::none, "none", 1.0},
                                     {CompressionLevel::low, "low", 0.85},
                                     {CompressionLevel::medium, "medium", 0.7},
                                     {CompressionLevel::high, "high", 0.5}};
    ASSERT_EQ(allCompressionLevels.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(allCompressionLevels[i], cases[i].level);
        EXPECT_EQ(rawValue(cases[i].level), cases[i].raw);
        EXPECT_EQ(compressionLevelFromRawValue(cases[i].raw), cases[i].level);
        EXPECT_DOUBLE_EQ(jpegQuality(cases[i].level), cases[i].quality);
    }
    // Parsing is exact: a different case, surrounding spaces, the empty text or an unknown word
    // all give nullopt rather than a level.
    for (const char* other : {"Medium", "MEDIUM", " medium", "medium ", "", "best"})
        EXPECT_EQ(compressionLevelFromRawValue(other), std::nullopt) << other;

    // OCRAccuracy keeps the same rules: two values in this order, parsed case-sensitively.
    EXPECT_EQ(allOCRAccuracies, (std::array{OCRAccuracy::fast, OCRAccuracy::accurate}));
    EXPECT_EQ(rawValue(OCRAccuracy::fast), "fast");
    EXPECT_EQ(rawValue(OCRAccuracy::accurate), "accurate");
    EXPECT_EQ(ocrAccuracyFromRawValue("accurate"), OCRAccuracy::accurate);
    EXPECT_EQ(ocrAccuracyFromRawValue("fast"), OCRAccuracy::fast);
    EXPECT_EQ(ocrAccuracyFromRawValue("Accurate"), std::nullopt);
}

TEST(AppSettingsTest, AFreshSuiteReadsEveryDefaultAndStoresNothing) {
    // The real constructor, on the shared suite name; no session bus here,
    // so no Secret Service either.
    AppSettings settings(PreferencesStore::forSuite(AppSettings::defaultSuiteName),
                         std::make_shared<SecretServiceStore>());
    // storageLocation and archiveSourcePath both default to this folder under the home folder.
    const fs::path dataLocation = homeFolder() / "OrvendelData";
    EXPECT_EQ(settings.captureInterval(), 10);
    EXPECT_EQ(settings.compression(), CompressionLevel::none);
    EXPECT_TRUE(settings.enabledDisplayIDs().empty());
    EXPECT_TRUE(settings.excludedBundleIDs().empty());
    EXPECT_EQ(settings.retentionDays(), std::nullopt);
    EXPECT_EQ(settings.storageLocation(), dataLocation);
    EXPECT_TRUE(settings.ocrEnabled());
    EXPECT_EQ(settings.ocrAccuracy(), OCRAccuracy::fast);
    EXPECT_EQ(settings.ocrLanguage(), "auto");
    EXPECT_TRUE(settings.launchAtLogin());
    EXPECT_FALSE(settings.claudeEnabled());
    // With no Secret Service reachable and no legacy text, the key reads as absent; reading it
    // does not fail.
    EXPECT_EQ(settings.claudeAPIKey(), std::nullopt);
    EXPECT_EQ(settings.archiveSourcePath(), dataLocation);
    EXPECT_EQ(AppSettings::defaultSuiteName, std::string("group.") + appBundleIdentifier);
    // Reading every setting must not create the suite's file.
    EXPECT_FALSE(fs::exists(configFolder() / AppSettings::defaultSuiteName / "preferences.json"));
}

// Sets every setting to a value other than its default, then checks the raw kind stored for each
// key. Integers are stored as int64, enums as their raw text, lists as PreferenceList and paths as
// text.
TEST(AppSettingsTest, EverySetterStoresTheKindItsKeyHolds) {
    SettingsFixture f;
    auto& s = f.settings;
    s.setCaptureInterval(25);
    s.setCompression(CompressionLevel::high);
    // 4294967295 is the largest uint32, so this checks that display IDs are stored as int64
    // without turning negative.
    s.setEnabledDisplayIDs({4294967295u, 0u, 7u});
    s.setExcludedBundleIDs({"org.example.Wallet", "org.example.Chat"});
    s.setRetentionDays(30);
    s.setStorageLocation("/data/captures");
    s.setOcrEnabled(false);
    s.setOcrAccuracy(OCRAccuracy::accurate);
    s.setOcrLanguage("jpn");
    s.setLaunchAtLogin(false);
    s.setClaudeEnabled(true);
    s.setArchiveSourcePath("/archive/old");

    const std::vector<std::pair<const char*, PreferenceValue>> stored = {
        {"captureInterval", std::int64_t{25}},
        {"compression", std::string("high")},
        {"enabledDisplayIDs", PreferenceList{std::int64_t{4294967295}, std::int64_t{0}, std::int64_t{7}}},
        {"excludedBundleIDs",
         PreferenceList{std::string("org.example.Wallet"), std::string("org.example.Chat")}},
        {"retentionDays", std::int64_t{30}},
        {"storageLocation", std::string("/data/captures")},
        {"ocrEnabled", false},
        {"ocrAccuracy", std::string("accurate")},
        {"ocrLanguage", std::string("jpn")},
        {"launchAtLogin", false},
        {"claudeEnabled", true},
        {"archiveSourcePath", std::string("/archive/old")},
    };
    for (const auto& [key, value] : stored)
        EXPECT_EQ(f.store->value(key), value) << key;

    // And another object on the same suite reads them all back.
    AppSettings other(std::make_shared<PreferencesStore>(f.root / "suite"), f.credentials);
    EXPECT_EQ(other.captureInterval(), 25);
    EXPECT_EQ(other.compression(), CompressionLevel::high);
    EXPECT_EQ(other.enabledDisplayIDs(), (std::vector<std::uint32_t>{4294967295u, 0u, 7u}));
    EXPECT_EQ(other.excludedBundleIDs(),
              (std::vector<std::string>{"org.example.Wallet", "org.example.Chat"}));
    EXPECT_EQ(other.retentionDays(), 30);
    EXPECT_EQ(other.storageLocation(), fs::path("/data/captures"));
    EXPECT_FALSE(other.ocrEnabled());
    EXPECT_EQ(other.ocrAccuracy(), OCRAccuracy::accurate);
    EXPECT_EQ(other.ocrLanguage(), "jpn");
    EXPECT_FALSE(other.launchAtLogin());
    EXPECT_TRUE(other.claudeEnabled());
    EXPECT_EQ(other.archiveSourcePath(), fs::path("/archive/old"));
}

TEST(AppSettingsTest, StoredValuesReadByTheRuleOfTheirSetting) {
    SettingsFixture f;
    const auto& s = f.settings;
    // Writes straight into the store and bypasses the setters, as another program or a hand edit
    // could.
    const auto plant = [&](const char* key, const PreferenceValue& value) { f.store->setValue(key, value); };

    struct Case {
        const char* key;
        PreferenceValue value;
        std::function<void()> check;
    };
    // The cases run in order on one fixture. Each plant overwrites its key, so a check sees only
    // the value just planted. captureInterval takes only integers and whole reals: 20.0 gives 20,
    // while 20.5, the text "30" or a boolean give the default 10. retentionDays reads loosely, so
    // "14" gives 14, 7.8 gives 7, and a list or unparsable text gives 0.
    const std::vector<Case> cases = {
        {"captureInterval", std::string("30"), [&] { EXPECT_EQ(s.captureInterval(), 10); }},
        {"captureInterval", std::int64_t{0}, [&] { EXPECT_EQ(s.captureInterval(), 0); }},
        {"captureInterval", std::int64_t{-5}, [&] { EXPECT_EQ(s.captureInterval(), -5); }},
        {"captureInterval", 20.0, [&] { EXPECT_EQ(s.captureInterval(), 20); }},
        {"captureInterval", 20.5, [&] { EXPECT_EQ(s.captureInterval(), 10); }},
        {"captureInterval", true, [&] { EXPECT_EQ(s.captureInterval(), 10); }},
        {"compression", std::string("Medium"), [&] { EXPECT_EQ(s.compression(), CompressionLevel::none); }},
        {"compression", std::string("medium"),
         [&] {
             // Only the exact lowercase raw text parses; "Medium" and the integer 2 both fall back
             // to none.
             EXPECT_EQ(s.compression(), CompressionLevel::medium);
             EXPECT_DOUBLE_EQ(jpegQuality(s.compression()), 0.7);
         }},
        {"compression", std::int64_t{2}, [&] { EXPECT_EQ(s.compression(), CompressionLevel::none); }},
        {"enabledDisplayIDs",
         PreferenceList{std::int64_t{5}, std::string("text"), std::int64_t{(std::int64_t{1} << 32) + 5}},
         [&] {
             // 5 is kept and the text is dropped. 2^32 + 5 keeps only its low 32 bits, so it reads
             // as 5 again.
             EXPECT_EQ(s.enabledDisplayIDs(), (std::vector<std::uint32_t>{5, 5}));
         }},
        {"enabledDisplayIDs", PreferenceList{std::int64_t{-1}, 3.9, true, UnreadableValue{}, std::int64_t{2}},
         [&] {
             // -1 wraps to 4294967295 and 3.9 truncates to 3, while the boolean and the unreadable
             // element are dropped. A bare integer in place of a list reads as no IDs.
             // excludedBundleIDs instead reads as empty as soon as any element is not text.
             EXPECT_EQ(s.enabledDisplayIDs(), (std::vector<std::uint32_t>{4294967295u, 3, 2}));
         }},
        {"enabledDisplayIDs", std::int64_t{5}, [&] { EXPECT_TRUE(s.enabledDisplayIDs().empty()); }},
        {"excludedBundleIDs", PreferenceList{std::string("a"), std::int64_t{1}},
         [&] { EXPECT_TRUE(s.excludedBundleIDs().empty()); }},
        {"excludedBundleIDs", std::string("org.example.Wallet"),
         [&] { EXPECT_TRUE(s.excludedBundleIDs().empty()); }},
        {"retentionDays", std::string("14"), [&] { EXPECT_EQ(s.retentionDays(), 14); }},
        {"retentionDays", std::string("forever"), [&] { EXPECT_EQ(s.retentionDays(), 0); }},
        {"retentionDays", PreferenceList{}, [&] { EXPECT_EQ(s.retentionDays(), 0); }},
        {"retentionDays", 7.8, [&] { EXPECT_EQ(s.retentionDays(), 7); }},
        {"storageLocation", std::int64_t{1},
         [&] { EXPECT_EQ(s.storageLocation(), homeFolder() / "OrvendelData"); }},
        {"ocrEnabled", std::int64_t{0}, [&] { EXPECT_TRUE(s.ocrEnabled()); }},
        {"ocrEnabled", std::string("false"), [&] { EXPECT_TRUE(s.ocrEnabled()); }},
        {"ocrAccuracy", std::string("Accurate"), [&] { EXPECT_EQ(s.ocrAccuracy(), OCRAccuracy::fast); }},
        {"ocrLanguage", std::int64_t{3}, [&] { EXPECT_EQ(s.ocrLanguage(), "auto"); }},
        {"ocrLanguage", std::string(""), [&] { EXPECT_EQ(s.ocrLanguage(), ""); }},
        {"launchAtLogin", std::string("no"), [&] { EXPECT_TRUE(s.launchAtLogin()); }},
        {"claudeEnabled", std::int64_t{1}, [&] { EXPECT_TRUE(s.claudeEnabled()); }},
        {"claudeEnabled", std::string("YES"), [&] { EXPECT_TRUE(s.claudeEnabled()); }},
        {"claudeEnabled", std::string("off"), [&] { EXPECT_FALSE(s.claudeEnabled()); }},
        {"archiveSourcePath", PreferenceList{},
         [&] { EXPECT_EQ(s.archiveSourcePath(), homeFolder() / "OrvendelData"); }},
    };
    // ocrEnabled and launchAtLogin accept only a stored boolean, so 0, "false" and "no" leave them
    // at the default true. claudeEnabled reads loosely: 1 and "YES" give true, "off" gives false.
    // An empty ocrLanguage text is kept as it is.
    for (const auto& c : cases) {
        // The case's index comes from its address in the vector, so a failure names which of the
        // repeated keys failed.
        SCOPED_TRACE(testing::Message() << c.key << ", case " << (&c - cases.data()));
        plant(c.key, c.value);
        c.check();
    }
}

// An empty list and a retention of zero are stored as values, not removed, so they read back as
// stored. Only setRetentionDays(nullopt) removes its key, which then reads as nullopt.
TEST(AppSettingsTest, EmptyListsAndRetentionKeepTheirKeysPresent) {
    SettingsFixture f;
    f.settings.setEnabledDisplayIDs({});
    EXPECT_EQ(f.store->value("enabledDisplayIDs"), PreferenceValue(PreferenceList{}));
    EXPECT_TRUE(f.settings.enabledDisplayIDs().empty());

    f.settings.setRetentionDays(0);
    EXPECT_EQ(f.store->value("retentionDays"), PreferenceValue(std::int64_t{0}));
    EXPECT_EQ(f.settings.retentionDays(), 0);

    f.settings.setRetentionDays(std::nullopt);
    EXPECT_EQ(f.store->value("retentionDays"), std::nullopt);
    EXPECT_EQ(f.settings.retentionDays(), std::nullopt);
}

TEST(AppSettingsTest, EveryStoreAnnouncesAfterwardsOnTheSettersThread) {
    SettingsFixture f;
    std::vector<std::int64_t> seenIntervals;
    std::thread::id announcedOn;
    // Announcements are synchronous: the observer runs inside the setter, after the store, on the
    // setter's thread, so it already reads the new value.
    auto subscription = f.settings.subscribe([&] {
        seenIntervals.push_back(f.settings.captureInterval());
        announcedOn = std::this_thread::get_id();
    });

    f.settings.setCaptureInterval(30);
    // Storing the same value again still announces; equal values are not filtered out.
    f.settings.setCaptureInterval(30);
    EXPECT_EQ(seenIntervals, (std::vector<std::int64_t>{30, 30}));
    EXPECT_EQ(announcedOn, std::this_thread::get_id());

    // The thread is joined before the checks, so the observer's writes on that thread are visible
    // here.
    std::thread([&] { f.settings.setCaptureInterval(45); }).join();
    EXPECT_EQ(seenIntervals.back(), 45);
    EXPECT_NE(announcedOn, std::this_thread::get_id());

    // Every setter announces, the removing ones included.
    int count = 0;
    // The first subscription also stays live, but only this counter is checked. The thirteen
    // setter calls below include the call to setRetentionDays made twice and the ones that remove
    // a key.
    auto counter = f.settings.subscribe([&] { ++count; });
    f.settings.setCompression(CompressionLevel::low);
    f.settings.setEnabledDisplayIDs({1});
    f.settings.setExcludedBundleIDs({});
    f.settings.setRetentionDays(std::nullopt);
    f.settings.setRetentionDays(std::nullopt);
    f.settings.setStorageLocation("/x");
    f.settings.setOcrEnabled(true);
    f.settings.setOcrAccuracy(OCRAccuracy::fast);
    f.settings.setOcrLanguage("auto");
    f.settings.setLaunchAtLogin(true);
    f.settings.setClaudeEnabled(false);
    f.settings.setClaudeAPIKey(std::nullopt);
    f.settings.setArchiveSourcePath("/y");
    EXPECT_EQ(count, 13);

    // Resetting the token ends this subscription, so the next setter leaves count at 13.
    counter.reset();
    f.settings.setOcrEnabled(false);
    EXPECT_EQ(count, 13);
}

TEST(AppSettingsTest, AStoreThatFailsIsToldWithoutTheValueAndStillAnnounced) {
    test::TemporaryDirectory root;
    // A regular file at the suite's folder path makes every write to the suite fail.
    std::ofstream(root / "blocked") << "a file where the suite's folder should be";
    AppSettings settings(std::make_shared<PreferencesStore>(root / "blocked"),
                         std::make_shared<test::MemoryCredentialStore>());
    int announcements = 0;
    std::optional<std::string> failureSeen;
    auto subscription = settings.subscribe([&] {
        ++announcements;
        failureSeen = settings.lastStoreFailure();
    });
    testing::internal::CaptureStderr();
    // A failed store must not throw into the caller. It prints to stderr, naming the key but never
    // the value.
    EXPECT_NO_THROW(settings.setOcrLanguage("secret-language-name"));
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_THAT(told, HasSubstr("ocrLanguage"));
    EXPECT_THAT(told, Not(HasSubstr("secret-language-name")));
    EXPECT_EQ(announcements, 1);
    // Nothing was stored, so the default "auto" still reads.
    EXPECT_EQ(settings.ocrLanguage(), "auto");
    // The announcement's observers can tell the user why.
    ASSERT_TRUE(failureSeen);
    EXPECT_THAT(*failureSeen, HasSubstr((root / "blocked").string()));
    EXPECT_THAT(*failureSeen, Not(HasSubstr("secret-language-name")));

    // The next store that succeeds clears it.
    std::filesystem::remove(root / "blocked");
    // Removing the blocking file lets this store succeed. The failure is cleared before the
    // announcement, so the observer also sees nullopt.
    settings.setOcrLanguage("eng");
    EXPECT_EQ(failureSeen, std::nullopt);
    EXPECT_EQ(settings.lastStoreFailure(), std::nullopt);
}

// The credential store wins whenever it holds the key, even as an empty text. A refusing
// credential store counts as holding nothing, so the legacy text in the preferences file is read
// instead.
TEST(AppSettingsTest, AKeyIsReadFromTheCredentialStoreFirstThenTheLegacyText) {
    struct Case {
        const char* name;
        std::optional<std::string> inCredentialStore;
        bool credentialStoreFails;
        std::optional<std::string> legacy;
        std::optional<std::string> reads;
    };
    const std::vector<Case> cases = {
        {"nothing anywhere", std::nullopt, false, std::nullopt, std::nullopt},
        {"credential store only", "sk-new", false, std::nullopt, "sk-new"},
        {"both", "sk-new", false, "sk-old", "sk-new"},
        {"legacy only", std::nullopt, false, "sk-old", "sk-old"},
        {"store fails, legacy", std::nullopt, true, "sk-old", "sk-old"},
        {"store fails, nothing", std::nullopt, true, std::nullopt, std::nullopt},
        {"empty text", "", false, "sk-old", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh fixture, so no secret or legacy text carries over into the next
        // case.
        SettingsFixture f;
        if (c.inCredentialStore)
            f.credentials->secrets["claudeAPIKey"] = *c.inCredentialStore;
        if (c.legacy)
            f.store->setValue("claudeAPIKey", *c.legacy);
        // Set after planting, so planting never meets a failing store.
        f.credentials->failing = c.credentialStoreFails;
        EXPECT_EQ(f.settings.claudeAPIKey(), c.reads);
    }
}

TEST(AppSettingsTest, StoringAKeyRemovesTheLegacyTextAndNeverWritesTheKeyToTheFile) {
    SettingsFixture f;
    int announcements = 0;
    auto subscription = f.settings.subscribe([&] { ++announcements; });

    // The legacy text is planted first to show that storing a key removes it.
    f.store->setValue("claudeAPIKey", std::string("sk-legacy"));
    f.settings.setClaudeAPIKey("sk-stored");
    EXPECT_EQ(f.credentials->secrets.at("claudeAPIKey"), "sk-stored");
    EXPECT_EQ(f.store->value("claudeAPIKey"), std::nullopt);
    EXPECT_EQ(f.settings.claudeAPIKey(), "sk-stored");

    f.store->setValue("claudeAPIKey", std::string("sk-legacy"));
    f.settings.setClaudeAPIKey(std::nullopt);
    EXPECT_TRUE(f.credentials->secrets.empty());
    EXPECT_EQ(f.store->value("claudeAPIKey"), std::nullopt);
    EXPECT_EQ(f.settings.claudeAPIKey(), std::nullopt);
    // One announcement per setClaudeAPIKey call; planting through the store directly announces
    // nothing.
    EXPECT_EQ(announcements, 2);

    // A credential store that refuses: the key goes nowhere else, is not
    // printed, and the change is still announced.
    f.store->setValue("claudeAPIKey", std::string("sk-legacy"));
    f.credentials->failing = true;
    testing::internal::CaptureStderr();
    f.settings.setClaudeAPIKey("sk-refused");
    const std::string told = testing::internal::GetCapturedStderr();
    // This setter cannot return the refusal, so it prints it. The printed reason must mention the
    // lock and must not contain the key.
    EXPECT_THAT(told, HasSubstr("locked"));
    EXPECT_THAT(told, Not(HasSubstr("sk-refused")));
    EXPECT_EQ(announcements, 3);
    // Even when the key is refused, the legacy text is removed. The key is then stored nowhere,
    // and the file holds no text beginning with sk-.
    EXPECT_EQ(f.store->value("claudeAPIKey"), std::nullopt);
    EXPECT_THAT(readFile(f.store->filePath()), Not(HasSubstr("sk-")));
    f.credentials->failing = false;
    // With the credential store working again, the key still reads as absent: the refused key was
    // never kept.
    EXPECT_EQ(f.settings.claudeAPIKey(), std::nullopt);
}

TEST(AppSettingsTest, StoringAKeyTellsItsCallerWhetherTheCredentialStoreKeptIt) {
    SettingsFixture f;
    int announcements = 0;
    auto subscription = f.settings.subscribe([&] { ++announcements; });

    // storeClaudeAPIKey stores like setClaudeAPIKey but returns nullopt on success or the reason
    // for a refusal, and it prints nothing.
    EXPECT_EQ(f.settings.storeClaudeAPIKey("sk-kept"), std::nullopt);
    EXPECT_EQ(f.settings.claudeAPIKey(), "sk-kept");
    EXPECT_EQ(f.settings.storeClaudeAPIKey(std::nullopt), std::nullopt);
    EXPECT_EQ(f.settings.claudeAPIKey(), std::nullopt);

    // Refused: the caller hears why (without the key), nothing is printed,
    // the legacy text still goes, and the change is announced as always.
    f.store->setValue("claudeAPIKey", std::string("sk-legacy"));
    f.credentials->failing = true;
    testing::internal::CaptureStderr();
    const auto refusal = f.settings.storeClaudeAPIKey("sk-refused");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_TRUE(refusal.has_value());
    EXPECT_THAT(*refusal, HasSubstr("locked"));
    EXPECT_THAT(*refusal, Not(HasSubstr("sk-refused")));
    EXPECT_EQ(f.store->value("claudeAPIKey"), std::nullopt);
    // Removing the key through a refusing credential store is reported too.
    EXPECT_TRUE(f.settings.storeClaudeAPIKey(std::nullopt).has_value());
    // Four storeClaudeAPIKey calls give four announcements, the refused ones included.
    EXPECT_EQ(announcements, 4);
    f.credentials->failing = false;
    EXPECT_EQ(f.settings.claudeAPIKey(), std::nullopt);
}

TEST(AppSettingsTest, ANameThatCannotNameASuiteFallsBackToTheProgramsOwnPreferences) {
    const std::string standard = PreferencesStore::standardSuiteName();
    // The standard suite is expected to carry the running program's name.
    EXPECT_EQ(standard, "AppSettingsTest");
    for (const std::string& name :
         {std::string(), std::string(".."), std::string("../escape"), std::string("a/b")}) {
        SCOPED_TRACE(name);
        // Each invalid name falls back to the standard suite, so the value set here reads back
        // through a store opened on the standard suite.
        AppSettings settings(PreferencesStore::forSuite(name), std::make_shared<SecretServiceStore>());
        settings.setCaptureInterval(35);
        EXPECT_EQ(settings.captureInterval(), 35);
        EXPECT_EQ(AppSettings(PreferencesStore::forSuite(PreferencesStore::standardSuiteName()),
                              std::make_shared<SecretServiceStore>())
                      .captureInterval(),
                  35);
        // "../escape" must not create a folder beside the config folder.
        EXPECT_FALSE(fs::exists(configFolder().parent_path() / "escape"));
        // Removes the key from the standard suite's folder, so each name starts from the default
        // and nothing persists after the test.
        PreferencesStore(configFolder() / standard).removeValue("captureInterval");
    }
    // The fallback never touched the default suite, which still reads the default 10.
    EXPECT_EQ(AppSettings(PreferencesStore::forSuite(AppSettings::defaultSuiteName),
                          std::make_shared<SecretServiceStore>())
                  .captureInterval(),
              10);
}

// The menu-bar app stores, the capture service reads: a value stored by one
// program is seen at the other's next read, with no restart and no message.
TEST(AppSettingsTest, AnotherProgramsStoreIsSeenAtTheNextRead) {
    // Built before the fork and read again after the child exits. The later reads can only see the
    // child's values if reading goes back to the file.
    AppSettings service(PreferencesStore::forSuite(AppSettings::defaultSuiteName),
                        std::make_shared<SecretServiceStore>());
    // The default suite must start at its defaults, or the later checks would prove nothing.
    ASSERT_EQ(service.captureInterval(), 10);
    ASSERT_TRUE(service.ocrEnabled());

    const pid_t app = ::fork();
    ASSERT_GE(app, 0);
    // The child stores three settings and leaves through _exit, which skips the exit handlers
    // copied from the parent. Its status tells whether its own read saw 60.
    if (app == 0) {
        AppSettings settings(PreferencesStore::forSuite(AppSettings::defaultSuiteName),
                             std::make_shared<SecretServiceStore>());
        settings.setCaptureInterval(60);
        settings.setExcludedBundleIDs({"org.example.Wallet"});
        settings.setOcrEnabled(false);
        ::_exit(settings.captureInterval() == 60 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(app, &status, 0), app);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    EXPECT_EQ(service.captureInterval(), 60);
    EXPECT_EQ(service.excludedBundleIDs(), std::vector<std::string>{"org.example.Wallet"});
    EXPECT_FALSE(service.ocrEnabled());
    const auto file = configFolder() / AppSettings::defaultSuiteName / "preferences.json";
    EXPECT_TRUE(fs::exists(file));
    // Deleting the file returns the suite to its defaults, both for this object's next read and
    // for later tests on the default suite.
    fs::remove(file);
    EXPECT_EQ(service.captureInterval(), 10);
}
