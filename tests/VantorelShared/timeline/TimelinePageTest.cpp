// The exported timeline as a user meets it: written to the temporary folder
// and opened in a real headless Chromium.

#include "VantorelShared/timeline/TimelineHTML.h"
#include "tests/support/CaptureFactory.h"
#include "tests/support/HeadlessChromium.h"
#include "tests/support/TemporaryDirectory.h"

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

using nlohmann::json;
using vantorel::Capture;
using vantorel::test::HeadlessChromium;
using vantorel::test::TemporaryDirectory;

using vantorel::test::makeCapture;

namespace {

double now() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// A 1x1 GIF, so that the page has real image files to show.
void writeImage(const std::filesystem::path& path) {
    static const unsigned char gif[] = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80,
                                        0x00, 0x00, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x21, 0xf9, 0x04,
                                        0x01, 0x00, 0x00, 0x00, 0x00, 0x2c, 0x00, 0x00, 0x00, 0x00, 0x01,
                                        0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3b};
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(gif), sizeof gif);
}

} // namespace

class TimelinePageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        try {
            s_browser = std::make_unique<HeadlessChromium>();
        } catch (const std::exception& e) {
            s_startError = e.what();
        }
    }
    static void TearDownTestSuite() { s_browser.reset(); }

    void SetUp() override {
        if (!s_browser)
            GTEST_FAIL() << "Chromium did not start: " << s_startError;
    }

    void TearDown() override {
        if (!m_session.empty()) {
            EXPECT_EQ(s_browser->scriptErrors(m_session), std::vector<std::string>{});
            s_browser->close(m_session);
        }
    }

    void open(const std::vector<Capture>& captures) {
        const auto page = vantorel::TimelineHTML::write(captures, m_folder / "data");
        m_session = s_browser->open("file://" + page.string());
    }
    json eval(const std::string& expression) { return s_browser->evaluate(m_session, expression); }
    void type(const std::string& query) {
        eval("q.value = " + json(query).dump() + "; q.dispatchEvent(new Event('input')); 0");
    }
    std::string count() { return eval("document.getElementById('count').textContent"); }
    // The visible text of each row's text division, in order.
    json rowTexts() {
        return eval("[...document.querySelectorAll('#list .row .text')].map(e => e.textContent)");
    }

    static std::unique_ptr<HeadlessChromium> s_browser;
    static std::string s_startError;
    TemporaryDirectory m_folder;
    std::string m_session;
};

std::unique_ptr<HeadlessChromium> TimelinePageTest::s_browser;
std::string TimelinePageTest::s_startError;

TEST_F(TimelinePageTest, EmptyListShowsTheHeaderAndNoCaptures) {
    open({});
    EXPECT_EQ(eval("document.title"), "Vantorel");
    EXPECT_EQ(eval("document.querySelector('header h1').textContent"), "\U0001F4F7 Vantorel");
    EXPECT_EQ(eval("q.placeholder"), "Search captured text\u2026");
    // The browser moves the focus to an autofocus field at a rendering
    // update after the load, which a busy machine delays.
    EXPECT_TRUE(s_browser->waitUntil(m_session, "document.activeElement.id === 'q'"))
        << eval("document.activeElement.id");
    EXPECT_EQ(count(), "0 / 0");
    EXPECT_EQ(eval("list.innerHTML"), "<div class=\"empty\">No captures</div>");
    type("anything");
    EXPECT_EQ(count(), "0 / 0");
    EXPECT_EQ(eval("list.textContent"), "No captures");
}

TEST_F(TimelinePageTest, RowsShowTextsLiterallyWithRelativeTimes) {
    const double t = now();
    // An archived row's absolute path is used as it stands.
    const auto archived = m_folder / "archive" / "screenshots" / "a.gif";
    writeImage(archived);
    writeImage(m_folder / "data" / "captures" / "b.gif");
    struct Row {
        Capture capture;
        std::string time; // empty: the local date
        std::string shown;
    };
    const std::vector<Row> rows = {
        {makeCapture(t - 30).image(archived.string()).text("x </script><script>alert(1)</script> y"),
         "just now", "x </script><script>alert(1)</script> y"},
        {makeCapture(t - 90).image("captures/b.gif").text(" Tom & Jerry <b>bold</b> > 2 \n"), "1 min ago",
         "Tom & Jerry <b>bold</b> > 2"},
        {makeCapture(t - 7200).image("c.jpg").text("emoji \U0001F4F7\u2728\U0001F389"), "2 hr ago",
         "emoji \U0001F4F7\u2728\U0001F389"},
        {makeCapture(t - 86400).image("d.jpg").text("日本語のテキスト"), "1 day ago", "日本語のテキスト"},
        {makeCapture(t - 3 * 86400).image("e.jpg").text(std::nullopt), "3 days ago", "(no text)"},
        {makeCapture(t - 8 * 86400).image("f.jpg").text("hidden text").summary("the summary & more"), "",
         "\u2728 the summary & more"},
    };
    std::vector<Capture> captures;
    for (const auto& row : rows)
        captures.push_back(row.capture);
    open(captures);

    EXPECT_EQ(count(), "6 / 6");
    EXPECT_EQ(eval("document.querySelectorAll('script').length"), 1);
    const auto texts = rowTexts();
    ASSERT_EQ(texts.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        const std::string at = std::to_string(row.capture.capturedAt * 1000);
        const std::string time = "document.querySelectorAll('#list .time')[" + std::to_string(i) + "]";
        const std::string expectedTime =
            row.time.empty() ? eval("new Date(" + at + ").toLocaleDateString()").get<std::string>()
                             : row.time;
        EXPECT_EQ(eval(time + ".textContent"), expectedTime) << i;
        EXPECT_EQ(eval(time + ".title"), eval("new Date(" + at + ").toLocaleString()")) << i;
        EXPECT_EQ(texts[i], row.shown) << i;
    }
    EXPECT_EQ(eval("document.querySelectorAll('#list .row .ai').length"), 1);
    EXPECT_EQ(eval("[...document.querySelectorAll('#list img')].every(i => i.loading === 'lazy')"), true);
    // Both the absolute and the joined relative path load their file.
    EXPECT_TRUE(s_browser->waitUntil(m_session, "[...document.querySelectorAll('#list img')].slice(0, "
                                                "2).every(i => i.complete && i.naturalWidth === 1)"));
}

