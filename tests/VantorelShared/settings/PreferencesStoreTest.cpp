/*
 * Checks PreferencesStore, which keeps one suite's values as a JSON object in preferences.json
 * inside the suite folder, beside a preferences.lock file. Separate store objects and separate
 * processes on one folder see each other's writes. A write preserves entries that no setting can
 * read. A damaged or non-regular file reads as empty and is moved aside as
 * preferences.json.damaged-* at the next write. The tests also cover integerReading and
 * booleanReading, the loose readings the settings use, together with the rules for suite names and
 * access modes.
 */
#include "VantorelShared/settings/PreferencesStore.h"

#include "tests/support/TemporaryDirectory.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace vantorel;

namespace {

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Creates missing parent folders and writes in binary, so the content lands byte for byte,
// embedded NULs included.
void writeFile(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// Keeps the permission bits, including setuid, setgid and sticky, and masks off the file type. A
// failed stat is recorded as a test failure, and the zeroed status then gives 0.
unsigned mode(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// What tells one file at a path from another that replaced it.
std::pair<ino_t, std::int64_t> identity(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    // The modification time in nanoseconds from st_mtim. A new inode or a new time means the file
    // was replaced or rewritten.
    return {status.st_ino, status.st_mtim.tv_sec * 1'000'000'000LL + status.st_mtim.tv_nsec};
}

// Lists the copies the store has moved aside, found by their name prefix in the suite folder.
std::vector<fs::path> damagedCopies(const fs::path& folder) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().starts_with("preferences.json.damaged-"))
            found.push_back(entry.path());
    }
    return found;
}

} // namespace

TEST(PreferencesStoreTest, StoresEveryKindAndReadsItBackInAnotherStoreObject) {
    test::TemporaryDirectory root;
    PreferencesStore writer(root / "suite");
    PreferencesStore reader(root / "suite");
    const std::vector<std::pair<std::string, PreferenceValue>> values = {
        {"integer", std::int64_t{-42}},
        {"large", std::numeric_limits<std::int64_t>::max()},
        {"boolean", true},
        {"text", std::string("caf\u00e9 \u65e5\u672c")},
        {"empty text", std::string()},
        {"real", 2.5},
        {"integers", PreferenceList{std::int64_t{1}, std::int64_t{4294967296}}},
        {"texts", PreferenceList{std::string("a"), std::string("b")}},
        {"mixed",
         PreferenceList{std::int64_t{5}, std::string("text"), std::int64_t{(1LL << 32) + 5}, false, 1.5}},
        {"empty list", PreferenceList{}},
    };
    // The writer and the reader are separate objects on one folder, so each value must travel
    // through the file.
    for (const auto& [key, value] : values)
        writer.setValue(key, value);
    for (const auto& [key, value] : values)
        EXPECT_EQ(reader.value(key), value) << key;
    EXPECT_EQ(reader.value("absent"), std::nullopt);

    // Removing a stored key rewrites the file; the reader, opened earlier, then sees the key as
    // absent.
    writer.removeValue("integer");
    // Nothing to remove: the file stays as it is, and no other process has
    // a new file to read.
    const auto before = identity(writer.filePath());
    writer.removeValue("never stored");
    EXPECT_EQ(identity(writer.filePath()), before);
    EXPECT_EQ(reader.value("integer"), std::nullopt);
    EXPECT_EQ(reader.value("boolean"), PreferenceValue(true));
}

TEST(PreferencesStoreTest, ReadsKindsThatOnlyAHandWrittenFileHolds) {
    test::TemporaryDirectory root;
    writeFile(
        root / "suite" / "preferences.json",
        R"({"null": null, "object": {"a": 1}, "huge": 18446744073709551615, "nested": [[1], {"a": 1}, null, 7],
                  "float": 10.0})");
    PreferencesStore store(root / "suite");
    // JSON kinds that no setting stores, null and objects, read as UnreadableValue instead of
    // spoiling the whole file.
    EXPECT_EQ(store.value("null"), PreferenceValue(UnreadableValue{}));
    EXPECT_EQ(store.value("object"), PreferenceValue(UnreadableValue{}));
    // 18446744073709551615 does not fit in int64, so it reads as a real. 10.0 also stays a real,
    // even though it is whole.
    EXPECT_EQ(store.value("huge"), PreferenceValue(18446744073709551615.0));
    // Inside a list, each nested list, object or null becomes UnreadableValue, so the list keeps
    // its length.
    EXPECT_EQ(store.value("nested"), PreferenceValue(PreferenceList{UnreadableValue{}, UnreadableValue{},
                                                                    UnreadableValue{}, std::int64_t{7}}));
    EXPECT_EQ(store.value("float"), PreferenceValue(10.0));

    // A write keeps what no setting can read exactly as it was.
    store.setValue("new", std::int64_t{1});
    EXPECT_EQ(store.value("object"), PreferenceValue(UnreadableValue{}));
    // The object's raw JSON text is still in the rewritten file, and the unusual kinds are not
    // taken for damage.
    EXPECT_NE(readFile(store.filePath()).find(R"("a": 1)"), std::string::npos);
    EXPECT_TRUE(damagedCopies(root / "suite").empty());
}

