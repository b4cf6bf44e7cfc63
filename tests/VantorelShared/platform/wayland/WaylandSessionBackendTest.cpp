// The Wayland backend as both programs meet it: whether it serves the
// session, and whether the screen may be read, against a headless sway with
// the desktop portal on a private bus.

#include "VantorelShared/platform/wayland/WaylandSessionBackend.h"

#include "VantorelShared/platform/SessionBackend.h"
#include "tests/support/PrivateWaylandSession.h"

#include <filesystem>
#include <gtest/gtest.h>

using vantorel::builtInSessionBackends;
using vantorel::sessionBackend;
using vantorel::waylandSessionBackend;
using vantorel::test::PrivateWaylandSession;
using vantorel::test::ScopedEnvironment;
using vantorel::test::UseWaylandSession;
using vantorel::test::wlrPortalFile;

namespace {

class WaylandSessionBackendTest : public vantorel::test::WaylandSessionTest {};

} // namespace

TEST_F(WaylandSessionBackendTest, ServesASessionWhoseCompositorAnswersBeforeX11) {
    const PrivateWaylandSession session(PrivateWaylandSession::Portal::none);
    EXPECT_EQ(builtInSessionBackends().front()->name(), "wayland");
    {
        const UseWaylandSession use(session);
        // Xwayland's DISPLAY beside it does not make it an X11 session.
        const ScopedEnvironment xwayland("DISPLAY", ":113");
        EXPECT_TRUE(waylandSessionBackend().servesThisSession());
        EXPECT_EQ(sessionBackend().name(), "wayland");
        EXPECT_EQ(waylandSessionBackend().makeDisplayListing()->currentDisplays().displays.size(), 2u);
    }
    for (const std::optional<std::string>& name :
         {std::optional<std::string>(), std::optional<std::string>(""),
          std::optional(session.waylandDisplay() + "-gone")}) {
        const ScopedEnvironment wayland("WAYLAND_DISPLAY", name);
        EXPECT_FALSE(waylandSessionBackend().servesThisSession()) << name.value_or("(unset)");
    }
}

// The table of what the capture service and the tray app's banner see:
// access is there while the compositor answers and the portal offers
// Screenshot; asking takes one screenshot, which is thrown away at once.
TEST_F(WaylandSessionBackendTest, MayReadTheScreenWhereThePortalOffersAndGrantsScreenshots) {
    struct Case {
        PrivateWaylandSession::Portal portal;
        bool stopCompositor;
        bool has;
        bool granted;
    };
    const Case cases[] = {
        {PrivateWaylandSession::Portal::wlr, false, true, true},
        {PrivateWaylandSession::Portal::none, false, false, false},
        {PrivateWaylandSession::Portal::refuse, false, true, false},
        {PrivateWaylandSession::Portal::wlr, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "portal " << static_cast<int>(c.portal) << ", compositor "
                                        << (c.stopCompositor ? "stopped" : "running"));
        PrivateWaylandSession session(c.portal);
        const UseWaylandSession use(session);
        if (c.stopCompositor)
            session.stopCompositor();
        const auto access = waylandSessionBackend().makeScreenAccess();
        EXPECT_EQ(access->hasPermission(), c.has);
        EXPECT_EQ(access->requestPermission(), c.granted);
        EXPECT_FALSE(std::filesystem::exists(wlrPortalFile));
    }
}
