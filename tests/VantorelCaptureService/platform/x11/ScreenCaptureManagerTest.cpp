#include "VantorelCaptureService/platform/x11/ScreenCaptureManager.h"

#include "VantorelCaptureService/platform/x11/X11ScreenGrabber.h"
#include "VantorelShared/capture/FrameDigest.h"
#include "VantorelShared/capture/ScreenCaptureError.h"
#include "VantorelShared/platform/x11/X11DisplayList.h"
#include "VantorelShared/platform/x11/X11Error.h"
#include "VantorelShared/platform/x11/X11ScreenAccess.h"
#include "VantorelShared/platform/x11/XcbConnection.h"
#include "tests/support/PrivateXServer.h"

#include <array>
#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <sstream>

using namespace vantorel;
using vantorel::test::MonitorLayout;
using vantorel::test::PrivateXServer;
using vantorel::test::ScopedEnvironment;

namespace {

struct Rgb {
    std::uint8_t red, green, blue;
};
using Pattern = Rgb (*)(int x, int y);

// Every byte value in each channel.
Rgb gradient(int x, int y) {
    return Rgb{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y),
               static_cast<std::uint8_t>(x + 3 * y)};
}
// Solid bands of pure and mixed colours.
Rgb bands(int x, int) {
    static constexpr std::array<Rgb, 4> colours{{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {12, 34, 56}}};
    return colours[static_cast<std::size_t>(x / 480) % colours.size()];
}

CapturedImage expectedImage(int width, int height, Pattern pattern) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
    std::uint8_t* p = pixels.data();
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x, p += 4) {
            const Rgb c = pattern(x, y);
            p[0] = c.blue, p[1] = c.green, p[2] = c.red, p[3] = 255;
        }
    }
    return CapturedImage(width, height, std::int64_t{width} * 4, std::move(pixels));
}

// Draws the image over a rectangle of the root window, in strips that stay
// under the core protocol's request size. The servers here take 32-bit
// little-endian pixels of depth 24: the image's own layout, filler ignored.
void paint(xcb_connection_t* connection, const DisplayInfo& area, const CapturedImage& image) {
    ASSERT_EQ(area.width, image.width);
    ASSERT_EQ(area.height, image.height);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_gcontext_t gc = xcb_generate_id(connection);
    xcb_create_gc(connection, gc, screen->root, 0, nullptr);
    constexpr int strip = 16;
    for (int top = 0; top < area.height; top += strip) {
        const int rows = std::min(strip, area.height - top);
        xcb_put_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, gc,
                      static_cast<std::uint16_t>(area.width), static_cast<std::uint16_t>(rows),
                      static_cast<std::int16_t>(area.x), static_cast<std::int16_t>(area.y + top), 0, 24,
                      static_cast<std::uint32_t>(rows * image.bytesPerRow),
                      image.pixels.data() + top * image.bytesPerRow);
    }
    xcb_free_gc(connection, gc);
    XcbReply<xcb_get_input_focus_reply_t> sync(
        xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    ASSERT_TRUE(sync) << "drawing failed";
}

// Equality with a readable failure instead of megabytes of bytes.
testing::AssertionResult sameImage(const CapturedImage& actual, const CapturedImage& expected) {
    if (actual.width != expected.width || actual.height != expected.height ||
        actual.bytesPerRow != expected.bytesPerRow || actual.pixels.size() != expected.pixels.size())
        return testing::AssertionFailure()
               << "got " << actual.width << "x" << actual.height << " (" << actual.bytesPerRow
               << " bytes per row, " << actual.pixels.size() << " bytes)";
    const auto mismatch = std::mismatch(actual.pixels.begin(), actual.pixels.end(), expected.pixels.begin());
    if (mismatch.first != actual.pixels.end()) {
        const auto offset = mismatch.first - actual.pixels.begin();
        return testing::AssertionFailure()
               << "first difference at byte " << offset << " (pixel " << offset / 4 % actual.width << ","
               << offset / 4 / actual.width << "): " << int(*mismatch.first) << " instead of "
               << int(*mismatch.second);
    }
    return testing::AssertionSuccess();
}