TEST(PreferencesStoreTest, IntegerAndBooleanReadings) {
    struct Case {
        PreferenceValue value;
        std::int64_t integer;
        bool boolean;
    };
    // Reals truncate toward zero and saturate at the int64 limits, and NaN gives 0. Text is read
    // as a leading signed decimal, with leading spaces skipped and the rest ignored, so "
    // -17days" gives -17. Text saturates the same way. Booleans give 1 or 0, while lists and
    // unreadable values give 0.
    const std::vector<Case> cases = {
        {std::int64_t{7}, 7, true},
        {std::int64_t{0}, 0, false},
        {std::int64_t{-3}, -3, true},
        {true, 1, true},
        {false, 0, false},
        {2.9, 2, true},
        {-2.9, -2, true},
        {0.0, 0, false},
        {0.4, 0, true},
        {1e300, std::numeric_limits<std::int64_t>::max(), true},
        {-1e300, std::numeric_limits<std::int64_t>::min(), true},
        {std::nan(""), 0, false},
        {std::string("42"), 42, true},
        {std::string("  -17days"), -17, true},
        {std::string("+8"), 8, true},
        {std::string("99999999999999999999"), std::numeric_limits<std::int64_t>::max(), true},
        {std::string("-99999999999999999999"), std::numeric_limits<std::int64_t>::min(), true},
        // Saturation starts exactly beyond the limits.
        {std::string("9223372036854775806"), 9223372036854775806, true},
        {std::string("9223372036854775807"), std::numeric_limits<std::int64_t>::max(), true},
        {std::string("9223372036854775808"), std::numeric_limits<std::int64_t>::max(), true},
        {std::string("-9223372036854775807"), -9223372036854775807, true},
        {std::string("-9223372036854775808"), std::numeric_limits<std::int64_t>::min(), true},
        {std::string("-9223372036854775809"), std::numeric_limits<std::int64_t>::min(), true},
        {9223372036854774784.0, 9223372036854774784, true}, // the largest real below 2^63
        {9223372036854775808.0, std::numeric_limits<std::int64_t>::max(), true},
        {-9223372036854775808.0, std::numeric_limits<std::int64_t>::min(), true},
        {-9223372036854777856.0, std::numeric_limits<std::int64_t>::min(), true},
        {std::string("abc"), 0, false},
        {std::string(""), 0, false},
        {std::string("TRUE"), 0, true},
        {std::string("yes"), 0, true},
        {std::string("no"), 0, false},
        {std::string("0"), 0, false},
        {PreferenceList{std::int64_t{1}}, 0, false},
        {UnreadableValue{}, 0, false},
    };
    // The boolean reading does not go through the integer. 0.4 reads as true though its integer is
    // 0; "TRUE" and "yes" read as true with integer 0; "no", "0", "abc" and the empty text read as
    // false.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases.data()));
        EXPECT_EQ(integerReading(c.value), c.integer);
        EXPECT_EQ(booleanReading(c.value), c.boolean);
    }

    test::TemporaryDirectory root;
    PreferencesStore store(root / "suite");
    // An absent key reads as 0 and false through the store's own helpers.
    EXPECT_EQ(store.integer("absent"), 0);
    EXPECT_FALSE(store.boolean("absent"));
    store.setValue("days", std::string("30"));
    EXPECT_EQ(store.integer("days"), 30);
    EXPECT_TRUE(store.boolean("days"));
}

TEST(PreferencesStoreTest, KeepsTheFilesPrivateToTheUser) {
    test::TemporaryDirectory root;
    const auto folder = root / "config" / "suite";
    // A umask of 0 takes the process default out of play, so the modes checked come from the store
    // itself. The previous mask is restored right after so that other tests keep it.
    const mode_t previous = ::umask(0);
    PreferencesStore store(folder);
    store.setValue("key", std::int64_t{1});
    ::umask(previous);
    EXPECT_EQ(mode(folder), 0700u);
    EXPECT_EQ(mode(folder / "preferences.json"), 0600u);
    EXPECT_EQ(mode(folder / "preferences.lock"), 0600u);

    // A folder that an older copy left open is closed at the next write.
    fs::permissions(folder, fs::perms::all);
    store.setValue("key", std::int64_t{2});
    EXPECT_EQ(mode(folder), 0700u);
}

