// Reading a display's frames where they changed, with the real engine on
// scripted sequences of rendered screens: after every step the text must
// agree with a reading of the whole frame, or be no less accurate than it.

#include "VantorelCaptureService/recognition/DarkOnLightGrey.h"
#include "VantorelCaptureService/recognition/IncrementalRecognizer.h"
#include "VantorelCaptureService/recognition/TesseractEngine.h"
#include "VantorelCaptureService/recognition/TesseractOCRProcessor.h"
#include "tests/support/TextImageRenderer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using vantorel::CapturedImage;
using vantorel::TesseractOCRProcessor;
using vantorel::TextRecognitionCancelled;
using vantorel::test::characterErrorRate;
using vantorel::test::FilledRect;
using vantorel::test::renderScene;
using vantorel::test::Rgb;
using vantorel::test::Scene;
using vantorel::test::TextBox;
using vantorel::test::wrapped;

namespace {

constexpr Rgb white{255, 255, 255};
constexpr Rgb black{0, 0, 0};
constexpr Rgb sidebar{236, 236, 236};
constexpr Rgb terminalBackground{24, 24, 28};
constexpr Rgb terminalText{220, 220, 220};
const std::string sans = "DejaVu Sans 13px";
const std::string mono = "DejaVu Sans Mono 13px";
// The bound between the text read where a frame changed and the text of
// the whole frame read at once.
constexpr double agreement = 0.005;

// The text a scene draws, in the order the engine reads a screen: its text
// boxes top to bottom, then left to right, each box's lines in turn, one
// line of the scene a line of the text, as recognised lines are joined.
std::string drawnText(const Scene& scene) {
    std::vector<const TextBox*> boxes;
    for (const auto& box : scene.texts)
        boxes.push_back(&box);
    std::stable_sort(boxes.begin(), boxes.end(), [](const TextBox* a, const TextBox* b) {
        return a->y != b->y ? a->y < b->y : a->x < b->x;
    });
    std::string text;
    for (const TextBox* box : boxes) {
        std::size_t start = 0;
        while (start < box->text.size()) {
            const std::size_t end = std::min(box->text.find('\n', start), box->text.size());
            if (end > start)
                text += (text.empty() ? "" : "\n") + box->text.substr(start, end - start);
            start = end + 1;
        }
    }
    return text;
}

// Reading only where a frame changed must be no less accurate than reading
// the whole frame. Mostly the two readings agree; where they do not, the
// engine may have misread the whole frame (its page layout moves with the
// pixels), so the text read where the frame changed is held to the text the
// scene drew: it may be further from it than the whole reading is by no
// more than the bound.
void expectNoWorseThanWhole(const Scene& scene, const std::string& text, const std::string& whole,
                            const std::string& name) {
    const double fromWhole = characterErrorRate(whole, text);
    if (fromWhole <= agreement)
        return;
    const std::string drawn = drawnText(scene);
    const double changedError = characterErrorRate(drawn, text);
    const double wholeError = characterErrorRate(drawn, whole);
    EXPECT_LE(changedError, wholeError + agreement)
        << name << ": differs from the whole reading by " << fromWhole << ", errs by " << changedError
        << " where the whole reading errs by " << wholeError << "\n--- read where changed:\n"
        << text << "\n--- read whole:\n"
        << whole << "\n--- drawn:\n"
        << drawn;
}

enum class Reading { whole, partial, reused };

struct Step {
    const char* name;
    Scene scene;
    std::optional<Reading> expected; // no value: either is right
};

const std::vector<std::string> pageLines = {
    "Vantorel keeps a searchable memory of what was on your screens.",
    "Every ten seconds it captures each display and reads its text,",
    "so that a phrase seen once in a chat, a document or a terminal",
    "can be found again later by typing a few of its words.",
    "Captures older than the retention period are deleted while the",
    "service runs; image files stay where they were written.",
    "The quick brown fox jumps over the lazy dog 0123456789.",
    "Open the settings window to choose displays and hidden apps.",
    "Meeting with the design team moved to Thursday at 10:30.",
    "Please send the final draft of the budget before Monday.",
};

// An editor showing the first `lines` lines of the page.
Scene editorPage(std::size_t lines, int width = 800, int height = 360) {
    Scene scene{width, height, white, {}, {}};
    for (std::size_t i = 0; i < lines; ++i)
        scene.texts.push_back(TextBox{20, 16 + static_cast<int>(i) * 22, pageLines[i], sans, black});
    return scene;
}

const std::vector<std::string> chatMessages = {
    "Anna: are we still on for lunch today?", "Ben: yes, twelve thirty at the usual place",
    "Anna: great, I will book a table",       "Chris: can I join you two?",
    "Ben: of course, the more the merrier",   "Anna: booked a table for three people",
    "Chris: thanks, see you there soon",
};

// A chat window: contacts in a grey sidebar, the first `messages` messages
// beside it.
Scene chat(std::size_t messages) {
    Scene scene{800, 360, white, {{0, 0, 200, 360, sidebar}}, {}};
    scene.texts.push_back(TextBox{12, 16,
                                  "Anna Lindqvist\nBen Okafor\nChris Moreau\nDesign team\nRelease notes\n"
                                  "Weekend plans\nBook club\nRunning group",
                                  sans, black});
    scene.texts.push_back(TextBox{220, 16, "Lunch on Friday: three members, last seen today", sans, black});
    for (std::size_t i = 0; i < messages; ++i)
        scene.texts.push_back(TextBox{220, 56 + static_cast<int>(i) * 40, chatMessages[i], sans, black});
    return scene;
}

const std::vector<std::string> shellLines = {
    "$ git status",
    "On branch main",
    "nothing to commit, working tree clean",
    "$ make -j4",
    "[ 25%] Building object loop.cpp.o",
    "[ 50%] Building object writer.cpp.o",
    "[100%] Built target service",
    "$ ls /var/log",
    "syslog auth.log kern.log",
    "$ uptime",
    "load average: 0.42, 0.38, 0.35",
    "$ echo done",
    "done",
    "$ df -h /home",
    "/dev/nvme0n1p2 468G 201G 244G 46%",
};

// A terminal of twelve lines scrolled down by `offset` lines, beside a page.
Scene terminal(std::size_t offset) {
    Scene scene = editorPage(4, 800, 360);
    for (auto& text : scene.texts)
        text.text = text.text.substr(0, 28);
    scene.rects.push_back(FilledRect{300, 100, 500, 260, terminalBackground});
    std::string lines;
    for (std::size_t i = 0; i < 10; ++i)
        lines += shellLines[(offset + i) % shellLines.size()] + "\n";
    scene.texts.push_back(TextBox{310, 106, lines, mono, terminalText});
    return scene;
}

// A heading over a paragraph wrapped at a fixed width, as a web page shows
// it; `inserted` words go into its second line, and the words after them
// flow anew into every line below.
Scene wrappedParagraph(int inserted) {
    std::vector<std::string> words;
    for (const auto& line : pageLines) {
        std::size_t start = 0;
        while (start < line.size()) {
            const std::size_t end = std::min(line.find(' ', start), line.size());
            words.push_back(line.substr(start, end - start));
            start = end + 1;
        }
    }
    for (int i = 0; i < inserted; ++i)
        words.insert(words.begin() + 14, "inserted" + std::to_string(i));
    const std::string text = wrapped(words, 84);
    Scene scene{1000, 480, white, {}, {}};
    scene.texts.push_back(TextBox{20, 16, "Release notes", "DejaVu Sans 18px", black});
    scene.texts.push_back(TextBox{20, 56, text, sans, black});
    return scene;
}

Scene withDialog(Scene scene) {
    scene.rects.push_back(FilledRect{220, 70, 360, 110, {90, 90, 90}});
    scene.rects.push_back(FilledRect{222, 72, 356, 106, {246, 246, 246}});
    scene.texts.push_back(TextBox{240, 84, "Save changes to the document?", sans, black});
    scene.texts.push_back(TextBox{240, 112, "Your changes will be lost otherwise.", sans, black});
    scene.texts.push_back(TextBox{420, 146, "Cancel     Save", sans, black});
    return scene;
}

class IncrementalRecognitionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_incremental = new TesseractOCRProcessor();
        s_whole = new TesseractOCRProcessor();
    }
    static void TearDownTestSuite() {
        delete s_incremental;
        delete s_whole;
        s_incremental = s_whole = nullptr;
    }

    // Reads the step's frame as the next frame of `display` and as a whole
    // image, checks that the two agree and gives the display's text.
    static std::string expectAgreement(std::uint32_t display, const Step& step) {
        const CapturedImage image = renderScene(step.scene);
        const auto before = s_incremental->counters();
        const std::string text = s_incremental->recognizeDisplayText(image, display);
        const auto after = s_incremental->counters();
        const std::string whole = s_whole->recognizeText(image);
        expectNoWorseThanWhole(step.scene, text, whole, step.name);
        const Reading reading = after.cacheHits > before.cacheHits       ? Reading::reused
                                : after.partialRuns > before.partialRuns ? Reading::partial
                                                                         : Reading::whole;
        if (step.expected) {
            EXPECT_EQ(reading, *step.expected) << step.name;
        }
        return text;
    }

    static TesseractOCRProcessor* s_incremental;
    static TesseractOCRProcessor* s_whole;
};

