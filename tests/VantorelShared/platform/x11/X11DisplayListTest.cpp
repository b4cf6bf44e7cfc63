#include "VantorelShared/platform/x11/X11DisplayList.h"

#include "VantorelCaptureService/platform/x11/ScreenCaptureManager.h"
#include "VantorelShared/platform/x11/XcbConnection.h"
#include "tests/support/PrivateXServer.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <map>

using vantorel::displayIDsForNames;
using vantorel::DisplayInfo;
using vantorel::DisplayList;
using vantorel::X11DisplayList;
using vantorel::XcbConnection;
using vantorel::test::MonitorLayout;
using vantorel::test::PrivateXServer;
using vantorel::test::ScopedEnvironment;

namespace {

DisplayList readFrom(const std::string& displayName) {
    const XcbConnection connection(displayName);
    if (connection.hasError())
        throw std::runtime_error("cannot reach " + displayName);
    return X11DisplayList::read(connection.get(), connection.screenNumber());
}

std::map<std::string, std::uint32_t> idsByName(const DisplayList& list) {
    std::map<std::string, std::uint32_t> ids;
    for (const auto& display : list.displays)
        ids[display.name] = display.id;
    return ids;
}

PrivateXServer::Options layout(std::vector<MonitorLayout> monitors, int width = 3840, int height = 1080) {
    PrivateXServer::Options options;
    options.monitors = std::move(monitors);
    options.width = width;
    options.height = height;
    return options;
}

} // namespace

TEST(X11DisplayListTest, ListsEveryMonitorInServerOrderWithTheFirstAsMainWhenNoneIsPrimary) {
    const DisplayList list = X11DisplayList().currentDisplays();

    ASSERT_EQ(list.displays.size(), 2u);
    const DisplayInfo& left = list.displays[0];
    const DisplayInfo& right = list.displays[1];
    EXPECT_EQ((DisplayInfo{left.id, "LEFT", 0, 0, 1920, 1080, false}), left);
    EXPECT_EQ((DisplayInfo{right.id, "RIGHT", 1920, 0, 1920, 1080, false}), right);
    EXPECT_NE(left.id, 0u);
    EXPECT_NE(right.id, 0u);
    EXPECT_NE(left.id, right.id);
    EXPECT_EQ(list.mainDisplayID, left.id);
    EXPECT_EQ(list.ids(), (std::vector<std::uint32_t>{left.id, right.id}));
    EXPECT_EQ(list.find(right.id), &list.displays[1]);
    EXPECT_EQ(list.find(left.id ^ right.id), nullptr);
}

TEST(X11DisplayListTest, IdsStayWithTheMonitorAcrossConnectionsAndServerRestarts) {
    const DisplayList fixture = X11DisplayList().currentDisplays();
    ASSERT_EQ(fixture.displays.size(), 2u);

    EXPECT_EQ(readFrom(std::getenv("DISPLAY")).displays, fixture.displays) << "a second connection";

    auto options = layout(PrivateXServer::fixtureMonitors());
    int number = 0;
    {
        PrivateXServer server(options);
        number = server.displayNumber();
        EXPECT_EQ(readFrom(server.displayName()).displays, fixture.displays) << "another server";
        server.kill();
    }
    options.displayNumber = number;
    PrivateXServer restarted(options);
    EXPECT_EQ(readFrom(restarted.displayName()).displays, fixture.displays) << "a restarted server";

    // The id follows the name, not the place in the list or on the desktop.
    PrivateXServer swapped(layout({{"RIGHT", 0, 0, 1920, 1080}, {"LEFT", 1920, 0, 1920, 1080}}));
    EXPECT_EQ(idsByName(readFrom(swapped.displayName())), idsByName(fixture));
}