TEST(PreferencesStoreTest, NarrowingAccessClosesWhatAnOlderVersionLeftOpenAndCreatesNothing) {
    test::TemporaryDirectory root;
    const auto folder = root / "suite";
    writeFile(folder / "preferences.json", R"({"captureInterval": 30})");
    // Gives the folder mode 0755 and the file mode 0644, as open as a default umask leaves them.
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    ::chmod((folder / "preferences.json").c_str(), 0644);
    // narrowAccess changes modes only, so the value still reads afterwards.
    PreferencesStore(folder).narrowAccess();
    EXPECT_EQ(mode(folder), 0700u);
    EXPECT_EQ(mode(folder / "preferences.json"), 0600u);
    EXPECT_EQ(PreferencesStore(folder).value("captureInterval"), PreferenceValue(std::int64_t{30}));

    // A linked file is not the folder's to narrow: what it points at stays.
    writeFile(root / "shared.json", "{}");
    ::chmod((root / "shared.json").c_str(), 0644);
    fs::remove(folder / "preferences.json");
    fs::create_symlink(root / "shared.json", folder / "preferences.json");
    PreferencesStore(folder).narrowAccess();
    EXPECT_EQ(mode(root / "shared.json"), 0644u);

    // On a folder that does not exist, it creates nothing.
    PreferencesStore(root / "missing").narrowAccess();
    EXPECT_FALSE(fs::exists(root / "missing"));
}

TEST(PreferencesStoreTest, SeesEveryRewriteEvenWithinTheSameClockTick) {
    test::TemporaryDirectory root;
    PreferencesStore writer(root / "suite");
    PreferencesStore reader(root / "suite");
    // Values of equal length give files of equal size, written faster than
    // the modification time changes.
    for (int i = 0; i < 100; ++i) {
        const auto value = std::int64_t{i % 2 == 0 ? 11 : 22};
        writer.setValue("key", value);
        // ASSERT stops at the first stale read and reports the round in its message.
        ASSERT_EQ(reader.value("key"), PreferenceValue(value)) << "round " << i;
    }
}

TEST(PreferencesStoreTest, ADamagedFileReadsAsEmptyAndIsKeptAsideAtTheNextWrite) {
    const std::vector<std::pair<const char*, std::string>> damaged = {
        {"truncated", R"({"captureInterval": 30, "compression": "med)"},
        {"not an object", R"(["captureInterval", 30])"},
        {"a bare text", R"("captureInterval")"},
        {"not JSON", "captureInterval=30\n"},
        {"binary", std::string("\x00\xff\x13{", 4)},
        {"invalid UTF-8", "{\"ocrLanguage\": \"\xff\xfe\"}"},
    };
    for (const auto& [name, content] : damaged) {
        SCOPED_TRACE(name);
        test::TemporaryDirectory root;
        const auto folder = root / "suite";
        writeFile(folder / "preferences.json", content);
        PreferencesStore store(folder);
        // Damage makes the whole file read as empty, not only its broken part.
        EXPECT_EQ(store.value("captureInterval"), std::nullopt);
        EXPECT_EQ(store.value("ocrLanguage"), std::nullopt);

        // The write starts from an empty object, so only captureInterval is in the new file, and
        // the damaged bytes are kept aside unchanged in exactly one copy.
        store.setValue("captureInterval", std::int64_t{15});
        EXPECT_EQ(store.value("captureInterval"), PreferenceValue(std::int64_t{15}));
        const auto copies = damagedCopies(folder);
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(readFile(copies.front()), content);

        // A second write finds a sound file and keeps nothing more aside.
        store.setValue("ocrLanguage", std::string("eng"));
        EXPECT_EQ(damagedCopies(folder).size(), 1u);
        EXPECT_EQ(store.value("captureInterval"), PreferenceValue(std::int64_t{15}));
    }
}

