#include "VantorelShared/timeline/TimelineHTML.h"

#include "VantorelShared/system/StandardPaths.h"
#include "tests/support/CaptureFactory.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

using vantorel::Capture;
namespace TimelineHTML = vantorel::TimelineHTML;

using vantorel::test::makeCapture;

namespace {

const std::string dataPrefix = "const DATA = ";
const std::string dataSuffix = ";\nconst q = ";

// The JSON text that render() put in place of the data marker.
std::string embeddedData(const std::string& page) {
    const auto begin = page.find(dataPrefix);
    EXPECT_NE(begin, std::string::npos);
    const auto end = page.find(dataSuffix, begin);
    EXPECT_NE(end, std::string::npos);
    return page.substr(begin + dataPrefix.size(), end - begin - dataPrefix.size());
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

} // namespace

TEST(TimelineHTMLTest, EmptyListEmbedsAnEmptyArrayAndOnlyTheDataChanges) {
    const std::string empty = TimelineHTML::render({}, "/data");
    EXPECT_EQ(embeddedData(empty), "[]");
    EXPECT_EQ(empty.find("/*__DATA__*/"), std::string::npos);
    EXPECT_EQ(empty.rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_NE(empty.find("<title>Vantorel</title>"), std::string::npos);

    // With captures, the page differs from the empty one only in the data.
    const std::string page =
        TimelineHTML::render({makeCapture(1).image("a.jpg").text("x </script> y")}, "/data");
    std::string restored = page;
    const auto json = embeddedData(page);
    restored.replace(restored.find(json), json.size(), "[]");
    EXPECT_EQ(restored, empty);
}

TEST(TimelineHTMLTest, ItemsCarryTimeImageAndTrimmedTexts) {
    const std::vector<Capture> captures = {
        makeCapture(1700000000.25)
            .image("captures/2024/01/02/a.jpg")
            .text("\n\n  first line\nsecond  \t\n")
            .summary(" \u3000summary\u00a0"),
        makeCapture(0).image("/archive/screenshots/b.png").text(std::nullopt),
        makeCapture(-5.5).image("dir\\c.jpg").text("").summary(std::nullopt),
    };
    const auto items = nlohmann::json::parse(embeddedData(TimelineHTML::render(captures, "/home/u/data")));
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0]["ts"].get<double>(), 1700000000.25);
    EXPECT_EQ(items[0]["img"], "file:////home/u/data/captures/2024/01/02/a.jpg");
    EXPECT_EQ(items[0]["text"], "first line\nsecond");
    EXPECT_EQ(items[0]["ai"], "summary");
    // An absolute stored path names the archive's own file.
    EXPECT_EQ(items[1]["img"], "file:////archive/screenshots/b.png");
    EXPECT_EQ(items[1]["text"], "");
    EXPECT_EQ(items[1]["ai"], "");
    EXPECT_EQ(items[2]["ts"].get<double>(), -5.5);
    EXPECT_EQ(items[2]["img"], "file:////home/u/data/dir/c.jpg");
}

TEST(TimelineHTMLTest, DataIsCompactEscapedAndKeepsNonAscii) {
    struct Case {
        std::string text;
        std::string raw; // how the text appears inside the embedded JSON
    };
    const std::vector<Case> cases = {
        {"a</script><script>alert(1)</script>", R"(a\u003c\/script>\u003cscript>alert(1)\u003c\/script>)"},
        {"<!-- x", R"(\u003c!-- x)"},
        {"Tom & Jerry > 1", "Tom & Jerry > 1"},
        {"日本語のテキスト", "日本語のテキスト"},
        {"emoji 📷✨", "emoji 📷✨"},
        {"quote \" back\\slash", R"(quote \" back\\slash)"},
        {"tab\there", R"(tab\there)"},
        {"a/b", R"(a\/b)"},
    };
    for (const auto& c : cases) {
        const auto json =
            embeddedData(TimelineHTML::render({makeCapture(10).image("x.jpg").text(c.text)}, "/d"));
        EXPECT_NE(json.find("\"text\":\"" + c.raw + "\""), std::string::npos) << json;
        EXPECT_EQ(json.find('<'), std::string::npos) << json;
        EXPECT_EQ(nlohmann::json::parse(json)[0]["text"], c.text);
    }
    const auto json =
        embeddedData(TimelineHTML::render({makeCapture(10).image("x.jpg").text("t").summary("s")}, "/d"));
    EXPECT_EQ(json, R"([{"ts":10.0,"img":"file:\/\/\/\/d\/x.jpg","text":"t","ai":"s"}])");
}

TEST(TimelineHTMLTest, UnencodableValuesNeverThrow) {
    // Invalid UTF-8 shows as U+FFFD; the other captures are kept.
    const auto json =
        embeddedData(TimelineHTML::render({makeCapture(1).image("a\xff.jpg").text("bad \xc3( byte"),
                                           makeCapture(2).image("b.jpg").text("good")},
                                          "/d"));
    const auto items = nlohmann::json::parse(json);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]["text"], "bad \uFFFD( byte");
    EXPECT_EQ(items[0]["img"], "file:////d/a\uFFFD.jpg");
    EXPECT_EQ(items[1]["text"], "good");

    // A time with no JSON form gives a page without captures.
    for (double at : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        const auto page = TimelineHTML::render(
            {makeCapture(1).image("a.jpg").text("a"), makeCapture(at).image("b.jpg").text("b")}, "/d");
        EXPECT_EQ(embeddedData(page), "[]");
    }
}

TEST(TimelineHTMLTest, WriteReplacesThePageInTheTemporaryFolder) {
    const auto expected = vantorel::temporaryFolder() / "vantorel-timeline.html";
    const auto first = TimelineHTML::write({makeCapture(1).image("a.jpg").text("first page")}, "/d");
    EXPECT_EQ(first, expected);
    EXPECT_EQ(readFile(first),
              TimelineHTML::render({makeCapture(1).image("a.jpg").text("first page")}, "/d"));

    const auto second = TimelineHTML::write({makeCapture(2).image("b.jpg").text("second page")}, "/d");
    EXPECT_EQ(second, expected);
    const auto contents = readFile(second);
    EXPECT_NE(contents.find("second page"), std::string::npos);
    EXPECT_EQ(contents.find("first page"), std::string::npos);
    // Nothing is left aside.
    for (const auto& entry : std::filesystem::directory_iterator(vantorel::temporaryFolder()))
        EXPECT_EQ(entry.path().filename().string().rfind("vantorel-timeline.html.", 0), std::string::npos)
            << entry.path();
    std::filesystem::remove(expected);
}

TEST(TimelineHTMLTest, FailedWriteIsDroppedAndLeavesNothingAside) {
    // A folder in the way of the file makes the final rename fail.
    const auto expected = vantorel::temporaryFolder() / "vantorel-timeline.html";
    std::filesystem::create_directories(expected / "occupied");
    std::filesystem::path location;
    EXPECT_NO_THROW(location = TimelineHTML::write({makeCapture(1).image("a.jpg").text("a")}, "/d"));
    EXPECT_EQ(location, expected);
    EXPECT_TRUE(std::filesystem::is_directory(expected));
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator(vantorel::temporaryFolder()))
        ++entries;
    EXPECT_EQ(entries, 1u);
    std::filesystem::remove_all(expected);
}
