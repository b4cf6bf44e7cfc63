// The capture service's login item as an XDG autostart entry in a private
// config folder; the launcher is a fake, so no service ever starts.

#include "Vantorel/state/LoginItem.h"

#include "tests/support/TemporaryDirectory.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>
#include <unistd.h>

using namespace vantorel;

namespace {

std::string readFile(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Creates the parent folders and a stub script that its owner may read, write and run, so the
// program counts as present.
void makeProgram(const std::filesystem::path& path) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "#!/bin/sh\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

// The fake launcher records each path it is asked to start and reports success, so no process is
// ever started.
struct LoginItemTest : testing::Test {
    test::TemporaryDirectory home;
    std::filesystem::path autostart = home / "config" / "autostart";
    std::vector<std::filesystem::path> launched;

    // Each call builds a new item over the same autostart folder and launcher, so state lives only
    // in the files.
    XdgAutostartLoginItem item(const std::filesystem::path& program) {
        return XdgAutostartLoginItem(autostart, program, [this](const std::filesystem::path& p) {
            launched.push_back(p);
            return true;
        });
    }
};

// The program decides first: without it the status is notFound, even when an entry was left
// behind. With the program, no entry means notRegistered and an entry means enabled. Hidden=true
// in the [Desktop Entry] group means requiresApproval, blanks around the key and value are
// ignored, and Hidden in another group does not count.
TEST_F(LoginItemTest, StatusFollowsTheProgramAndTheEntry) {
    const auto program = home / "bin" / "VantorelCaptureService";
    const auto entry = autostart / "org.vantorel.Vantorel.CaptureService.desktop";
    const struct {
        const char* name;
        bool programExists;
        std::optional<std::string> entryText;
        LoginItemStatus status;
    } cases[] = {
        {"program missing", false, std::nullopt, LoginItemStatus::notFound},
        {"program missing, entry left", false, "[Desktop Entry]\nExec=x\n", LoginItemStatus::notFound},
        {"no entry", true, std::nullopt, LoginItemStatus::notRegistered},
        {"entry", true, "[Desktop Entry]\nType=Application\nExec=x\n", LoginItemStatus::enabled},
        {"hidden", true, "[Desktop Entry]\nExec=x\nHidden=true\n", LoginItemStatus::requiresApproval},
        {"hidden with blanks", true, "[Desktop Entry]\nHidden = true \n", LoginItemStatus::requiresApproval},
        {"not hidden", true, "[Desktop Entry]\nHidden=false\n", LoginItemStatus::enabled},
        {"hidden in another group", true, "[Desktop Entry]\nExec=x\n[Desktop Action a]\nHidden=true\n",
         LoginItemStatus::enabled},
    };
    for (const auto& c : cases) {
        // Both folders are removed so that each case starts with nothing left over from the
        // previous one.
        std::filesystem::remove_all(home / "bin");
        std::filesystem::remove_all(autostart);
        if (c.programExists)
            makeProgram(program);
        if (c.entryText) {
            std::filesystem::create_directories(autostart);
            std::ofstream(entry) << *c.entryText;
        }
        EXPECT_EQ(item(program).status(), c.status) << c.name;
    }
}

TEST_F(LoginItemTest, RegisteringWritesTheEntryAndStartsTheServiceOnce) {
    const auto program = home / "bin" / "VantorelCaptureService";
    makeProgram(program);
    auto login = item(program);
    ASSERT_EQ(login.status(), LoginItemStatus::notRegistered);
    // Registering writes the entry and calls the launcher once, so the service starts now and not
    // only at the next login.
    login.registerItem();
    EXPECT_EQ(login.status(), LoginItemStatus::enabled);
    const std::string text = readFile(login.entryPath());
    EXPECT_NE(text.find("[Desktop Entry]\nType=Application\n"), std::string::npos) << text;
    // Exec holds the program's absolute path in double quotes.
    EXPECT_NE(text.find("\nExec=\"" + program.string() + "\"\n"), std::string::npos) << text;
    EXPECT_EQ(launched, std::vector<std::filesystem::path>{program});
}

// Inside the quotes, % is doubled, and ", $ and ` each get a backslash while a backslash is
// doubled. The value is then escaped again as a desktop-file string, which doubles every
// backslash. For example, a"b is written as a\\"b.
TEST_F(LoginItemTest, QuotesAndEscapesTheProgramPathInExec) {
    const struct {
        std::string folder;
        std::string exec;
    } cases[] = {
        {"with space", "with space"},
        {"50%", "50%%"},
        {"a\"b", "a\\\\\"b"},
        {"a$b`c", "a\\\\$b\\\\`c"},
        {"back\\slash", "back\\\\\\\\slash"},
    };
    for (const auto& c : cases) {
        const auto program = home / c.folder / "VantorelCaptureService";
        const std::string expected = "\nExec=\"" + (home / c.exec).string() + "/VantorelCaptureService\"\n";
        // entryText is static, so the text is checked without writing a file and without the
        // program existing.
        EXPECT_NE(XdgAutostartLoginItem::entryText(program).find(expected), std::string::npos)
            << c.folder << "\n"
            << XdgAutostartLoginItem::entryText(program);
    }
}

// A relative path and a path containing a newline are both refused with LoginItemError. In neither
// case is anything launched or written.
TEST_F(LoginItemTest, RefusesAPathThatCannotBeWritten) {
    auto relative = item("bin/VantorelCaptureService");
    EXPECT_THROW(relative.registerItem(), LoginItemError);
    auto newline = item(home / "a\nb" / "VantorelCaptureService");
    EXPECT_THROW(newline.registerItem(), LoginItemError);
    EXPECT_TRUE(launched.empty());
    EXPECT_FALSE(std::filesystem::exists(autostart / "org.vantorel.Vantorel.CaptureService.desktop"));
}

} // namespace

// This test uses the real launchDetached. The script writes its session id to a temporary file and
// renames it, so the wait never reads a half-written report.
TEST_F(LoginItemTest, LaunchesTheServiceInASessionOfItsOwn) {
    const auto program = home / "bin" / "service.sh";
    const auto report = home / "session.txt";
    std::filesystem::create_directories(program.parent_path());
    // The session id is the sixth field of the process's stat line.
    std::ofstream(program) << "#!/bin/sh\ncut -d' ' -f6 /proc/$$/stat > '" << report.string() << ".new'\nmv '"
                           << report.string() << ".new' '" << report.string() << "'\n";
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    ASSERT_TRUE(launchDetached(program));
    // Waits for the report for up to about five seconds, in 10 millisecond steps.
    for (int i = 0; i < 500 && !std::filesystem::exists(report); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(std::filesystem::exists(report));
    // getsid(0) gives this test process's session, which the launched script must not share.
    EXPECT_NE(std::stol(readFile(report)), static_cast<long>(::getsid(0)));
}