TesseractOCRProcessor* IncrementalRecognitionTest::s_incremental = nullptr;
TesseractOCRProcessor* IncrementalRecognitionTest::s_whole = nullptr;

} // namespace

TEST_F(IncrementalRecognitionTest, EachKindOfChangeAgreesWithAWholeReading) {
    Scene typedOn = editorPage(9);
    typedOn.texts.back().text += " Thanks";
    Scene smaller = editorPage(9, 640, 300);

    const std::vector<std::pair<const char*, std::vector<Step>>> sequences = {
        {"one line typed in an editor",
         {{"seven lines", editorPage(7), Reading::whole},
          {"a line typed below", editorPage(8), Reading::partial},
          {"another line typed below", editorPage(9), Reading::partial},
          {"a word typed at the end of a line", typedOn, Reading::partial}}},
        {"a chat message appended",
         {{"three messages", chat(3), Reading::whole},
          {"a fourth", chat(4), Reading::partial},
          {"a fifth", chat(5), Reading::partial},
          {"a sixth", chat(6), Reading::partial}}},
        {"a word inserted into a wrapped paragraph",
         {{"the paragraph", wrappedParagraph(0), Reading::whole},
          {"a word inserted", wrappedParagraph(1), Reading::partial},
          {"another word inserted", wrappedParagraph(2), Reading::partial}}},
        {"a dialog opened over text and closed again",
         {{"the page", editorPage(10), Reading::whole},
          {"the dialog over it", withDialog(editorPage(10)), std::nullopt},
          {"the dialog closed", editorPage(10), std::nullopt}}},
        {"a terminal scrolled",
         {{"the terminal", terminal(0), Reading::whole},
          {"scrolled by a line", terminal(1), std::nullopt},
          {"scrolled by two more", terminal(3), std::nullopt}}},
        {"a display resized",
         {{"full size", editorPage(9), Reading::whole}, {"smaller", smaller, Reading::whole}}},
    };
    std::uint32_t display = 100;
    for (const auto& [name, steps] : sequences) {
        SCOPED_TRACE(name);
        ++display;
        for (const auto& step : steps)
            expectAgreement(display, step);
    }
}