// The capture service keeps what a connection's server told once (RandR's
// version, the monitors' names); a monitor plugged in since must still show.
TEST(X11DisplayListTest, ReadsWithKeptServerFactsFollowAMonitorPluggedInSince) {
    PrivateXServer server(layout({{"LEFT", 0, 0, 1920, 1080}}));
    const XcbConnection connection(server.displayName());
    ASSERT_FALSE(connection.hasError());
    X11DisplayList::ServerFacts facts;
    const auto readKeeping = [&] {
        return X11DisplayList::read(connection.get(), connection.screenNumber(), facts);
    };
    ASSERT_EQ(readKeeping().displays.size(), 1u);

    server.addMonitor({"ADDED", 1920, 0, 1920, 1080});
    const DisplayList list = readKeeping();
    ASSERT_EQ(list.displays.size(), 2u);
    EXPECT_EQ(list.displays[1].name, "ADDED");
    EXPECT_EQ(list.displays, readFrom(server.displayName()).displays) << "as a new connection reads it";
}

TEST(X11DisplayListTest, ThePrimaryMonitorIsMain) {
    PrivateXServer server(layout({{"LEFT", 0, 0, 1920, 1080}, {"RIGHT", 1920, 0, 1920, 1080, true}}));
    const DisplayList list = readFrom(server.displayName());

    ASSERT_EQ(list.displays.size(), 2u);
    const auto right = std::find_if(list.displays.begin(), list.displays.end(),
                                    [](const DisplayInfo& display) { return display.name == "RIGHT"; });
    ASSERT_NE(right, list.displays.end());
    EXPECT_TRUE(right->primary);
    EXPECT_EQ(list.mainDisplayID, right->id);
    EXPECT_EQ(right->id, idsByName(X11DisplayList().currentDisplays())["RIGHT"]);
}

TEST(X11DisplayListTest, ActiveIdsAreTheFirstSixteenOfMore) {
    auto options = layout({}, 1800, 100);
    for (int i = 0; i < 18; ++i)
        options.monitors.push_back({"M" + std::to_string(i), i * 100, 0, 100, 100});
    PrivateXServer server(options);
    const DisplayList list = readFrom(server.displayName());

    ASSERT_EQ(list.displays.size(), 18u);
    const auto ids = list.ids();
    ASSERT_EQ(ids.size(), 16u);
    for (std::size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ(ids[i], list.displays[i].id);
    EXPECT_EQ(list.ids(8).size(), 8u);
    const ScopedEnvironment display("DISPLAY", server.displayName());
    EXPECT_EQ(vantorel::ScreenCaptureManager().availableDisplayIDs(), ids);
}

TEST(X11DisplayListTest, AnUnreachableServerGivesAnEmptyList) {
    const ScopedEnvironment display("DISPLAY", vantorel::test::unusedDisplayName());
    const DisplayList list = X11DisplayList().currentDisplays();
    EXPECT_TRUE(list.displays.empty());
    EXPECT_EQ(list.mainDisplayID, std::nullopt);
}

TEST(DisplayIDsForNamesTest, ClashingHashesGetDistinctIdsWhateverTheOrder) {
    // The id of a name alone is its plain hash; these two names share one.
    const auto hashOf = [](const std::string& name) { return displayIDsForNames({name})[0]; };
    const std::string first = "DP-25589";
    const std::string second = "DP-363656";
    ASSERT_EQ(hashOf(first), hashOf(second));
    const std::string other = "HDMI-1";

    const auto ids = displayIDsForNames({second, other, first});
    EXPECT_EQ(ids[2], hashOf(first)) << "the first name in byte order keeps the hash";
    EXPECT_NE(ids[0], ids[2]);
    EXPECT_NE(ids[0], 0u);
    EXPECT_EQ(ids[1], hashOf(other)) << "a name without a clash is unaffected";
    EXPECT_EQ(displayIDsForNames({first, second, other}),
              (std::vector<std::uint32_t>{ids[2], ids[0], ids[1]}));
    EXPECT_EQ(displayIDsForNames({first, second}), displayIDsForNames({first, second}));
}