TEST_F(TimelinePageTest, FilterKeepsWholeQueryMatchesAndMarksThem) {
    open({
        makeCapture(now()).image("a.jpg").text("Say Hello World twice: hello world"),
        makeCapture(now()).image("b.jpg").text("world hello"),
        makeCapture(now()).image("c.jpg").text("hello  world"),
        makeCapture(now()).image("d.jpg").text("hello world in the text only").summary("Summary without it"),
        makeCapture(now()).image("e.jpg").text("").summary("AI says HELLO WORLD"),
        makeCapture(now()).image("f.jpg").text("R&D <tag> & more"),
    });
    EXPECT_EQ(count(), "6 / 6");

    type("  Hello World\t");
    EXPECT_EQ(count(), "3 / 6");
    EXPECT_EQ(rowTexts(), json({"Say Hello World twice: hello world", "\u2728 Summary without it",
                                "\u2728 AI says HELLO WORLD"}));
    const auto marked = eval("[...document.querySelectorAll('#list .row .text')].map(e => e.innerHTML)");
    EXPECT_EQ(marked[0], "Say <mark>Hello World</mark> twice: <mark>hello world</mark>");
    EXPECT_EQ(marked[1], "<span class=\"ai\">\u2728 Summary without it</span>");
    EXPECT_EQ(marked[2], "<span class=\"ai\">\u2728 AI says <mark>HELLO WORLD</mark></span>");

    type("&");
    EXPECT_EQ(count(), "1 / 6");
    EXPECT_EQ(eval("document.querySelector('#list .row .text').innerHTML"),
              "R<mark>&amp;</mark>D &lt;tag&gt; <mark>&amp;</mark> more");

    type("nowhere");
    EXPECT_EQ(count(), "0 / 6");
    EXPECT_EQ(eval("list.textContent"), "No captures");

    type("   ");
    EXPECT_EQ(count(), "6 / 6");
}

TEST_F(TimelinePageTest, StyleSheetApplies) {
    open({makeCapture(now()).image("a.jpg").text("marked text").summary(std::nullopt)});
    type("marked");
    struct Case {
        std::string selector;
        std::string property;
        std::string value;
    };
    const std::vector<Case> cases = {
        {"body", "background-color", "rgb(30, 30, 30)"},
        {"body", "margin-top", "0px"},
        {"header", "position", "sticky"},
        {"header", "display", "flex"},
        {"header", "border-bottom", "1px solid rgb(51, 51, 51)"},
        {"header h1", "white-space", "nowrap"},
        {"#q", "flex-grow", "1"},
        {"#q", "border-radius", "6px"},
        {"#count", "color", "rgb(136, 136, 136)"},
        {"#list", "padding-bottom", "32px"},
        {".row", "align-items", "flex-start"},
        {".row img", "width", "160px"},
        {".row img", "height", "100px"},
        {".row img", "object-fit", "cover"},
        {".row img", "flex-shrink", "0"},
        {".meta", "min-width", "0px"},
        {".time", "color", "rgb(153, 170, 187)"},
        {".text", "white-space", "pre-wrap"},
        {".text", "max-height", "84px"},
        {".text", "overflow", "hidden"},
        {"mark", "background-color", "rgb(255, 213, 74)"},
        {"mark", "color", "rgb(30, 30, 30)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(eval("getComputedStyle(document.querySelector('" + c.selector + "')).getPropertyValue('" +
                       c.property + "')"),
                  c.value)
            << c.selector << " " << c.property;
}

TEST_F(TimelinePageTest, ImagePathStaysInsideItsAttribute) {
    const std::string path = "/x\" onerror=\"document.title='broken'\" data-x=\"<b>&amp;.gif";
    open({makeCapture(now()).image(path).text("text")});
    EXPECT_EQ(eval("document.querySelector('#list img').getAttribute('src')"), "file:///" + path);
    EXPECT_EQ(eval("document.querySelector('#list img').getAttributeNames().sort().join()"), "loading,src");
    EXPECT_EQ(eval("document.title"), "Vantorel");
}
