// The app state: the start-up order and its failure paths, the login-item
// rule, the search semantics with paging, and the change announcements.

#include "Vantorel/state/AppState.h"

#include "Vantorel/state/LoginItem.h"
#include "VantorelShared/settings/AppSettings.h"
#include "VantorelShared/settings/CredentialStore.h"
#include "VantorelShared/settings/PreferencesStore.h"
#include "VantorelShared/store/DatabaseManager.h"
#include "VantorelShared/store/StoreError.h"
#include "tests/Vantorel/support/JournaledStore.h"
#include "tests/support/NoCredentials.h"
#include "tests/support/TemporaryDirectory.h"

#include <QSignalSpy>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace vantorel;
using test::JournaledStore;
using test::NoCredentials;
using testing::ElementsAre;

namespace {

using Journal = std::shared_ptr<std::vector<std::string>>;

// This login-item fake writes each status query and each registration to the journal and answers a
// fixed status. When failing is set, registerItem throws LoginItemError after writing its journal
// line.
class JournaledLoginItem final : public LoginItemService {
public:
    JournaledLoginItem(Journal journal, LoginItemStatus status, bool failing = false)
        : m_journal(std::move(journal)), m_status(status), m_failing(failing) {}
    LoginItemStatus status() override {
        m_journal->push_back("loginItem status");
        return m_status;
    }
    void registerItem() override {
        m_journal->push_back("loginItem register");
        if (m_failing)
            throw LoginItemError("could not write the entry");
    }

private:
    Journal m_journal;
    LoginItemStatus m_status;
    bool m_failing;
};

// Builds a capture on display 1 whose image path uses the whole seconds of capturedAt. For
// example, 1000.0 gives "captures/1000_1.jpg".
Capture capture(double capturedAt, std::string text) {
    Capture c;
    c.capturedAt = capturedAt;
    c.displayID = 1;
    c.imagePath = "captures/" + std::to_string(static_cast<long long>(capturedAt)) + "_1.jpg";
    c.ocrText = std::move(text);
    return c;
}

// The lambdas capture this, so they read failFileOpen, permitted, installed and seed when they
// run, not when dependencies() is called.
class AppStateTest : public testing::Test {
protected:
    // Dependencies that journal each step; the store is a JournaledStore
    // (opened at the path or, when that fails, in memory).
    AppState::Dependencies dependencies(LoginItemStatus status = LoginItemStatus::enabled) {
        AppState::Dependencies d;
        d.makeSettings = [this] {
            journal->push_back("settings");
            return std::make_unique<AppSettings>(std::make_shared<PreferencesStore>(home / "suite"),
                                                 std::make_shared<NoCredentials>());
        };
        d.dataFolder = home / "data" / "org.vantorel.Vantorel";
        d.openStore = [this](const std::optional<std::string>& path) -> std::unique_ptr<DatabaseManaging> {
            // The journal line records whether the file's folder existed when the store was
            // opened. StartsUpInOrder uses it to check that the data folder is made before the
            // open.
            journal->push_back(
                path ? "open " + std::filesystem::path(*path).filename().string() +
                           (std::filesystem::is_directory(std::filesystem::path(*path).parent_path())
                                ? " in existing folder"
                                : " in missing folder")
                     : "open in memory");
            // Only a file open fails. The retry with no path succeeds, and that is the in-memory
            // fallback the tests check.
            if (path && failFileOpen)
                throw StoreError(14, "unable to open database file");
            auto store = std::make_unique<JournaledStore>(journal);
            // opened is set only when a store is actually built, so it always points at the last
            // store handed out. Tests use it to flip failing or holdSearches on the store AppState
            // owns.
            opened = store.get();
            // The seed is inserted on every open, so each store this lambda builds starts with the
            // same rows.
            for (auto c : seed)
                store->insert(c);
            return store;
        };
        d.loginItem = std::make_shared<JournaledLoginItem>(journal, status);
        d.screenPermission = [this] {
            journal->push_back("permission");
            return permitted;
        };
        // Journals the program and its arguments as one line joined by spaces, such as "start
        // gnome-control-center privacy".
        d.startProgram = [this](const QString& program, const QStringList& arguments) {
            journal->push_back(("start " + QStringList(program).join(' ') +
                                (arguments.isEmpty() ? QString() : ' ' + arguments.join(' ')))
                                   .toStdString());
            return true;
        };
        // Unlike the fields the lambdas read, currentDesktop is copied here, so it must be set
        // before dependencies() is called.
        d.currentDesktop = currentDesktop;
        d.isInstalled = [this](const QString& program) { return installed.contains(program); };
        return d;
    }