PrivateXServer::Options layout(std::vector<MonitorLayout> monitors,
                               std::vector<std::string> extraArguments = {}, int width = 3840,
                               int height = 1080) {
    PrivateXServer::Options options;
    options.monitors = std::move(monitors);
    options.extraArguments = std::move(extraArguments);
    options.width = width;
    options.height = height;
    return options;
}

} // namespace

// The fixture's server: LEFT shows a gradient, RIGHT solid bands.
class ScreenCaptureManagerTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        const XcbConnection connection;
        ASSERT_FALSE(connection.hasError());
        s_displays = X11DisplayList::read(connection.get(), connection.screenNumber());
        ASSERT_EQ(s_displays.displays.size(), 2u);
        s_expected[left()] = expectedImage(1920, 1080, gradient);
        s_expected[right()] = expectedImage(1920, 1080, bands);
        paint(connection.get(), s_displays.displays[0], s_expected[left()]);
        paint(connection.get(), s_displays.displays[1], s_expected[right()]);
    }
    static void TearDownTestSuite() { s_expected.clear(); }

    static std::uint32_t left() { return s_displays.displays[0].id; }
    static std::uint32_t right() { return s_displays.displays[1].id; }

    static inline DisplayList s_displays;
    static inline std::map<std::uint32_t, CapturedImage> s_expected;
};

TEST_F(ScreenCaptureManagerTest, CapturesTheRequestedDisplaysPixelExactInTheirOrder) {
    const std::uint32_t unknown = left() ^ right();
    struct Case {
        const char* what;
        std::vector<std::uint32_t> ids;
        std::vector<std::uint32_t> captured;
    };
    const std::vector<Case> cases{
        {"both", {left(), right()}, {left(), right()}},
        {"reversed", {right(), left()}, {right(), left()}},
        {"unknown skipped, repeat captured twice", {right(), unknown, right()}, {right(), right()}},
        {"only unknown", {unknown}, {}},
        {"none asked", {}, {}},
    };
    ScreenCaptureManager manager;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto result = manager.captureDisplays(c.ids);
        ASSERT_EQ(result.size(), c.captured.size());
        for (std::size_t i = 0; i < result.size(); ++i) {
            EXPECT_EQ(result[i].displayID, c.captured[i]);
            EXPECT_TRUE(sameImage(result[i].image, s_expected.at(c.captured[i])));
        }
    }
    // One connection, with its shared memory, served every call.
    EXPECT_EQ(manager.availableDisplayIDs(), (std::vector<std::uint32_t>{left(), right()}));
    EXPECT_EQ(manager.captureDisplays({left()}).size(), 1u);
    EXPECT_EQ(manager.connectionsOpened(), 1u);
}

TEST_F(ScreenCaptureManagerTest, AvailableDisplaysAreTheListedMonitors) {
    EXPECT_EQ(ScreenCaptureManager().availableDisplayIDs(), (std::vector<std::uint32_t>{left(), right()}));
}

TEST_F(ScreenCaptureManagerTest, LocalServerIsReadThroughSharedMemory) {
    const XcbConnection connection;
    X11ScreenGrabber grabber(connection);
    const DisplayInfo& area = s_displays.displays[1];
    const auto image = grabber.grab(area.x, area.y, area.width, area.height);
    ASSERT_TRUE(image);
    EXPECT_TRUE(grabber.usesSharedMemory());
    EXPECT_TRUE(sameImage(*image, s_expected.at(area.id)));
    EXPECT_EQ(grabber.grab(0, 0, 0, 10), std::nullopt) << "an empty rectangle";
}