// What is not a regular file, or is far larger than any preferences file,
// is never read (a link to /dev/zero would be read without end, a FIFO would
// block the reader until a writer comes): its settings read as defaults, and
// the next write keeps it aside as it keeps a damaged file.
TEST(PreferencesStoreTest, WhatIsNotAPreferencesFileReadsAsEmptyAndIsKeptAsideAtTheNextWrite) {
    const std::string sound = R"({"captureInterval": 30})";
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
    };
    const std::vector<Case> cases = {
        {"a link to an endless device", [](const fs::path& file) { fs::create_symlink("/dev/zero", file); }},
        {"a FIFO", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
        {"a folder", [](const fs::path& file) { fs::create_directory(file); }},
        {"a sound object far too large",
         [&](const fs::path& file) {
             std::ofstream out(file, std::ios::binary);
             // Otherwise valid JSON padded with 17 << 20 bytes, which is 17 MiB.
             out << R"({"captureInterval": 30, "padding": ")" << std::string(std::size_t{17} << 20, 'x')
                 << "\"}";
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TemporaryDirectory root;
        const auto folder = root / "suite";
        fs::create_directories(folder);
        c.make(folder / "preferences.json");
        PreferencesStore store(folder);
        EXPECT_EQ(store.value("captureInterval"), std::nullopt);
        // Asked again, the same thing is not opened anew, and still reads so.
        EXPECT_EQ(store.value("captureInterval"), std::nullopt);

        store.setValue("ocrLanguage", std::string("eng"));
        // symlink_status does not follow links, so this shows that the write put a regular file in
        // place of the link, FIFO or folder instead of writing through it.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(store.filePath())));
        EXPECT_EQ(store.value("ocrLanguage"), PreferenceValue(std::string("eng")));
        // Nothing is salvaged from what was set aside, not even the valid captureInterval in the
        // oversized object.
        EXPECT_EQ(store.value("captureInterval"), std::nullopt);
        EXPECT_EQ(damagedCopies(folder).size(), 1u);
    }
    // A link to a sound file is read through, as a user's linked dotfiles are.
    test::TemporaryDirectory root;
    writeFile(root / "elsewhere.json", sound);
    fs::create_directories(root / "suite");
    fs::create_symlink(root / "elsewhere.json", root / "suite" / "preferences.json");
    EXPECT_EQ(PreferencesStore(root / "suite").value("captureInterval"), PreferenceValue(std::int64_t{30}));
}

TEST(PreferencesStoreTest, DamageMetTwiceKeepsBothCopies) {
    test::TemporaryDirectory root;
    const auto folder = root / "suite";
    PreferencesStore store(folder);
    // Written behind the store's back between two writes, so each write meets fresh damage and
    // sets aside its own copy under a distinct name.
    writeFile(folder / "preferences.json", "first damage");
    store.setValue("a", true);
    writeFile(folder / "preferences.json", "second damage");
    store.setValue("a", true);
    std::vector<std::string> contents;
    for (const auto& copy : damagedCopies(folder))
        contents.push_back(readFile(copy));
    // Directory order is unspecified, so the contents are sorted before comparing.
    std::sort(contents.begin(), contents.end());
    EXPECT_EQ(contents, (std::vector<std::string>{"first damage", "second damage"}));
}

// An empty file reads as holding no values and is simply overwritten; it is not treated as damage.
TEST(PreferencesStoreTest, AnEmptyFileHoldsNothingAndNeedsNoCopy) {
    test::TemporaryDirectory root;
    writeFile(root / "suite" / "preferences.json", "");
    PreferencesStore store(root / "suite");
    EXPECT_EQ(store.value("a"), std::nullopt);
    store.setValue("a", true);
    EXPECT_TRUE(damagedCopies(root / "suite").empty());
}

TEST(PreferencesStoreTest, AFailedWriteThrowsAndChangesNothing) {
    test::TemporaryDirectory root;
    // A file where the suite's folder should be: nothing can be written.
    writeFile(root / "blocked", "not a folder");
    PreferencesStore blocked(root / "blocked");
    EXPECT_THROW(blocked.setValue("key", true), PreferencesError);
    EXPECT_THROW(blocked.removeValue("key"), PreferencesError);
    // Reading through a blocked folder does not throw; it gives nullopt.
    EXPECT_EQ(blocked.value("key"), std::nullopt);

    PreferencesStore store(root / "suite");
    store.setValue("ocrLanguage", std::string("eng"));
    const auto before = readFile(store.filePath());
    // Invalid UTF-8, in a value or in a key, makes the write throw and leaves the file unchanged
    // byte for byte.
    EXPECT_THROW(store.setValue("ocrLanguage", std::string("\xff")), PreferencesError);
    EXPECT_THROW(store.setValue("\xfe", true), PreferencesError);
    EXPECT_EQ(readFile(store.filePath()), before);
    EXPECT_EQ(store.value("ocrLanguage"), PreferenceValue(std::string("eng")));
    // No temporary file is left behind.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root / "suite"))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    // Only the data file and the lock file remain in the folder.
    EXPECT_EQ(names, (std::vector<std::string>{"preferences.json", "preferences.lock"}));
}

TEST(PreferencesStoreTest, SuiteNamesNameOneFolderUnderTheConfigFolder) {
    for (const char* name : {"group.org.vantorel.Vantorel", "a", "with space", ".hidden"}) {
        EXPECT_TRUE(PreferencesStore::isValidSuiteName(name)) << name;
        // suiteFolder joins the name onto XDG_CONFIG_HOME, so even a name with a leading dot is
        // exactly one folder below it.
        EXPECT_EQ(PreferencesStore::suiteFolder(name), fs::path(std::getenv("XDG_CONFIG_HOME")) / name);
    }
    for (const std::string& name : {std::string(), std::string("."), std::string(".."), std::string("a/b"),
                                    std::string("/etc"), std::string("a\0b", 3), std::string(256, 'x')}) {
        EXPECT_FALSE(PreferencesStore::isValidSuiteName(name)) << name;
        EXPECT_THROW(PreferencesStore::suiteFolder(name), PreferencesError) << name;
    }
}

// Two programs write different keys at the same time: every write of each
// must survive the other's.
TEST(PreferencesStoreTest, TwoProcessesWritingDifferentKeysLoseNoWrite) {
    test::TemporaryDirectory root;
    const auto folder = root / "suite";
    // Each writer stops at 600 rounds or after two seconds, whichever comes first, which bounds
    // the test's length.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    constexpr int maximumWrites = 600;

    // Each writer stores a key of its own per round and checks that its own
    // latest value reads back at once; it reports its count of rounds.
    const auto runWriter = [&](const std::string& prefix) -> int {
        PreferencesStore store(folder);
        int rounds = 0;
        while (rounds < maximumWrites && std::chrono::steady_clock::now() < deadline) {
            store.setValue(prefix + std::to_string(rounds), std::int64_t{rounds});
            store.setValue(prefix + "latest", std::int64_t{rounds});
            if (store.value(prefix + "latest") != PreferenceValue(std::int64_t{rounds}))
                return -1;
            ++rounds;
        }
        return rounds;
    };

    int channel[2];
    // The pipe carries the child's round count back to the parent.
    ASSERT_EQ(::pipe(channel), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(channel[0]);
        const int rounds = runWriter("child-");
        const auto written = ::write(channel[1], &rounds, sizeof rounds);
        ::_exit(written == sizeof rounds ? 0 : 1);
    }
    ::close(channel[1]);
    const int parentRounds = runWriter("parent-");
    // -2 differs from every value runWriter returns, so a read that never filled it stays
    // recognisable.
    int childRounds = -2;
    ASSERT_EQ(::read(channel[0], &childRounds, sizeof childRounds), static_cast<ssize_t>(sizeof childRounds));
    ::close(channel[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Both writers must have completed rounds; -1 from either one means a read-back mismatch.
    ASSERT_GT(parentRounds, 0);
    ASSERT_GT(childRounds, 0);

    // A fresh store checks that every key of both writers survived and that no damaged copy
    // appeared.
    PreferencesStore store(folder);
    for (const auto& [prefix, rounds] :
         {std::pair{std::string("parent-"), parentRounds}, std::pair{std::string("child-"), childRounds}}) {
        for (int i = 0; i < rounds; ++i)
            ASSERT_EQ(store.value(prefix + std::to_string(i)), PreferenceValue(std::int64_t{i}))
                << prefix << i;
        EXPECT_EQ(store.value(prefix + "latest"), PreferenceValue(std::int64_t{rounds - 1}));
    }
    EXPECT_TRUE(damagedCopies(folder).empty());
}

// Readers take no lock: a reader racing the writer must never see a
// half-written file, only the old or the new one.
TEST(PreferencesStoreTest, ReadersRacingAWriterSeeOnlyWholeFiles) {
    test::TemporaryDirectory root;
    PreferencesStore writer(root / "suite");
    // A 4096-byte value makes each file large enough that a partly written file would not compare
    // equal to the whole one.
    writer.setValue("stable", std::string(4096, 's'));
    std::atomic<bool> done = false;
    std::atomic<int> failures = 0;
    std::thread readerThread([&] {
        PreferencesStore reader(root / "suite");
        while (!done) {
            if (reader.value("stable") != PreferenceValue(std::string(4096, 's')))
                ++failures;
        }
    });
    // Each write rewrites the whole file, the stable value included, while the reader keeps
    // comparing it.
    for (std::int64_t i = 0; i < 100; ++i)
        writer.setValue("counter", i);
    done = true;
    readerThread.join();
    EXPECT_EQ(failures, 0);
}