    // Starts the search of `query` and waits for its results.
    static void searchFor(AppState& state, const QString& query) {
        state.setSearchQuery(query);
        state.search();
        waitForSearch(state);
    }
    static void waitForSearch(AppState& state) {
        // Bounded only so that a search that never answers ends the test.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !state.searching(); }, 120'000));
    }

    test::TemporaryDirectory home;
    Journal journal = std::make_shared<std::vector<std::string>>();
    bool failFileOpen = false;
    bool permitted = true;
    QString currentDesktop;
    QStringList installed;
    std::vector<Capture> seed;
    JournaledStore* opened = nullptr;
};

// Start-up order: settings, then the store opened in a data folder that already exists. Next the
// login item is queried and registered because it is notRegistered, then the newest 50 captures
// are fetched, and screen permission is asked last.
TEST_F(AppStateTest, StartsUpInOrder) {
    seed = {capture(1000, "older"), capture(2000, "newer")};
    AppState state(dependencies(LoginItemStatus::notRegistered));
    EXPECT_THAT(*journal,
                ElementsAre("settings", "open captures.sqlite in existing folder", "loginItem status",
                            "loginItem register", "fetchRecent 50", "permission"));
    ASSERT_EQ(state.recentCaptures().size(), 2u);
    // Recent captures come newest first, so the capture seeded at 2000 sits before the one at
    // 1000.
    EXPECT_EQ(state.recentCaptures()[0].ocrText, "newer");
    EXPECT_TRUE(state.hasScreenPermission());
    EXPECT_TRUE(state.searchQuery().isEmpty());
    EXPECT_TRUE(state.searchResults().empty());
    EXPECT_EQ(state.dataFolder(), home / "data" / "org.vantorel.Vantorel");
}

TEST_F(AppStateTest, FallsBackToAnEmptyInMemoryStoreWhenTheFileCannotBeOpened) {
    failFileOpen = true;
    AppState state(dependencies());
    EXPECT_THAT(*journal, ElementsAre("settings", "open captures.sqlite in existing folder", "open in memory",
                                      "loginItem status", "fetchRecent 50", "permission"));
    // The first open throws before a store is built, so opened is the in-memory store from the
    // retry, and db() must be that same object.
    EXPECT_EQ(&state.db(), opened);
    EXPECT_TRUE(state.recentCaptures().empty());
}

// A plain file blocks the data folder's parent, so no folder can be made. The row inserted and
// found again shows the state still runs on a working store, and the last check shows nothing was
// created on disk.
TEST_F(AppStateTest, RunsOnTheRealStoreInMemoryWhenTheDataFolderCannotBeMade) {
    // A file where the data folder's parent should be: nothing can be made.
    std::ofstream(home / "blocker") << "x";
    AppState::Dependencies d = dependencies();
    d.dataFolder = home / "blocker" / "org.vantorel.Vantorel";
    d.openStore = [](const std::optional<std::string>& path) -> std::unique_ptr<DatabaseManaging> {
        return std::make_unique<DatabaseManager>(path);
    };
    AppState state(std::move(d));
    Capture c = capture(1000, "kept in memory");
    state.db().insert(c);
    searchFor(state, "memory");
    ASSERT_EQ(state.searchResults().size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(home / "blocker" / "org.vantorel.Vantorel"));
}

TEST_F(AppStateTest, StopsWithTheFatalLineWhenNotEvenMemoryOpens) {
    // EXPECT_EXIT runs the block in a child process and matches its standard error against the
    // regex. That output must be exactly one line: the source file and line, then the SQLite code
    // and message from the thrown StoreError.
    EXPECT_EXIT(
        {
            AppState::Dependencies d = dependencies();
            d.openStore = [](const std::optional<std::string>&) -> std::unique_ptr<DatabaseManaging> {
                // Every open throws, the in-memory retry included, so the store has nothing to
                // fall back to.
                throw StoreError(7, "out of memory");
            };
            AppState state(std::move(d));
        },
        // The report both programs give: the source and line, then why.
        testing::ExitedWithCode(1),
        "^Vantorel/state/AppState\\.cpp:[0-9]+: SQLite error 7: out of memory\n$");
}

// Registration is tried only for notRegistered. The enabled, requiresApproval and notFound
// statuses are all left alone.
TEST_F(AppStateTest, RegistersTheLoginItemOnlyWhenNotRegistered) {
    const struct {
        LoginItemStatus status;
        bool registers;
    } cases[] = {
        {LoginItemStatus::notRegistered, true},
        {LoginItemStatus::enabled, false},
        {LoginItemStatus::requiresApproval, false},
        {LoginItemStatus::notFound, false},
    };
    for (const auto& c : cases) {
        // The journal is shared between iterations, so it is cleared before each AppState is
        // built.
        journal->clear();
        AppState state(dependencies(c.status));
        const bool registered =
            std::find(journal->begin(), journal->end(), "loginItem register") != journal->end();
        // The status is printed as its integer so that a failing case can be told apart.
        EXPECT_EQ(registered, c.registers) << static_cast<int>(c.status);
    }
    // A failed registration is dropped: the app starts all the same.
    journal->clear();
    auto d = dependencies();
    d.loginItem = std::make_shared<JournaledLoginItem>(journal, LoginItemStatus::notRegistered, true);
    AppState state(std::move(d));
    // "fetchRecent 50" comes after the login step, so finding it shows that start-up continued
    // past the thrown LoginItemError.
    EXPECT_THAT(*journal, testing::Contains("fetchRecent 50"));
}

TEST_F(AppStateTest, SearchFollowsTheWholeQueryAndAnnouncesEveryAssignment) {
    seed = {capture(1000, "alpha report"), capture(2000, "beta report"), capture(3000, "alpha memo")};
    AppState state(dependencies());
    // Results come newest first: "alpha" lists the memo at 3000 before the report at 1000.
    // Matching ignores case and needs every word, so "ALPHA rep" drops "alpha memo". A failing
    // store gives empty results and no error.
    const struct {
        std::string query;
        bool asksStore;
        std::vector<std::string> texts;
        bool storeFails = false;
    } cases[] = {
        {"", false, {}},
        {" ", true, {}},
        {"alpha", true, {"alpha memo", "alpha report"}},
        {"ALPHA rep", true, {"alpha report"}},
        {"alpha re", true, {}}, // a piece under three characters finds nothing
        {"alpha report", true, {"alpha report"}},
        {"report", true, {"beta report", "alpha report"}},
        {"zzz", true, {}},
        {"alpha", true, {}, true},
        {"", false, {}, true},
    };
    for (const auto& c : cases) {
        // failing is set for each case, so the last two cases search a store that throws. The
        // final empty query shows that even a failing store is not asked.
        opened->failing = c.storeFails;
        journal->clear();
        QSignalSpy willChange(&state, &AppState::objectWillChange);
        searchFor(state, QString::fromStdString(c.query));
        // Every search announces objectWillChange twice, whatever its outcome, including an empty
        // query and a failed search.
        EXPECT_EQ(willChange.count(), 2) << c.query;
        // An empty query never reaches the store, but a single space does.
        EXPECT_EQ(!journal->empty(), c.asksStore) << c.query;
        std::vector<std::string> texts;
        for (const auto& result : state.searchResults())
            texts.push_back(*result.ocrText);
        EXPECT_EQ(texts, c.texts) << c.query;
    }
}

// The 250 seeded rows fill the first page, and two more pages then come through
// searchResultsExtended, so paging takes three reads in all.
TEST_F(AppStateTest, SearchReadsPagesAsTheyAreAskedFor) {
    for (int i = 0; i < 250; ++i)
        seed.push_back(capture(1000 + i, "paged row " + std::to_string(i)));
    AppState state(dependencies());
    searchFor(state, "paged");
    EXPECT_EQ(state.searchResults().size(), static_cast<std::size_t>(AppState::searchPageSize));
    QSignalSpy extended(&state, &AppState::searchResultsExtended);
    while (state.canFetchMoreSearchResults()) {
        state.fetchMoreSearchResults();
        // Asked again while a page is being read: still one page.
        state.fetchMoreSearchResults();
        waitForSearch(state);
    }
    EXPECT_EQ(extended.count(), 2);
    // After paging, the collected results must equal a single store search for the same query, in
    // the same order.
    EXPECT_EQ(state.searchResults(), state.db().search("paged"));

    // A store failing on a later page ends the paging and keeps what was read.
    state.search();
    waitForSearch(state);
    opened->failing = true;
    state.fetchMoreSearchResults();
    waitForSearch(state);
    EXPECT_FALSE(state.canFetchMoreSearchResults());
    // Only the first page is kept, because the failed read adds nothing and turns paging off.
    EXPECT_EQ(state.searchResults().size(), static_cast<std::size_t>(AppState::searchPageSize));
}

TEST_F(AppStateTest, ReloadingTheRecentListEmptiesItWhenTheStoreFails) {
    seed = {capture(1000, "one")};
    AppState state(dependencies());
    ASSERT_EQ(state.recentCaptures().size(), 1u);
    QSignalSpy willChange(&state, &AppState::objectWillChange);
    // A reload announces a change even when the list comes back the same.
    state.reloadRecentCaptures();
    EXPECT_EQ(state.recentCaptures().size(), 1u);
    opened->failing = true;
    state.reloadRecentCaptures();
    EXPECT_TRUE(state.recentCaptures().empty());
    state.setHasScreenPermission(false);
    state.setHasScreenPermission(false);
    // There are four announcements: both reloads and both permission stores, even though the
    // second store repeats false.
    EXPECT_EQ(willChange.count(), 4);
}

// This test runs on the real store at the data folder path. Each change to the file is followed by
// reopenStoreIfReplaced and a reload, then a write, and the file at the path must hold that write.
TEST_F(AppStateTest, ReopensTheStoreRemovedOrReplacedAtItsPath) {
    AppState::Dependencies d = dependencies();
    const std::filesystem::path database = d.dataFolder / "captures.sqlite";
    d.openStore = [](const std::optional<std::string>& path) -> std::unique_ptr<DatabaseManaging> {
        return std::make_unique<DatabaseManager>(path);
    };
    AppState state(std::move(d));
    Capture first = capture(1000, "in the first store");
    state.db().insert(first);

    // Both changes are applied in order to the same state, so "replaced" acts on the store
    // reopened after "removed".
    const std::pair<const char*, std::function<void()>> changes[] = {
        {"removed", [&] { std::filesystem::remove(database); }},
        {"replaced",
         [&] {
             const std::filesystem::path replacement = home / "replacement.sqlite";
             {
                 // This block ends, destroying the replacement's store, before the file is renamed
                 // over the path.
                 DatabaseManager store(replacement.string());
                 Capture restored = capture(3000, "in the replacement");
                 store.insert(restored);
             }
             std::filesystem::rename(replacement, database);
         }},
    };
    for (const auto& [change, apply] : changes) {
        SCOPED_TRACE(std::string("the store was ") + change);
        apply();
        state.reopenStoreIfReplaced();
        // The reload must follow the reopen for recentCaptures to reflect the file now at the
        // path.
        state.reloadRecentCaptures();
        Capture written = capture(2000, std::string("written after it was ") + change);
        state.db().insert(written);
        // What the app wrote is in the file at the path, beside what that
        // file held.
        DatabaseManager atPath(database.string());
        std::vector<std::string> texts;
        for (const auto& row : atPath.fetchRecent(10))
            texts.push_back(*row.ocrText);
        if (std::string(change) == "removed") {
            EXPECT_THAT(texts, testing::ElementsAre("written after it was removed"));
            // The list was reloaded before the write, so it is empty even though the new file now
            // holds one row.
            EXPECT_TRUE(state.recentCaptures().empty());
        } else {
            // Newest first: the replacement's row at 3000 comes before the app's write at 2000.
            EXPECT_THAT(texts, testing::ElementsAre("in the replacement", "written after it was replaced"));
            ASSERT_EQ(state.recentCaptures().size(), 1u);
            EXPECT_EQ(state.recentCaptures()[0].ocrText, "in the replacement");
        }
    }
}

// A colon-separated desktop such as "ubuntu:GNOME" still picks GNOME's panel. On KDE,
// systemsettings with its module argument wins over gnome-control-center. A lone systemsettings5
// or another desktop's tool starts without arguments, even one that does not match the desktop.
// With nothing installed, both calls return false.
TEST_F(AppStateTest, OpensTheDesktopsOwnSettingsWherePermissionsLive) {
    const struct {
        const char* desktop;
        QStringList installed;
        const char* started; // none: nothing can be opened
    } cases[] = {
        {"GNOME", {"gnome-control-center"}, "start gnome-control-center privacy"},
        {"ubuntu:GNOME", {"gnome-control-center", "systemsettings"}, "start gnome-control-center privacy"},
        {"KDE", {"systemsettings", "gnome-control-center"}, "start systemsettings kcm_app-permissions"},
        {"KDE", {"systemsettings5"}, "start systemsettings5"},
        {"XFCE", {"xfce4-settings-manager"}, "start xfce4-settings-manager"},
        {"", {"mate-control-center"}, "start mate-control-center"},
        {"GNOME", {"cinnamon-settings"}, "start cinnamon-settings"},
        {"sway", {}, nullptr},
        {"", {}, nullptr},
    };
    for (const auto& c : cases) {
        currentDesktop = QString::fromLatin1(c.desktop);
        installed = c.installed;
        AppState state(dependencies());
        // The journal is cleared after construction, so it holds only what openPrivacySettings
        // starts. canOpenPrivacySettings must start nothing.
        journal->clear();
        EXPECT_EQ(state.canOpenPrivacySettings(), c.started != nullptr) << c.desktop;
        EXPECT_EQ(state.openPrivacySettings(), c.started != nullptr) << c.desktop;
        if (c.started)
            EXPECT_THAT(*journal, ElementsAre(std::string(c.started))) << c.desktop;
        else
            EXPECT_TRUE(journal->empty()) << c.desktop;
    }
}

// holdSearches keeps the store from answering. All four searches return while it holds, and once
// released only the newest query's results arrive, in one searchResultsChanged.
TEST_F(AppStateTest, TypingGoesOnWhileTheStoreSearchesAndOnlyTheNewestResultsAreKept) {
    seed = {capture(1000, "alpha report"), capture(2000, "beta report"), capture(3000, "alpha memo")};
    AppState state(dependencies());
    opened->holdSearches(true);
    QSignalSpy results(&state, &AppState::searchResultsChanged);
    // Each edit returns at once although the store answers none of them.
    for (const char* query : {"alp", "alph", "alpha", "report"}) {
        state.setSearchQuery(QString::fromLatin1(query));
        state.search();
    }
    EXPECT_TRUE(state.searching());
    EXPECT_EQ(results.count(), 0);
    opened->holdSearches(false);
    waitForSearch(state);
    // The stale queries' results were dropped: one announcement, the newest's.
    EXPECT_EQ(results.count(), 1);
    // resultsQuery names the query that the shown results belong to, which is the last one typed.
    EXPECT_EQ(state.resultsQuery(), "report");
    std::vector<std::string> texts;
    for (const auto& result : state.searchResults())
        texts.push_back(*result.ocrText);
    EXPECT_EQ(texts, (std::vector<std::string>{"beta report", "alpha report"}));

    // Emptying the field while a search runs drops its results too.
    opened->holdSearches(true);
    state.setSearchQuery("memo");
    state.search();
    // An empty query does not ask the store, yet it must still supersede the held "memo" search so
    // that the late answer is dropped.
    state.setSearchQuery("");
    state.search();
    opened->holdSearches(false);
    waitForSearch(state);
    EXPECT_TRUE(state.searchResults().empty());
    EXPECT_EQ(state.resultsQuery(), "");
}

} // namespace