TEST(ScreenCaptureManagerServerTest, ServerWithoutSharedMemoryIsReadWithPlainGetImage) {
    PrivateXServer server(layout({{"LEFT", 0, 0, 960, 300}, {"RIGHT", 960, 0, 960, 300}},
                                 {"-extension", "MIT-SHM"}, 1920, 300));
    const ScopedEnvironment display("DISPLAY", server.displayName());
    const XcbConnection connection;
    const DisplayList displays = X11DisplayList::read(connection.get(), connection.screenNumber());
    ASSERT_EQ(displays.displays.size(), 2u);
    const CapturedImage expected = expectedImage(960, 300, bands);
    paint(connection.get(), displays.displays[1], expected);

    EXPECT_FALSE(X11ScreenGrabber(connection).usesSharedMemory());
    const auto result = ScreenCaptureManager().captureDisplays({displays.displays[1].id});
    ASSERT_EQ(result.size(), 1u);
    EXPECT_TRUE(sameImage(result[0].image, expected));
}

TEST(ScreenCaptureManagerServerTest, PermissionNeedsAReadableXServerOutsideWayland) {
    const std::string fixtureDisplay = std::getenv("DISPLAY");
    struct Case {
        const char* what;
        std::optional<std::string> display;
        std::optional<std::string> wayland;
        bool permitted;
    };
    const std::vector<Case> cases{
        {"X11 session", fixtureDisplay, std::nullopt, true},
        {"Wayland session", fixtureDisplay, "wayland-0", false},
        {"no server at the display", vantorel::test::unusedDisplayName(), std::nullopt, false},
        {"no display", std::nullopt, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ScopedEnvironment display("DISPLAY", c.display);
        const ScopedEnvironment wayland("WAYLAND_DISPLAY", c.wayland);
        ScreenCaptureManager manager;
        X11ScreenAccess access;
        access.requestPermission();
        EXPECT_EQ(access.hasPermission(), c.permitted);
        if (c.permitted)
            continue;
        for (const auto& ids : {std::vector<std::uint32_t>{}, manager.availableDisplayIDs()}) {
            try {
                manager.captureDisplays(ids);
                ADD_FAILURE() << "no error";
            } catch (const ScreenCaptureError& error) {
                EXPECT_EQ(error, ScreenCaptureError(ScreenCaptureError::Code::permissionDenied));
            }
        }
    }
}

TEST(ScreenCaptureManagerServerTest, ACaptureErrorAbortsTheWholeCall) {
    // MIDDLE reaches past the right edge of the screen: the server refuses
    // to read it.
    PrivateXServer server(layout(
        {{"LEFT", 0, 0, 320, 200}, {"MIDDLE", 480, 0, 320, 200}, {"RIGHT", 320, 0, 320, 200}}, {}, 640, 200));
    const ScopedEnvironment display("DISPLAY", server.displayName());
    ScreenCaptureManager manager;
    const auto ids = manager.availableDisplayIDs();
    ASSERT_EQ(ids.size(), 3u);

    EXPECT_THROW(manager.captureDisplays({ids[0], ids[1], ids[2]}), X11Error);
    EXPECT_EQ(manager.captureDisplays({ids[2], ids[0]}).size(), 2u) << "the connection is not left broken";
}

TEST(ScreenCaptureManagerServerTest, CapturesFailWhileTheServerIsGoneAndResumeWithANewOne) {
    auto options = layout({{"LEFT", 0, 0, 320, 200}, {"RIGHT", 320, 0, 320, 200}}, {}, 640, 200);
    std::optional<PrivateXServer> server(std::in_place, options);
    const ScopedEnvironment display("DISPLAY", server->displayName());
    ScreenCaptureManager manager;
    const auto ids = manager.availableDisplayIDs();
    ASSERT_EQ(ids.size(), 2u);
    ASSERT_EQ(manager.captureDisplays(ids).size(), 2u);
    EXPECT_EQ(manager.connectionsOpened(), 1u);

    options.displayNumber = server->displayNumber();
    server->kill();
    EXPECT_THROW(manager.captureDisplays(ids), std::exception);
    EXPECT_FALSE(X11ScreenAccess().hasPermission());
    EXPECT_TRUE(manager.availableDisplayIDs().empty());

    server.emplace(options);
    EXPECT_EQ(manager.availableDisplayIDs(), ids);
    const auto result = manager.captureDisplays(ids);
    ASSERT_EQ(result.size(), 2u);
    EXPECT_EQ(result[1].displayID, ids[1]);
    EXPECT_EQ(result[1].image.width, 320);
    const auto opened = manager.connectionsOpened();
    EXPECT_GT(opened, 1u) << "a connection to the server that died is not used again";
    ASSERT_EQ(manager.captureDisplays(ids).size(), 2u);
    EXPECT_EQ(manager.connectionsOpened(), opened) << "the new connection is kept";
}

// A tick's frames are written into the buffers of the last tick's. Whatever
// the buffer held before, each frame must come out whole with the hash of
// its own pixels, so that a screen that changed between two ticks is never
// taken for the unchanged one.
TEST(ScreenCaptureManagerReuseTest, FramesWrittenIntoTheLastCallsBuffersCarryTheirOwnPixelsAndHash) {
    PrivateXServer server(layout({{"LEFT", 0, 0, 320, 200}, {"RIGHT", 320, 0, 160, 100}}, {}, 480, 200));
    const ScopedEnvironment display("DISPLAY", server.displayName());
    const XcbConnection painter;
    const DisplayList list = X11DisplayList::read(painter.get(), painter.screenNumber());
    ASSERT_EQ(list.displays.size(), 2u);
    const DisplayInfo& leftArea = list.displays[0];
    const DisplayInfo& rightArea = list.displays[1];
    const std::uint32_t left = leftArea.id;
    const std::uint32_t right = rightArea.id;
    std::map<std::uint32_t, CapturedImage> shown{{left, expectedImage(320, 200, gradient)},
                                                 {right, expectedImage(160, 100, bands)}};
    paint(painter.get(), leftArea, shown[left]);
    paint(painter.get(), rightArea, shown[right]);

    struct Step {
        const char* what;
        std::vector<std::uint32_t> ids;
        bool changeLeft;      // one pixel of LEFT painted anew before the capture
        bool sameLeftDigest;  // LEFT's digest as at the step before
        bool sameFirstBuffer; // checked: the first frame goes into the buffer it had
    };
    const std::vector<Step> steps{
        {"first capture", {left, right}, false, false, false},
        {"nothing changed", {left, right}, false, true, true},
        {"one pixel of LEFT changed", {left, right}, true, false, true},
        {"nothing changed again", {left, right}, false, true, true},
        {"reversed: each frame in the other's buffer", {right, left}, false, true, false},
        {"LEFT changed, reversed again", {right, left}, true, false, true},
        {"LEFT alone, in the buffer RIGHT had", {left}, false, true, false},
    };
    ScreenCaptureManager manager;
    std::vector<CapturedDisplay> frames;
    std::optional<FrameDigest> lastLeft;
    std::uint8_t shade = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.changeLeft) {
            // A pixel in the middle of the frame, where a sampled hash would miss it.
            std::uint8_t* pixel = shown[left].pixels.data() + (100 * 320 + 161) * 4;
            pixel[0] = shade += 37;
            paint(painter.get(), leftArea, shown[left]);
        }
        const std::uint8_t* firstBuffer = frames.empty() ? nullptr : frames[0].image.pixels.data();
        manager.captureDisplaysInto(step.ids, frames);
        ASSERT_EQ(frames.size(), step.ids.size());
        if (step.sameFirstBuffer) {
            EXPECT_EQ(frames[0].image.pixels.data(), firstBuffer) << "the buffer was allocated again";
        }
        for (std::size_t i = 0; i < frames.size(); ++i) {
            const CapturedDisplay& frame = frames[i];
            EXPECT_EQ(frame.displayID, step.ids[i]);
            EXPECT_TRUE(sameImage(frame.image, shown[frame.displayID]));
            ASSERT_TRUE(frame.image.pixelsHash) << "hashed while copied";
            CapturedImage unhashed = frame.image;
            unhashed.pixelsHash.reset();
            EXPECT_EQ(FrameDigest::of(frame.image), FrameDigest::of(unhashed));
            if (frame.displayID == left) {
                if (lastLeft) {
                    EXPECT_EQ(FrameDigest::of(frame.image) == *lastLeft, step.sameLeftDigest);
                }
                lastLeft = FrameDigest::of(frame.image);
            }
        }
    }
}
