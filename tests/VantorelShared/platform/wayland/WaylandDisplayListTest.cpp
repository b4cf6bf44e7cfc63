#include "VantorelShared/platform/wayland/WaylandDisplayList.h"

#include "tests/support/PrivateWaylandSession.h"

#include <gtest/gtest.h>
#include <memory>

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
