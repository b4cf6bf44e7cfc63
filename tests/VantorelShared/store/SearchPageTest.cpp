// The paged search: for a table of queries, every page size joined gives
// exactly search(query), on a real SQLite file.

#include "VantorelShared/store/CaptureQueries.h"
#include "VantorelShared/store/DatabaseManager.h"
#include "VantorelShared/store/sqlite/SqliteConnection.h"
#include "tests/support/CaptureFactory.h"
#include "tests/support/QueryPlan.h"
#include "tests/support/TemporaryDirectory.h"

#include <cctype>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <limits>

using namespace vantorel;
using testing::HasSubstr;
using testing::Not;
using vantorel::test::makeCapture;

namespace {

std::vector<Capture> allPages(DatabaseManaging& store, std::string_view query, std::int64_t limit) {
    std::vector<Capture> joined;
    std::optional<SearchCursor> cursor;
    for (int pages = 0; pages < 10'000; ++pages) {
        auto page = store.searchPage(query, cursor, limit);
        EXPECT_LE(static_cast<std::int64_t>(page.captures.size()), limit);
        joined.insert(joined.end(), page.captures.begin(), page.captures.end());
        if (!page.next)
            return joined;
        cursor = page.next;
    }
    ADD_FAILURE() << "paging did not end";
    return joined;
}

// A store that pages through the protocol's own form, over a real store.
class PagedByProtocol final : public DatabaseManaging {
public:
    explicit PagedByProtocol(DatabaseManager& store) : m_store(store) {}
    void insert(Capture& capture) override { m_store.insert(capture); }
    std::vector<Capture> search(std::string_view query) override { return m_store.search(query); }
    std::vector<Capture> fetchRecent(std::int64_t limit) override { return m_store.fetchRecent(limit); }
    std::vector<std::string> deleteOlderThan(double seconds) override {
        return m_store.deleteOlderThan(seconds);
    }
    std::int64_t totalDiskSize(const std::filesystem::path& folder) override {
        return m_store.totalDiskSize(folder);
    }
    std::unordered_set<std::string> fetchImagePaths() override { return m_store.fetchImagePaths(); }

private:
    DatabaseManager& m_store;
};

// Words in every other captured row, so that a query of all of them finds
// exactly the rows of the rarest ("lima").
constexpr const char* everyRowWords = " alpha bravo charlie delta echo foxtrot golf hotel india juliet kilo";

// `count` copies of the words, each also in capitals.
std::string repeated(std::string_view words, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += std::string(words) + " ";
        for (const char c : words)
            text += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        text += " ";
    }
    return text;
}

struct SearchCase {
    std::string query;
    std::size_t matches;
};