TEST_F(IncrementalRecognitionTest, APixelChangedInsideAWordChangesThatWord) {
    const std::uint32_t display = 200;
    expectAgreement(display, {"the page", editorPage(10), Reading::whole});
    Scene changed = editorPage(10);
    // One digit of the time: only pixels inside that word differ.
    changed.texts[8].text = "Meeting with the design team moved to Thursday at 10:50.";
    const std::string text = expectAgreement(display, {"one digit changed", changed, Reading::partial});
    EXPECT_NE(text.find("10:50"), std::string::npos) << text;
    EXPECT_EQ(text.find("10:30"), std::string::npos) << text;
}

TEST_F(IncrementalRecognitionTest, AnIdenticalFrameReusesEverything) {
    const std::uint32_t display = 300;
    const std::string first = expectAgreement(display, {"the page", editorPage(6), Reading::whole});
    const auto before = s_incremental->counters();
    EXPECT_EQ(s_incremental->recognizeDisplayText(renderScene(editorPage(6)), display), first);
    const auto after = s_incremental->counters();
    EXPECT_EQ(after.engineRuns, before.engineRuns);
    EXPECT_EQ(after.cacheHits, before.cacheHits + 1);
}

// A line that returns to a look it had when it was read before takes that
// reading's text without the engine; a line whose pixels differ from every
// look remembered, or that has a mark beside it, is read.
TEST_F(IncrementalRecognitionTest, ALineReturningToAnEarlierLookIsTakenFromMemory) {
    const std::uint32_t display = 800;
    const auto withTime = [](const std::string& time) {
        Scene scene = editorPage(10);
        scene.texts[8].text = "Meeting with the design team moved to Thursday at " + time + ".";
        return scene;
    };
    // A text cursor just before the line's first glyph.
    Scene withCursor = editorPage(10);
    withCursor.rects.push_back(FilledRect{17, 16 + 8 * 22, 1, 16, black});

    const std::string page = expectAgreement(display, {"the page", editorPage(10), Reading::whole});
    const std::string changed =
        expectAgreement(display, {"a time changed", withTime("10:50"), Reading::partial});
    EXPECT_NE(changed.find("10:50"), std::string::npos) << changed;

    const auto before = s_incremental->counters();
    EXPECT_EQ(expectAgreement(display, {"the time changed back", editorPage(10), Reading::reused}), page);
    EXPECT_EQ(s_incremental->counters().engineRuns, before.engineRuns);

    // Of the same size as both looks remembered, with other pixels.
    const std::string other = expectAgreement(display, {"another time", withTime("10:40"), Reading::partial});
    EXPECT_NE(other.find("10:40"), std::string::npos) << other;
    EXPECT_EQ(other.find("10:30"), std::string::npos) << other;
    EXPECT_EQ(other.find("10:50"), std::string::npos) << other;

    expectAgreement(display, {"the time back, a cursor beside it", withCursor, Reading::partial});
    EXPECT_EQ(expectAgreement(display, {"the cursor gone", editorPage(10), Reading::reused}), page);
}

