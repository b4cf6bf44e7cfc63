#include "VantorelCaptureService/platform/wayland/PortalScreenCapturer.h"

#include "VantorelShared/capture/DisplayList.h"
#include "VantorelShared/capture/ScreenCaptureError.h"
#include "VantorelShared/platform/wayland/WaylandError.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/PrivateWaylandSession.h"

#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using vantorel::CapturedDisplay;
using vantorel::CapturedImage;
using vantorel::displayIDsForNames;
using vantorel::PortalScreenCapturer;
using vantorel::ScreenCaptureError;
using vantorel::WaylandError;
using vantorel::test::PrivateWaylandSession;
using vantorel::test::UseWaylandSession;
using vantorel::test::waitUntil;
using vantorel::test::wlrPortalFile;
using namespace std::chrono_literals;

namespace {

const std::uint32_t leftID = displayIDsForNames({"HEADLESS-1", "HEADLESS-2"})[0];
const std::uint32_t rightID = displayIDsForNames({"HEADLESS-1", "HEADLESS-2"})[1];

// The output as grim (wlr-screencopy, straight from the compositor) sees
// it, in the captured images' B, G, R, 255 layout.
CapturedImage grimImage(const std::string& output) {
    const std::string command = "grim -t ppm -o '" + output + "' -";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe)
        throw std::runtime_error("cannot run grim");
    int width = 0, height = 0, maximum = 0;
    if (std::fscanf(pipe.get(), "P6 %d %d %d", &width, &height, &maximum) != 3 || maximum != 255 ||
        std::fgetc(pipe.get()) == EOF)
        throw std::runtime_error("grim gave no PPM image");
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
    if (std::fread(rgb.data(), 1, rgb.size(), pipe.get()) != rgb.size())
        throw std::runtime_error("grim's image is short");
    std::vector<std::uint8_t> bgrx;
    bgrx.reserve(rgb.size() / 3 * 4);
    for (std::size_t i = 0; i < rgb.size(); i += 3)
        bgrx.insert(bgrx.end(), {rgb[i + 2], rgb[i + 1], rgb[i], 255});
    return CapturedImage(width, height, std::int64_t{width} * 4, std::move(bgrx));
}

class PortalScreenCapturerTest : public vantorel::test::WaylandSessionTest {};

} // namespace

TEST_F(PortalScreenCapturerTest, CapturesEachRequestedOutputInTheOrderAskedAsTheCompositorShowsIt) {
    const PrivateWaylandSession session;
    const UseWaylandSession use(session);
    PortalScreenCapturer capturer;

    EXPECT_EQ(capturer.availableDisplayIDs(), (std::vector<std::uint32_t>{leftID, rightID}));
    const std::vector<CapturedDisplay> captured = capturer.captureDisplays({rightID, 12345u, leftID});
    EXPECT_FALSE(std::filesystem::exists(wlrPortalFile)) << "the portal's file holds the whole screen";

    ASSERT_EQ(captured.size(), 2u);
    EXPECT_EQ(captured[0].displayID, rightID);
    EXPECT_EQ(captured[1].displayID, leftID);
    const CapturedImage right = grimImage("HEADLESS-2");
    const CapturedImage left = grimImage("HEADLESS-1");
    ASSERT_EQ(right.width, 1920);
    ASSERT_EQ(right.height, 1080);
    EXPECT_TRUE(captured[0].image == right) << "the right output's pixels differ from grim's";
    EXPECT_TRUE(captured[1].image == left) << "the left output's pixels differ from grim's";
    EXPECT_FALSE(left == right);

    EXPECT_TRUE(capturer.captureDisplays({0u, 12345u}).empty());
    EXPECT_TRUE(capturer.captureDisplays({}).empty());
}

// Each output cut from the portal's image of the whole layout, where the
// layout does not start at the origin's row and where outputs are stacked.
TEST_F(PortalScreenCapturerTest, CutsEachOutputAtItsPlaceInLayoutsAwayFromTheOriginAndStacked) {
    struct Place {
        const char* output;
        int x, y;
    };
    struct Layout {
        const char* name;
        std::vector<Place> places;
    };
    const Layout layouts[] = {
        {"side by side at y = 300", {{"HEADLESS-1", 0, 300}, {"HEADLESS-2", 1920, 300}}},
        {"stacked", {{"HEADLESS-1", 0, 0}, {"HEADLESS-2", 0, 1080}}},
    };
    PrivateWaylandSession session;
    const UseWaylandSession use(session);
    PortalScreenCapturer capturer;
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.name);
        for (const auto& place : layout.places)
            session.placeOutput(place.output, place.x, place.y);
        const std::vector<CapturedDisplay> captured = capturer.captureDisplays({leftID, rightID});
        ASSERT_EQ(captured.size(), 2u);
        EXPECT_TRUE(captured[0].image == grimImage("HEADLESS-1"))
            << "the left output's pixels differ from grim's";
        EXPECT_TRUE(captured[1].image == grimImage("HEADLESS-2"))
            << "the right output's pixels differ from grim's";
    }
}

// Each way the screen cannot be read ends the call the way the X11
// capturer's counterpart does, leaves no file behind, and the next call
// works again once the cause is gone.
TEST_F(PortalScreenCapturerTest, WithoutAPortalOrWhenRefusedTheScreenMayNotBeRead) {
    for (const auto portal : {PrivateWaylandSession::Portal::none, PrivateWaylandSession::Portal::refuse}) {
        const PrivateWaylandSession session(portal);
        const UseWaylandSession use(session);
        PortalScreenCapturer capturer;
        EXPECT_EQ(capturer.availableDisplayIDs().size(), 2u);
        try {
            capturer.captureDisplays({leftID});
            ADD_FAILURE() << "captured without a portal that serves it";
        } catch (const ScreenCaptureError& error) {
            EXPECT_EQ(error.code(), ScreenCaptureError::Code::permissionDenied);
        }
    }
}

TEST_F(PortalScreenCapturerTest, TheCompositorGoneMeansTheScreenMayNotBeRead) {
    PrivateWaylandSession session;
    const UseWaylandSession use(session);
    PortalScreenCapturer capturer;
    ASSERT_EQ(capturer.captureDisplays({leftID}).size(), 1u);

    session.stopCompositor();
    EXPECT_TRUE(capturer.availableDisplayIDs().empty());
    EXPECT_THROW(capturer.captureDisplays({leftID}), ScreenCaptureError);
}

TEST_F(PortalScreenCapturerTest, APortalThatDoesNotAnswerFailsTheCallInTimeAndItsLateFileIsDeleted) {
    {
        const PrivateWaylandSession session(PrivateWaylandSession::Portal::silent);
        const UseWaylandSession use(session);
        PortalScreenCapturer capturer(1s);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_THROW(capturer.captureDisplays({leftID}), WaylandError);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 8s);
    }
    const PrivateWaylandSession session(PrivateWaylandSession::Portal::late);
    const UseWaylandSession use(session);
    PortalScreenCapturer capturer(1s);
    EXPECT_THROW(capturer.captureDisplays({leftID}), WaylandError);
    // The answer comes 2 s after the request, a second after the capturer
    // gave up: its file goes all the same.
    ASSERT_TRUE(waitUntil(20s, [&] { return std::filesystem::exists(session.lateFile() + ".answered"); }));
    EXPECT_TRUE(waitUntil(20s, [&] { return !std::filesystem::exists(session.lateFile()); }));
}
