#include "VantorelShared/platform/wayland/WaylandDisplayList.h"

#include "tests/support/PrivateWaylandSession.h"

#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <vector>

using vantorel::displayIDsForNames;
using vantorel::DisplayInfo;
using vantorel::DisplayList;
using vantorel::WaylandDisplayList;
using vantorel::test::PrivateWaylandSession;
using vantorel::test::ScopedEnvironment;
using vantorel::test::UseWaylandSession;

namespace {

class WaylandDisplayListTest : public vantorel::test::WaylandSessionTest {
protected:
    static void SetUpTestSuite() {
        if (!PrivateWaylandSession::cannotRunReason())
            session = std::make_unique<PrivateWaylandSession>(PrivateWaylandSession::Portal::none);
    }
    static void TearDownTestSuite() { session.reset(); }

    static std::unique_ptr<PrivateWaylandSession> session;
};

std::unique_ptr<PrivateWaylandSession> WaylandDisplayListTest::session;

} // namespace

TEST_F(WaylandDisplayListTest, ListsEveryOutputAtItsLogicalPlaceWithTheIdOfItsConnectorName) {
    const UseWaylandSession use(*session);
    const DisplayList list = WaylandDisplayList().currentDisplays();

    // The ids X11 gives monitors of the same names: a user's enabled
    // displays stay enabled across the two kinds of session.
    const auto ids = displayIDsForNames({"HEADLESS-1", "HEADLESS-2"});
    ASSERT_EQ(list.displays.size(), 2u);
    EXPECT_EQ(list.displays[0], (DisplayInfo{ids[0], "HEADLESS-1", 0, 0, 1920, 1080, false}));
    EXPECT_EQ(list.displays[1], (DisplayInfo{ids[1], "HEADLESS-2", 1920, 0, 1920, 1080, false}));
    EXPECT_EQ(list.mainDisplayID, ids[0]);
    EXPECT_EQ(WaylandDisplayList().currentDisplays().displays, list.displays);
}

// The compositor's description of each output, in the order it announced
// them: what is listed and which is the main display.
TEST(WaylandDisplayListOutputsTest, ListsOutputsWithAnAreaAndTakesTheOneAtTheOriginAsMain) {
    const auto ids = displayIDsForNames({"DP-1", "DP-2"});
    struct Case {
        const char* name;
        std::vector<DisplayInfo> outputs;
        std::vector<DisplayInfo> listed;
        std::optional<std::uint32_t> main;
    };
    const Case cases[] = {
        {"an output being set up, with no size yet",
         {{0, "DP-1", 0, 0, 1920, 1080, false}, {0, "DP-2", 0, 0, 0, 0, false}},
         {{ids[0], "DP-1", 0, 0, 1920, 1080, false}},
         ids[0]},
        {"an output turned off, with no height",
         {{0, "DP-2", 0, 0, 1920, 0, false}, {0, "DP-1", 1920, 0, 1920, 1080, false}},
         {{displayIDsForNames({"DP-1"})[0], "DP-1", 1920, 0, 1920, 1080, false}},
         displayIDsForNames({"DP-1"})[0]},
        {"the output at the origin listed second",
         {{0, "DP-1", 1920, 0, 1280, 1024, false}, {0, "DP-2", 0, 0, 1920, 1080, false}},
         {{ids[0], "DP-1", 1920, 0, 1280, 1024, false}, {ids[1], "DP-2", 0, 0, 1920, 1080, false}},
         ids[1]},
        {"no output at the origin",
         {{0, "DP-1", 100, 300, 1920, 1080, false}, {0, "DP-2", 2020, 0, 1920, 1080, false}},
         {{ids[0], "DP-1", 100, 300, 1920, 1080, false}, {ids[1], "DP-2", 2020, 0, 1920, 1080, false}},
         ids[0]},
        {"no output with an area", {{0, "DP-1", 0, 0, 0, 0, false}}, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        const DisplayList list = WaylandDisplayList::fromOutputs(c.outputs);
        EXPECT_EQ(list.displays, c.listed) << c.name;
        EXPECT_EQ(list.mainDisplayID, c.main) << c.name;
    }
}

TEST_F(WaylandDisplayListTest, IsEmptyWhereNoCompositorAnswers) {
    const std::optional<std::string> unreachable[] = {
        std::nullopt, "", session->waylandDisplay() + "-missing", "wayland-vantorel-missing"};
    for (const auto& name : unreachable) {
        const ScopedEnvironment wayland("WAYLAND_DISPLAY", name);
        const DisplayList list = WaylandDisplayList().currentDisplays();
        EXPECT_TRUE(list.displays.empty()) << name.value_or("(unset)");
        EXPECT_FALSE(list.mainDisplayID) << name.value_or("(unset)");
    }
}