class SearchPageTest : public testing::Test {
protected:
    void SetUp() override {
        // 400 captured rows, "common" in every one (the index walk), "rare"
        // in 3 (the list of matches), Japanese in some, runs of equal capture
        // times, then archive rows whose old times carry the newest ids.
        for (int i = 0; i < 400; ++i) {
            std::string text = "common text " + std::to_string(i) + everyRowWords;
            if (i % 2 == 0)
                text += " lima";
            if (i % 150 == 7)
                text += " rare";
            if (i % 3 == 0)
                text += " ファイルを保存しました";
            if (i % 50 == 3)
                text += " 議事録";
            Capture capture =
                makeCapture(1'700'000'000.0 + (i / 4) * 10.0).image("captures/a.jpg").text(text);
            store.insert(capture);
        }
        for (int i = 0; i < 30; ++i) {
            Capture capture = makeCapture(1'600'000'000.0 + (i % 5) * 10.0)
                                  .image("/archive/screenshots/a.png")
                                  .text("common archived " + std::string(i % 10 == 0 ? "rare" : "old") +
                                        (i % 10 == 1 ? " 議事録" : ""))
                                  .archived();
            store.insert(capture);
        }
    }

    // Every page size joined gives exactly search(query), which finds the
    // number of rows the case says.
    void expectPagesJoinedEqualTheSearch(const std::vector<SearchCase>& cases) {
        for (const auto& c : cases) {
            const auto name = c.query.substr(0, 60);
            const auto expected = store.search(c.query);
            EXPECT_EQ(expected.size(), c.matches) << name;
            for (const std::int64_t limit : {1, 2, 3, 7, 100, 1000})
                EXPECT_EQ(allPages(store, c.query, limit), expected) << name << " by " << limit;
            PagedByProtocol byProtocol(store);
            EXPECT_EQ(allPages(byProtocol, c.query, 7), expected) << name << " through the protocol";
        }
    }

    static std::vector<SearchCase> queries() {
        return {
            {"common", 430},      // broad: the walk fills each page at once
            {"rare", 6},          // selective: the walk gives up, the list serves
            {"archived rare", 3}, // archive rows only
            {"text 399", 1},
            {"ファイル", 134},                 // Japanese, broad
            {"議事録", 11},                    // Japanese, selective, archive rows too
            {"common ファイル 保存しま", 134}, // several words
            {"nothing here", 0},               // no match
            {"co", 0},                         // a piece without a trigram
            {"", 0},                           // no word at all
            {"\"common\" *ext*", 400},         // query syntax stays text
            // Many words, repeated, in capitals, and pieces of each other:
            // never more than the rarest finds.
            {repeated(everyRowWords, 20) + " lima ALP ravo", 200},
            {"lima " + repeated(everyRowWords, 20), 200},
            {repeated(everyRowWords, 20) + " rare", 3},
            {repeated(everyRowWords, 20) + " absent", 0},
        };
    }

    test::TemporaryDirectory folder;
    DatabaseManager store{(folder / "captures.sqlite").string()};
};

TEST_F(SearchPageTest, AllPagesJoinedEqualTheSearch) {
    expectPagesJoinedEqualTheSearch(queries());
}

// A clock set ahead and put right again leaves rows whose old ids carry the
// newest times.
TEST_F(SearchPageTest, AllPagesJoinedEqualTheSearchWithOldRowsOfNewTimes) {
    SqliteConnection connection((folder / "captures.sqlite").string(), SqliteOpenMode::ReadWriteCreate);
    for (const auto& row : {"common rare ahead", "common ahead ファイル", "ahead"}) {
        Capture capture = makeCapture(1'900'000'000.0).image("captures/a.jpg").text(row);
        store.insert(capture);
        connection.execute("UPDATE captures SET id = -" + std::to_string(*capture.id) +
                           " WHERE id = " + std::to_string(*capture.id));
    }
    auto cases = queries();
    cases[0].matches += 2; // common
    cases[1].matches += 1; // rare
    cases[4].matches += 1; // ファイル
    cases.push_back({"ahead", 3});
    expectPagesJoinedEqualTheSearch(cases);
}

TEST_F(SearchPageTest, ManyWordsFindTheRowsOfTheRarest) {
    const auto rarest = store.search("lima");
    ASSERT_EQ(rarest.size(), 200U);
    EXPECT_EQ(store.search(repeated(everyRowWords, 50) + "lima"), rarest);
    EXPECT_EQ(store.search("lima " + repeated(everyRowWords, 50)), rarest);
    EXPECT_EQ(allPages(store, repeated(everyRowWords, 50) + "lima", 30), rarest);
}

// Many words are first sieved by a few of their rarest trigrams, which a row
// can hold without holding the words; the rows that pass are then checked
// one by one.
TEST_F(SearchPageTest, ManyWordsFindWhatTheirWordsFindNotWhatTheirTrigramsFind) {
    const auto insert = [&](const std::string& text, double capturedAt, bool archived) {
        Capture capture =
            makeCapture(capturedAt).image("captures/a.jpg").text(text + everyRowWords).archived(archived);
        store.insert(capture);
    };
    for (const auto* text : {"abcde cdefg", "abcde cdefg", "ÄRGER",
                             "ab\xff"
                             "cd"})
        insert(text, 1'750'000'000.0, false);
    // Archive rows take the newest ids with the oldest times.
    insert("zulu", 1'700'000'005.0, false);
    // Passes the sieve of "zulu" between rows that match.
    insert("zul ulu", 1'750'000'000.0, false);
    insert("zulu", 1'800'000'000.0, false);
    insert("zulu", 1'500'000'000.0, true);
    insert("zulu", 1'700'000'010.0, true);
    // Rows of "yankee" with some that pass its sieve between them, their
    // times falling as their ids rise.
    for (int i = 0; i < 48; ++i)
        insert(i % 4 == 2 ? "yanke nkee" : "yankee", 1'760'000'000.0 - i * 10.0, false);
    insert("yankee", 1'600'000'001.0, true);
    const auto many = repeated(everyRowWords, 2);
    expectPagesJoinedEqualTheSearch({
        {many + " abcdefg", 0},     // every trigram in two rows, the word in none
        {many + " abcde cdefg", 2}, // the same rows by their own words
        {many + " ärger", 1},       // letters beyond ASCII fold as the index folds them
        {many + " ab\xff"
                "cd",
         1}, // a word that is not UTF-8 is no part of the sieve
        {many + " zulu", 4},
        {many + " zulu absent", 0},
        {many + " yankee", 37},
        {many + " lima", 200}, // the rows that pass mostly match
    });
}

// The rows that pass the sieve of many words are checked against the words
// from their own text: exactly as the index reads it, column by column.
TEST_F(SearchPageTest, ManyWordsMatchRowsAsTheIndexReadsTheirText) {
    const auto insert = [&](const std::string& text, std::optional<std::string> summary = std::nullopt) {
        Capture capture = makeCapture(1'750'000'000.0)
                              .image("captures/a.jpg")
                              .text(std::string(everyRowWords) + " " + text)
                              .summary(std::move(summary));
        store.insert(capture);
    };
    insert("Straße ÉCOLE Ωμέγα");
    insert("\xE2\x84\xAA"
           "elvin scale"); // KELVIN SIGN
    insert("quebec wor", "ld romeo");
    insert("NOVEMBER Xray"); // ASCII alone, in capitals
    insert("", "sierra tango");
    insert("uni\x85"
           "form"); // a lone continuation byte
    insert("mno\xC1\x81"
           "pqr"); // an overlong sequence
    // The index stops at a NUL: the row holds the trigrams of "whiskey",
    // not the word.
    insert(std::string("victor whisk skey") + '\0' + " whiskey");
    insert("oscar papa");
    insert("oscar papa");
    // Hold every trigram of "oscar papa", not the words.
    insert("oscar papyrus apathy");
    insert("oscar paprika apache");
    // ASCII words among characters of other scripts, in capitals; one
    // spelled with a character that folds into ASCII, one with letters
    // that fold into other letters of their own width.
    insert("ファイル DENEB 保存 ＭＩＫＥ");
    insert("議事録 \xE2\x84\xAA"
           "epler");
    insert("議事録 kepl er");
    const std::vector<SearchCase> words = {
        {"école", 1},
        {"ΩΜΈΓΑ ÉCOLE", 1},
        {"STRAßE", 1},
        {"strasse", 0},
        {"kelvin", 1},
        {"Scale", 1},
        {"world", 0}, // split between the two columns
        {"quebec", 1},
        {"november xray", 1},
        {"XRAY NOVEMBER", 1},
        {"romeo", 1}, // in the summary only
        {"sierra tango", 1},
        {"quebec romeo", 1},
        {"uni\x85"
         "form",
         1},
        {"uni\xC2\x85"
         "form",
         1}, // the character the index reads there
        {"mno\xEF\xBF\xBDpqr", 1},
        {"victor", 1},
        {"whiskey", 0},
        {"oscar papa", 2},
        {"OSCAR PAPA", 2},
        {"oscar papa apathy", 0},
        {"oscar pa", 0}, // a piece without a trigram
        {"deneb", 1},
        {"DENEB ファイル", 1},
        {"mike", 0},
        {"ｍｉｋｅ", 1},
        {"deneb ｍｉｋｅ", 1},
        {"kepler", 1},
        {"議事録 KEPLER", 1},
    };
    // The words alone are few enough for one query of the index, and every
    // row that holds them holds the many words too.
    const auto many = repeated(everyRowWords, 2);
    std::vector<SearchCase> cases;
    for (const auto& c : words) {
        EXPECT_EQ(store.search(many + " " + c.query), store.search(c.query)) << c.query;
        cases.push_back({many + " " + c.query, c.matches});
    }
    expectPagesJoinedEqualTheSearch(cases);
}

// When more rows pass the sieve than are worth checking one by one, the
// many words' queries are walked together instead.
TEST_F(SearchPageTest, ManyWordsThatTooManyRowsPassWalkTheIndex) {
    SqliteConnection connection((folder / "captures.sqlite").string(), SqliteOpenMode::ReadWriteCreate);
    // Every seventh row holds the trigrams of "zebra", not the word.
    connection.execute(
        std::string("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 2999) "
                    "INSERT INTO captures (capturedAt, displayID, imagePath, ocrText, isArchived) "
                    "SELECT strftime('%Y-%m-%d %H:%M:%f', 1760000000 + i / 3, 'unixepoch'), 1, "
                    "'captures/a.jpg', '") +
        everyRowWords + "' || CASE WHEN i % 7 = 0 THEN ' zebr ebra' ELSE ' zebra' END, 0 FROM n");
    const auto many = repeated(everyRowWords, 2) + " zebra";
    const auto expected = store.search("zebra");
    ASSERT_EQ(expected.size(), 3000U - 429U);
    EXPECT_EQ(store.search(many), expected);
    for (const std::int64_t limit : {100, 1000})
        EXPECT_EQ(allPages(store, many, limit), expected) << limit;
}

TEST_F(SearchPageTest, APageOfNoRowsIsEmptyAndLeadsNowhere) {
    const auto cursor = store.searchPage("common", std::nullopt, 5).next;
    ASSERT_TRUE(cursor);
    PagedByProtocol byProtocol(store);
    for (DatabaseManaging* paged :
         {static_cast<DatabaseManaging*>(&store), static_cast<DatabaseManaging*>(&byProtocol)})
        for (const std::int64_t limit :
             {std::int64_t{0}, std::int64_t{-1}, std::numeric_limits<std::int64_t>::min()})
            for (const auto& after : {std::optional<SearchCursor>(), cursor}) {
                const auto page = paged->searchPage("common", after, limit);
                EXPECT_TRUE(page.captures.empty()) << limit;
                EXPECT_FALSE(page.next) << limit;
            }
    // A page as large as can be asked for holds every match.
    EXPECT_EQ(store.searchPage("common", std::nullopt, std::numeric_limits<std::int64_t>::max()).captures,
              store.search("common"));
}

TEST_F(SearchPageTest, EqualTimesComeByIdHighestFirstInBothPlans) {
    for (const char* query : {"common", "rare"}) {
        const auto results = store.search(query);
        for (std::size_t i = 1; i < results.size(); ++i) {
            const auto& a = results[i - 1];
            const auto& b = results[i];
            EXPECT_TRUE(a.capturedAt > b.capturedAt || (a.capturedAt == b.capturedAt && *a.id > *b.id))
                << query << " at " << i;
        }
    }
}

TEST_F(SearchPageTest, RowsStoredMeanwhileDoNotShiftTheNextPage) {
    auto first = store.searchPage("common", std::nullopt, 10);
    ASSERT_TRUE(first.next);
    Capture newer = makeCapture(1'800'000'000.0).image("captures/a.jpg").text("common newest");
    store.insert(newer);
    auto rest = allPages(store, "common", 1000);
    rest.erase(rest.begin()); // the newest row, stored after the first page
    std::vector<Capture> joined = first.captures;
    for (auto page = store.searchPage("common", first.next, 1000);;
         page = store.searchPage("common", page.next, 1000)) {
        joined.insert(joined.end(), page.captures.begin(), page.captures.end());
        if (!page.next)
            break;
    }
    EXPECT_EQ(joined, rest);
}

TEST_F(SearchPageTest, PageQueriesKeepTheirPlans) {
    SqliteConnection connection((folder / "captures.sqlite").string(), SqliteOpenMode::ReadOnly);
    auto plan = [&](std::string_view sql) { return test::queryPlan(connection, sql); };
    // The time walk reads only the capturedAt index, in its order, from the
    // cursor on; the matching ids come from the full-text index in its own
    // order: neither sorts.
    EXPECT_EQ(plan(CaptureQueries::timeWalk), "SCAN captures USING COVERING INDEX captures_on_capturedAt\n");
    EXPECT_EQ(plan(CaptureQueries::timeWalkAfter),
              "SEARCH captures USING COVERING INDEX captures_on_capturedAt (capturedAt<?)\n");
    EXPECT_THAT(plan(CaptureQueries::matchesNewestFirst),
                testing::StartsWith("SCAN captures_fts VIRTUAL TABLE"));
    EXPECT_THAT(plan(CaptureQueries::matchesNewestFirst), Not(HasSubstr("TEMP B-TREE")));
    EXPECT_EQ(plan(CaptureQueries::captureByID), "SEARCH captures USING INTEGER PRIMARY KEY (rowid=?)\n");
    // The sieve reads a few rows by their ids and the ends of the ids; the
    // full-text index gives a row asked about in its own order.
    EXPECT_EQ(plan(CaptureQueries::sampledText), "SEARCH captures USING INTEGER PRIMARY KEY (rowid>?)\n");
    EXPECT_THAT(plan(CaptureQueries::rowIDBounds), Not(HasSubstr("SCAN captures\n")));
    EXPECT_THAT(plan(CaptureQueries::sievedRows), testing::StartsWith("SCAN captures_fts VIRTUAL TABLE"));
    for (const auto row : {CaptureQueries::matchesRowFromOldest, CaptureQueries::matchesRowFromNewest}) {
        EXPECT_THAT(plan(row), testing::StartsWith("SCAN captures_fts VIRTUAL TABLE"));
        EXPECT_THAT(plan(row), Not(HasSubstr("TEMP B-TREE")));
    }
    // A row that passes the sieve is read from its id down, in the order
    // of the table.
    EXPECT_EQ(plan(CaptureQueries::rowsDownFrom), "SEARCH captures USING INTEGER PRIMARY KEY (rowid<?)\n");
    EXPECT_THAT(plan(CaptureQueries::fullTextAPI), Not(HasSubstr("captures")));
    // A list of ids: each row looked up by its id, then only those sorted.
    const auto listed = plan(CaptureQueries::listedPage);
    EXPECT_THAT(listed, testing::StartsWith("SCAN listed VIRTUAL TABLE"));
    EXPECT_THAT(listed, HasSubstr("SEARCH captures USING INTEGER PRIMARY KEY (rowid=?)"));
    EXPECT_THAT(listed, Not(HasSubstr("captures_on_capturedAt")));
}

} // namespace
