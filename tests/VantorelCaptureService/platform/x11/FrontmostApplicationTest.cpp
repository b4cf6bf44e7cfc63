#include "VantorelCaptureService/platform/x11/FrontmostApplication.h"

#include "VantorelShared/platform/x11/XcbConnection.h"
#include "tests/support/PrivateXServer.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

using vantorel::FrontmostApplication;
using vantorel::frontmostBundleIdentifier;
using vantorel::XcbConnection;
using vantorel::XcbReply;
using vantorel::test::PrivateXServer;
using vantorel::test::ScopedEnvironment;

namespace {

using namespace std::string_literals;

// Plays the window manager on a server: makes windows with application ids
// and names one of them active on the root window.
class WindowManagerPlay {
public:
    // On the server $DISPLAY names.
    WindowManagerPlay() { m_root = xcb_setup_roots_iterator(xcb_get_setup(c())).data->root; }

    bool usable() const { return !m_connection.hasError(); }
    xcb_connection_t* c() const { return m_connection.get(); }
    xcb_window_t root() const { return m_root; }

    xcb_atom_t atom(const std::string& name) {
        XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
            c(), xcb_intern_atom(c(), 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr));
        return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    }

    void sync() {
        XcbReply<xcb_get_input_focus_reply_t> reply(
            xcb_get_input_focus_reply(c(), xcb_get_input_focus(c()), nullptr));
        ASSERT_TRUE(reply);
    }

    xcb_window_t makeWindow() {
        const xcb_window_t window = xcb_generate_id(c());
        xcb_create_window(c(), XCB_COPY_FROM_PARENT, window, m_root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        return window;
    }

    void setText(xcb_window_t window, const std::string& property, xcb_atom_t type,
                 const std::string& value) {
        xcb_change_property(c(), XCB_PROP_MODE_REPLACE, window, atom(property), type, 8,
                            static_cast<std::uint32_t>(value.size()), value.data());
    }

    void activate(xcb_window_t window) {
        xcb_change_property(c(), XCB_PROP_MODE_REPLACE, m_root, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW,
                            32, 1, &window);
        sync();
    }

    // A window carrying `gtkID`, made active.
    xcb_window_t activateNew(const std::string& gtkID) {
        const xcb_window_t window = makeWindow();
        setText(window, "_GTK_APPLICATION_ID", atom("UTF8_STRING"), gtkID);
        activate(window);
        return window;
    }

private:
    XcbConnection m_connection;
    xcb_window_t m_root = XCB_WINDOW_NONE;
};

// On the fixture's server.
class FrontmostApplicationTest : public testing::Test, protected WindowManagerPlay {
protected:
    void SetUp() override { ASSERT_TRUE(usable()); }
    void TearDown() override {
        xcb_delete_property(c(), root(), atom("_NET_ACTIVE_WINDOW"));
        sync();
    }
};

} // namespace

TEST_F(FrontmostApplicationTest, TakesTheFirstApplicationIdTheActiveWindowCarries) {
    struct Case {
        const char* what;
        std::optional<std::string> gtk;
        std::optional<std::string> kde;
        std::optional<std::string> wmClass;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases{
        {"all three", "org.gnome.Nautilus", "org.kde.dolphin", "nautilus\0Org.gnome.Nautilus\0"s,
         "org.gnome.Nautilus"},
        {"KDE desktop file", std::nullopt, "org.kde.dolphin", "dolphin\0dolphin\0"s, "org.kde.dolphin"},
        {"class of WM_CLASS", std::nullopt, std::nullopt, "xterm\0XTerm\0"s, "XTerm"},
        {"class without its closing NUL", std::nullopt, std::nullopt, "xterm\0XTerm"s, "XTerm"},
        {"empty ids are skipped", "", "", "code\0Code\0"s, "Code"},
        {"instance name only", std::nullopt, std::nullopt, "lonely\0"s, std::nullopt},
        {"nothing set", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    const xcb_atom_t utf8 = atom("UTF8_STRING");
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        const xcb_window_t window = makeWindow();
        if (test.gtk)
            setText(window, "_GTK_APPLICATION_ID", utf8, *test.gtk);
        if (test.kde)
            setText(window, "_KDE_NET_WM_DESKTOP_FILE", utf8, *test.kde);
        if (test.wmClass)
            setText(window, "WM_CLASS", XCB_ATOM_STRING, *test.wmClass);
        activate(window);
        EXPECT_EQ(frontmostBundleIdentifier(), test.expected);
        xcb_destroy_window(c(), window);
    }
}

TEST_F(FrontmostApplicationTest, NoValueWithoutALiveActiveWindow) {
    xcb_delete_property(c(), root(), atom("_NET_ACTIVE_WINDOW"));
    sync();
    EXPECT_EQ(frontmostBundleIdentifier(), std::nullopt) << "no active window property";

    activate(XCB_WINDOW_NONE);
    EXPECT_EQ(frontmostBundleIdentifier(), std::nullopt) << "active window None";

    const xcb_window_t window = activateNew("org.example.Gone");
    ASSERT_EQ(frontmostBundleIdentifier(), "org.example.Gone");
    xcb_destroy_window(c(), window);
    sync();
    EXPECT_EQ(frontmostBundleIdentifier(), std::nullopt) << "active window destroyed";
}

TEST(FrontmostApplicationServerTest, NoValueWithoutAServer) {
    const ScopedEnvironment display("DISPLAY", vantorel::test::unusedDisplayName());
    EXPECT_EQ(frontmostBundleIdentifier(), std::nullopt);
}

// The capture loop asks at every tick over one kept connection; its answers
// must follow the desktop as a new connection's would, atoms made after its
// first question and a server that ended and came back included.
TEST(FrontmostApplicationKeptTest, OneReaderFollowsTheDesktopAndAServerThatCameBack) {
    PrivateXServer::Options options;
    options.width = 64;
    options.height = 64;
    std::optional<PrivateXServer> server(std::in_place, options);
    const ScopedEnvironment display("DISPLAY", server->displayName());
    FrontmostApplication reader;
    EXPECT_EQ(reader.bundleIdentifier(), std::nullopt) << "a fresh server names no active window";
    {
        WindowManagerPlay desktop;
        ASSERT_TRUE(desktop.usable());
        desktop.activateNew("org.example.First");
        EXPECT_EQ(reader.bundleIdentifier(), "org.example.First") << "atoms made after the first question";
        const xcb_window_t second = desktop.makeWindow();
        desktop.setText(second, "WM_CLASS", XCB_ATOM_STRING, "second\0Second\0"s);
        desktop.activate(second);
        EXPECT_EQ(reader.bundleIdentifier(), "Second");
    }

    options.displayNumber = server->displayNumber();
    server->kill();
    EXPECT_EQ(reader.bundleIdentifier(), std::nullopt) << "the server is gone";
    server.emplace(options);
    WindowManagerPlay desktop;
    ASSERT_TRUE(desktop.usable());
    desktop.activateNew("org.example.Back");
    EXPECT_EQ(reader.bundleIdentifier(), "org.example.Back");
}
