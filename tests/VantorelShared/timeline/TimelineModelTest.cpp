#include "VantorelShared/timeline/TimelineModel.h"

#include "VantorelShared/store/DatabaseManager.h"
#include "VantorelShared/store/StoreError.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

using vantorel::Capture;
using vantorel::DatabaseManager;
using vantorel::DatabaseManaging;
using vantorel::TimelineModel;

namespace {

// The real store, made to fail on demand.
class BreakableStore : public DatabaseManaging {
public:
    bool broken = false;
    int calls = 0;

    void insert(Capture& capture) override { check(), m_store.insert(capture); }
    std::vector<Capture> search(std::string_view query) override { return check(), m_store.search(query); }
    std::vector<Capture> fetchRecent(std::int64_t limit) override {
        return check(), m_store.fetchRecent(limit);
    }
    std::vector<std::string> deleteOlderThan(double seconds) override {
        return check(), m_store.deleteOlderThan(seconds);
    }
    std::int64_t totalDiskSize(const std::filesystem::path& folder) override {
        return m_store.totalDiskSize(folder);
    }
    std::unordered_set<std::string> fetchImagePaths() override { return check(), m_store.fetchImagePaths(); }

private:
    void check() {
        ++calls;
        if (broken)
            throw vantorel::StoreError(10, "disk I/O error");
    }
    DatabaseManager m_store{std::nullopt};
};

std::vector<std::string> texts(const std::vector<Capture>& captures) {
    std::vector<std::string> result;
    for (const auto& capture : captures)
        result.push_back(capture.ocrText.value_or(""));
    return result;
}

class TimelineModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // 105 captures, one second apart; every tenth mentions a needle.
        for (int i = 0; i < 105; ++i) {
            Capture capture;
            capture.capturedAt = 1700000000 + i;
            capture.imagePath = "captures/" + std::to_string(i) + ".jpg";
            capture.ocrText = (i % 10 == 0 ? "needle " : "hay ") + std::to_string(i);
            m_store->insert(capture);
        }
        m_store->calls = 0;
    }

    std::shared_ptr<BreakableStore> m_store = std::make_shared<BreakableStore>();
};

} // namespace

TEST_F(TimelineModelTest, LoadsTheMostRecentOrTheSearchResults) {
    TimelineModel model(m_store);
    EXPECT_EQ(m_store->calls, 0);
    EXPECT_TRUE(model.captures().empty());
    EXPECT_EQ(model.query(), "");

    model.loadRecent();
    ASSERT_EQ(model.captures().size(), 100u);
    EXPECT_EQ(model.captures().front().ocrText, "hay 104");
    EXPECT_EQ(model.captures().back().ocrText, "hay 5");

    model.update("needle");
    EXPECT_EQ(model.query(), "needle");
    EXPECT_EQ(texts(model.captures()),
              (std::vector<std::string>{"needle 100", "needle 90", "needle 80", "needle 70", "needle 60",
                                        "needle 50", "needle 40", "needle 30", "needle 20", "needle 10",
                                        "needle 0"}));
    // loadRecent keeps the query.
    model.loadRecent();
    EXPECT_EQ(model.query(), "needle");
    EXPECT_EQ(model.captures().size(), 100u);

    // A text of blanks is a search, which finds nothing; it is kept as typed.
    model.update(" ");
    EXPECT_EQ(model.query(), " ");
    EXPECT_TRUE(model.captures().empty());

    model.update("");
    EXPECT_EQ(model.captures().size(), 100u);
}

TEST_F(TimelineModelTest, StoreFailureLeavesNoCaptures) {
    struct Case {
        std::string name;
        std::function<void(TimelineModel&)> operation;
        std::string query; // afterwards
    };
    const std::vector<Case> cases = {
        {"loadRecent", [](TimelineModel& model) { model.loadRecent(); }, "before"},
        {"update with empty text", [](TimelineModel& model) { model.update(""); }, ""},
        {"update with a word", [](TimelineModel& model) { model.update("needle"); }, "needle"},
    };
    for (const auto& c : cases) {
        TimelineModel model(m_store);
        m_store->broken = false;
        model.update("before");
        model.loadRecent();
        ASSERT_FALSE(model.captures().empty());
        m_store->broken = true;
        c.operation(model);
        EXPECT_TRUE(model.captures().empty()) << c.name;
        EXPECT_EQ(model.query(), c.query) << c.name;
    }
}