TEST_F(IncrementalRecognitionTest, DisplaysAreComparedWithTheirOwnPreviousFrame) {
    // Two displays showing different pages: each frame is compared with the
    // last frame of its own display, not with the last frame read.
    expectAgreement(401, {"first display", editorPage(5), Reading::whole});
    expectAgreement(402, {"second display", chat(4), Reading::whole});
    expectAgreement(401, {"first display, a line typed", editorPage(6), Reading::partial});
    expectAgreement(402, {"second display, a message", chat(5), Reading::partial});
}

TEST(TextRecognitionCancelTest, CancelBreaksOffTheRecognitionInProgressAndRefusesLaterOnes) {
    // A dense screen that takes the engine well over a second to read.
    Scene scene{1600, 900, white, {}, {}};
    for (int column = 0; column < 2; ++column)
        for (int line = 0; line < 40; ++line)
            scene.texts.push_back(
                TextBox{20 + column * 800, 10 + line * 22,
                        pageLines[static_cast<std::size_t>(line + column) % pageLines.size()], sans, black});
    const CapturedImage image = renderScene(scene);
    TesseractOCRProcessor ocr;
    auto reading = std::async(std::launch::async, [&] { return ocr.recognizeDisplayText(image, 1); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ocr.cancel();
    EXPECT_THROW(reading.get(), TextRecognitionCancelled);
    EXPECT_THROW(ocr.recognizeText(image), TextRecognitionCancelled);
    EXPECT_THROW(ocr.recognizeDisplayText(image, 1), TextRecognitionCancelled);
}

TEST_F(IncrementalRecognitionTest, AfterThePeriodOfPartialReadingsTheFrameIsReadWhole) {
    // Drift between readings where a frame changed and the frame itself is
    // bounded by reading the frame whole after a fixed number of them.
    const std::uint32_t display = 500;
    expectAgreement(display, {"the page", editorPage(4), Reading::whole});
    for (int step = 1; step <= vantorel::IncrementalRecognizer::fullReadingPeriod + 1; ++step) {
        Scene scene = editorPage(4);
        scene.texts[1].text = "Every " + std::to_string(step) + " seconds it captures each display";
        const bool forced = step > vantorel::IncrementalRecognizer::fullReadingPeriod;
        expectAgreement(display, {forced ? "the forced whole reading" : "a partial reading", scene,
                                  forced ? Reading::whole : Reading::partial});
    }
}

namespace {

// A web page of three paragraphs wrapped at a fixed number of characters;
// the first has `inserted` words put into it, every sixth word further on,
// and each flows its words anew from there to its end. Its old lines fall
// short of the width it wraps at where the next word was long; a line that
// took words from the next one reaches it, and so do lines of the
// paragraphs below.
Scene webParagraphs(int inserted) {
    static const std::vector<std::string> vocabulary = {
        "harbour", "ledger",  "quartz",   "orchard", "lantern", "meadow", "signal",  "copper",
        "window",  "journal", "compass",  "thistle", "granite", "violet", "anchor",  "summit",
        "pepper",  "cobalt",  "riverbed", "saddle",  "marble",  "falcon", "juniper", "beacon"};
    Scene scene{1120, 500, white, {}, {}};
    int y = 20;
    for (int paragraph = 0; paragraph < 3; ++paragraph) {
        std::vector<std::string> words;
        for (int word = 0; word < 70; ++word)
            words.push_back(vocabulary[static_cast<std::size_t>(paragraph * 17 + word * 7 + word / 5) %
                                       vocabulary.size()]);
        for (int added = 0; added < (paragraph == 0 ? inserted : 11); ++added) {
            const int number = 6 * added + paragraph;
            words.insert(words.begin() + (number * 13) % 60, "inserted" + std::to_string(number));
        }
        const std::string text = wrapped(words, 110);
        scene.texts.push_back(TextBox{40, y, text, "DejaVu Sans 16px", {20, 20, 20}});
        y += (static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1) * 20 + 24;
    }
    return scene;
}

} // namespace

// A word inserted into a paragraph of a web page flows the rest of it anew,
// which may lengthen its lines to the width the page wraps at and give it a
// line more, moving what follows down: the paragraph is read again, the
// lines that moved keep their text, and the page is not read whole.
TEST_F(IncrementalRecognitionTest, AParagraphFlowingAnewIsReadAgainWithoutTheRestOfThePage) {
    const std::uint32_t display = 900;
    expectAgreement(display, {"the page", webParagraphs(11), Reading::whole});
    expectAgreement(display,
                    {"lines grown to the width the page wraps at", webParagraphs(12), Reading::partial});
    const std::string text = expectAgreement(
        display, {"a line gained, the paragraphs below moved down", webParagraphs(13), Reading::partial});
    EXPECT_NE(text.find("inserted72"), std::string::npos) << text;
}

namespace {

// A dense terminal: rows of monospaced cells on a fixed pitch, two panes
// parted by box-drawing borders, about a quarter of the text Japanese, and
// glyphs (borders, underscores, Japanese) that fill their cells, so that no
// blank pixel row parts two rows of text.
constexpr int terminalRows = 22;
constexpr int cellPitch = 18;
const std::string terminalFont = "DejaVu Sans Mono 14px";

std::string terminalRow(int content) {
    static const std::vector<std::string> english = {"build",  "passed", "warning", "socket",
                                                     "retry",  "cache",  "config",  "thread",
                                                     "commit", "branch", "deploy",  "queue"};
    static const std::vector<std::string> japanese = {"設定", "検索", "画面", "保存", "完了", "更新", "接続"};
    std::string left = "│ " + std::to_string(content) + "_" + english[static_cast<std::size_t>(content) % 12];
    for (int word = 1; word < 4; ++word)
        left += " " + english[static_cast<std::size_t>(content * 3 + word) % english.size()];
    left += " " + japanese[static_cast<std::size_t>(content) % japanese.size()] +
            japanese[static_cast<std::size_t>(content + 3) % japanese.size()];
    std::string right = " │ " + japanese[static_cast<std::size_t>(content * 5) % japanese.size()] + " " +
                        english[static_cast<std::size_t>(content * 7) % english.size()] + "_log " +
                        std::to_string(content * 37 % 1000) + " │";
    return left + right;
}

// The terminal showing rows `first` onwards; `changed` replaces the text of
// one shown row.
Scene denseTerminal(int first, int changedRow = -1, const std::string& changed = {}) {
    Scene scene{980, terminalRows * cellPitch + 16, terminalBackground, {}, {}};
    for (int row = 0; row < terminalRows; ++row)
        scene.texts.push_back(TextBox{8, 8 + row * cellPitch,
                                      row == changedRow ? changed : terminalRow(first + row), terminalFont,
                                      terminalText});
    return scene;
}

} // namespace

// The whole readings of this terminal are themselves unsteady (a row left
// out, rows read in scraps and out of order), so the text read where the
// frame changed is often held to the text drawn rather than to them.
TEST_F(IncrementalRecognitionTest, ADenseTerminalIsReadAgainOnlyWhereItChanged) {
    struct Case {
        const char* name;
        Scene next;
        std::string expected; // found in the text read where the frame changed
    };
    const std::vector<Case> cases = {
        {"one row rewritten", denseTerminal(0, 9, terminalRow(900)), "socket 完了設定"},
        {"one cell changed", denseTerminal(0, 9, "│ X" + terminalRow(9).substr(4)), "X"},
        {"scrolled by a row", denseTerminal(1), "branch 検索完了"},
        {"scrolled by three rows", denseTerminal(3), "branch 検索完了"},
    };
    std::uint32_t display = 600;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++display;
        const std::string before =
            s_incremental->recognizeDisplayText(renderScene(denseTerminal(0)), display);
        const auto counted = s_incremental->counters();
        const CapturedImage image = renderScene(c.next);
        const std::string after = s_incremental->recognizeDisplayText(image, display);
        EXPECT_EQ(s_incremental->counters().partialRuns, counted.partialRuns + 1);
        EXPECT_NE(after.find(c.expected), std::string::npos) << after;

        expectNoWorseThanWhole(c.next, after, s_whole->recognizeText(image), c.name);

        // The rows that did not change, or only moved, keep the text they
        // were read with.
        std::size_t keptRows = 0;
        std::size_t start = 0;
        while (start < before.size()) {
            const std::size_t end = std::min(before.find('\n', start), before.size());
            if (after.find(before.substr(start, end - start)) != std::string::npos)
                ++keptRows;
            start = end + 1;
        }
        EXPECT_GE(keptRows, static_cast<std::size_t>(terminalRows - 4)) << before << "\n---\n" << after;
    }
}

namespace {

// A full-width terminal of two panes, as a user keeps one beside nothing
// else: each row fills both panes with words, about a quarter Japanese.
std::string wideTerminalRow(int content) {
    static const std::vector<std::string> english = {
        "build",  "passed", "warning", "socket", "retry",  "cache",   "config", "thread", "commit",
        "branch", "deploy", "queue",   "kernel", "module", "request", "status", "buffer", "signal"};
    static const std::vector<std::string> japanese = {"設定", "検索", "画面", "保存",
                                                      "完了", "更新", "接続", "表示"};
    const auto pane = [&](int seed) {
        std::string text;
        for (int word = 0; word < 15; ++word) {
            const auto pick = static_cast<std::size_t>(seed * 7 + word * 3);
            if (word % 3 == 2)
                text += japanese[pick % japanese.size()] + " ";
            else
                text += (word == 0 ? std::to_string(seed) + "_" : std::string()) +
                        english[pick % english.size()] + " ";
        }
        return text;
    };
    return "│ " + pane(content) + "│ " + pane(content * 13 + 5) + "│";
}

constexpr int wideTerminalRows = 14;

Scene wideTerminal(int first) {
    constexpr int pitch = 19;
    Scene scene{1920, wideTerminalRows * pitch + 16, terminalBackground, {}, {}};
    for (int row = 0; row < wideTerminalRows; ++row)
        scene.texts.push_back(
            TextBox{0, row * pitch, wideTerminalRow(first + row), "DejaVu Sans Mono 15px", terminalText});
    return scene;
}

} // namespace

// A terminal scrolling a row at a time brings a row in at its edge at every
// step while the rows that moved keep their text. Whole readings of such a
// screen already differ from one another by about a per cent, row by row,
// as the rows move; what reading only the changes adds must not grow from
// step to step until the next whole reading.
TEST_F(IncrementalRecognitionTest, ADenseTerminalScrolledRowByRowDoesNotDriftFromAWholeReading) {
    const std::uint32_t display = 700;
    s_incremental->recognizeDisplayText(renderScene(wideTerminal(0)), display);
    constexpr int steps = 6;
    std::vector<double> errors;
    for (int step = 1; step <= steps; ++step) {
        const CapturedImage image = renderScene(wideTerminal(step));
        const auto before = s_incremental->counters();
        const std::string text = s_incremental->recognizeDisplayText(image, display);
        EXPECT_EQ(s_incremental->counters().partialRuns, before.partialRuns + 1) << "step " << step;
        errors.push_back(characterErrorRate(s_whole->recognizeText(image), text));
    }
    EXPECT_LE(errors.back(), errors.front() + agreement) << testing::PrintToString(errors);
}

// A line read on its own, with the rows around it as the recogniser reads a
// changed line, reads about as the whole frame's reading of it does. They
// differ by a few per cent (the engine reads an unsure glyph by the lines
// around it); with no room around the glyphs, by twice that.
TEST(TesseractEngineTest, ALineReadAloneReadsAsTheWholeFrameReadsIt) {
    vantorel::TesseractEngine engine(std::nullopt);
    const CapturedImage image = renderScene(wideTerminal(0));
    const auto view = image.makeView();
    ASSERT_TRUE(view);
    const std::vector<std::uint8_t> grey = vantorel::darkOnLightGrey(*view);
    const auto width = static_cast<int>(view->width);
    const auto height = static_cast<int>(view->height);
    const std::atomic<bool> cancelled{false};
    const auto whole = engine.recognise(grey.data(), width, height, {0, 0, width, height}, cancelled);
    ASSERT_GE(whole.size(), static_cast<std::size_t>(wideTerminalRows - 1));
    double sum = 0;
    for (const auto& line : whole) {
        const vantorel::PixelRect context =
            vantorel::PixelRect{line.box.x, line.box.y - 40, line.box.width, line.box.height + 80}.clipped(
                width, height);
        std::string alone;
        for (const auto& read : engine.recogniseAlone(grey.data(), width, height, context, cancelled)) {
            const int middle = read.box.y + read.box.height / 2;
            if (middle >= line.box.y && middle < line.box.bottom())
                alone += (alone.empty() ? "" : " ") + read.text;
        }
        sum += characterErrorRate(line.text, alone);
    }
    EXPECT_LE(sum / static_cast<double>(whole.size()), 0.035);
}
