// The paged search: for a table of queries, every page size joined gives
// exactly search(query), on a real SQLite file.

#include "VantorelShared/store/CaptureQueries.h"
#include "VantorelShared/store/DatabaseManager.h"
#include "VantorelShared/store/sqlite/SqliteConnection.h"
#include "tests/support/CaptureFactory.h"
#include "tests/support/QueryPlan.h"
#include "tests/support/TemporaryDirectory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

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

class SearchPageTest : public testing::Test {
protected:
    void SetUp() override {
        // 400 captured rows, "common" in every one (the index walk), "rare"
        // in 3 (the sorted join), runs of equal capture times, then archive
        // rows whose old times carry the newest ids.
        for (int i = 0; i < 400; ++i) {
            std::string text = "common text " + std::to_string(i);
            if (i % 150 == 7)
                text += " rare";
            Capture capture =
                makeCapture(1'700'000'000.0 + (i / 4) * 10.0).image("captures/a.jpg").text(text);
            store.insert(capture);
        }
        for (int i = 0; i < 30; ++i) {
            Capture capture = makeCapture(1'600'000'000.0 + (i % 5) * 10.0)
                                  .image("/archive/screenshots/a.png")
                                  .text("common archived " + std::string(i % 10 == 0 ? "rare" : "old"))
                                  .archived();
            store.insert(capture);
        }
    }

    test::TemporaryDirectory folder;
    DatabaseManager store{(folder / "captures.sqlite").string()};
};

TEST_F(SearchPageTest, AllPagesJoinedEqualTheSearch) {
    const struct {
        const char* query;
        std::size_t matches;
    } cases[] = {
        {"common", 430},      // broad: walks the capturedAt index
        {"rare", 6},          // selective: sorts the few matches
        {"archived rare", 3}, // archive rows only
        {"text 399", 1},
        {"nothing here", 0},       // no match
        {"co", 0},                 // a piece without a trigram
        {" ", 0},                  // no word at all
        {"\"common\" *ext*", 400}, // query syntax stays text
    };
    for (const auto& c : cases) {
        const auto expected = store.search(c.query);
        EXPECT_EQ(expected.size(), c.matches) << c.query;
        for (const std::int64_t limit : {1, 2, 3, 7, 100, 1000})
            EXPECT_EQ(allPages(store, c.query, limit), expected) << c.query << " by " << limit;
        PagedByProtocol byProtocol(store);
        EXPECT_EQ(allPages(byProtocol, c.query, 7), expected) << c.query << " through the protocol";
    }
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
    // The index walk stops after one page: no sort of the matches.
    for (const auto sql : {CaptureQueries::searchManyFirstPage, CaptureQueries::searchManyNextPage}) {
        const auto many = plan(sql);
        EXPECT_THAT(many, HasSubstr("captures USING INDEX captures_on_capturedAt")) << sql;
        EXPECT_THAT(many, Not(HasSubstr("TEMP B-TREE"))) << sql;
    }
    EXPECT_THAT(plan(CaptureQueries::searchManyNextPage),
                HasSubstr("SEARCH captures USING INDEX captures_on_capturedAt (capturedAt<?)"));
    // The few matches are found through the full-text index, then sorted.
    const auto few = plan(CaptureQueries::searchFewPage);
    EXPECT_THAT(few, testing::StartsWith("SCAN captures_fts VIRTUAL TABLE"));
    EXPECT_THAT(few, Not(HasSubstr("captures_on_capturedAt")));
}

} // namespace
