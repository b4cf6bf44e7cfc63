// The recogniser with the real engine and the Debian models, on text drawn
// into images at test time.

#include "VantorelCaptureService/recognition/TesseractOCRProcessor.h"

#include "tests/support/TextImageRenderer.h"

#include <cstdlib>
#include <future>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using vantorel::CapturedImage;
using vantorel::TesseractOCRProcessor;
using vantorel::TextRecognitionError;
using vantorel::test::characterErrorRate;
using vantorel::test::renderScene;
using vantorel::test::Rgb;
using vantorel::test::Scene;
using vantorel::test::TextBox;

namespace {

constexpr Rgb white{255, 255, 255};
constexpr Rgb black{0, 0, 0};
constexpr Rgb terminalBackground{24, 24, 28};
constexpr Rgb terminalText{220, 220, 220};
const std::string sans = "DejaVu Sans 18px";
const std::string mono = "DejaVu Sans Mono 18px";
const std::string japanese = "Noto Sans CJK JP 22px";

// One engine for the whole program, as the service keeps one: loading the
// models for every test would cost more than the tests themselves.
class TesseractOCRProcessorTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_ocr = new TesseractOCRProcessor(); }
    static void TearDownTestSuite() {
        delete s_ocr;
        s_ocr = nullptr;
    }

    static TesseractOCRProcessor& ocr() { return *s_ocr; }

    static TesseractOCRProcessor* s_ocr;
};

TesseractOCRProcessor* TesseractOCRProcessorTest::s_ocr = nullptr;

CapturedImage blank(int width, int height, std::uint8_t level) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4, level);
    for (std::size_t i = 3; i < pixels.size(); i += 4)
        pixels[i] = 255;
    return CapturedImage(width, height, std::int64_t{width} * 4, std::move(pixels));
}

} // namespace

TEST_F(TesseractOCRProcessorTest, ReadsEachTextLineInReadingOrder) {
    struct Case {
        const char* name;
        Scene scene;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"dark on light",
         {640, 120, white, {}, {{20, 20, "Quarterly report\nRevenue grew by twelve percent", sans, black}}},
         "Quarterly report\nRevenue grew by twelve percent"},
        {"a paragraph break leaves no empty line",
         {640, 160, white, {}, {{20, 20, "Dear team,\n\nThe release is ready.", sans, black}}},
         "Dear team,\nThe release is ready."},
        {"light on dark",
         {640,
          120,
          terminalBackground,
          {},
          {{20, 20, "make install\nBuild finished without errors", mono, terminalText}}},
         "make install\nBuild finished without errors"},
        {"a line of Japanese",
         {640, 80, white, {}, {{20, 20, "東京都の新しい設定を保存しました", japanese, black}}},
         "東京都の新しい設定を保存しました"},
        {"separate blocks, top to bottom",
         {800,
          400,
          white,
          {},
          {{40, 30, "Inbox", sans, black},
           {400, 160, "Meeting moved to Thursday", sans, black},
           {40, 320, "Settings saved", sans, black}}},
         "Inbox\nMeeting moved to Thursday\nSettings saved"},
        {"a large bold heading above body text",
         {640,
          200,
          white,
          {},
          {{20, 10, "Welcome back", "DejaVu Sans Bold 72px", black},
           {20, 140, "Choose what to capture", sans, black}}},
         "Welcome back\nChoose what to capture"},
        {"a dark terminal on a light desktop",
         {800,
          240,
          white,
          {{360, 0, 440, 240, terminalBackground}},
          {{20, 40, "Documents\nDownloads\nPictures", sans, black},
           {368, 100, "$ git status\nOn branch main\nnothing to commit", mono, terminalText}}},
         "Documents\nDownloads\nPictures\n$ git status\nOn branch main\nnothing to commit"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ocr().recognizeText(renderScene(c.scene)), c.expected) << c.name;
}

TEST_F(TesseractOCRProcessorTest, ReadsAnEnglishScreenWithFewErrors) {
    const std::vector<std::string> lines = {
        "Vantorel keeps a searchable memory of what was on your screens.",
        "Every ten seconds it captures each display and reads its text,",
        "so that a phrase seen once in a chat, a document or a terminal",
        "can be found again later by typing a few of its words.",
        "Captures older than the retention period are deleted while the",
        "service runs; image files stay where they were written.",
        "The quick brown fox jumps over the lazy dog 0123456789.",
        "Open the settings window to choose displays and hidden apps.",
    };
    Scene scene{1280, 400, white, {}, {}};
    std::string expected;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        scene.texts.push_back(TextBox{40, 30 + static_cast<int>(i) * 40, lines[i], sans, black});
        expected += (i ? "\n" : "") + lines[i];
    }
    const std::string text = ocr().recognizeText(renderScene(scene));
    EXPECT_LT(characterErrorRate(expected, text), 0.02) << text;
}

TEST_F(TesseractOCRProcessorTest, ImagesWithoutTextGiveTheEmptyText) {
    EXPECT_EQ(ocr().recognizeText(blank(320, 200, 255)), "");
    EXPECT_EQ(ocr().recognizeText(blank(320, 200, 20)), "");
}

TEST_F(TesseractOCRProcessorTest, ImagesThatCannotBeHandedOverNeverReachTheEngine) {
    const std::vector<std::pair<const char*, CapturedImage>> cases = {
        {"width 0", CapturedImage(0, 10, 0, std::vector<std::uint8_t>(40, 255))},
        {"height 0", CapturedImage(10, 0, 40, {})},
        {"no pixels", CapturedImage(10, 10, 40, {})},
        {"rows narrower than the width", CapturedImage(10, 10, 20, std::vector<std::uint8_t>(200, 255))},
        {"fewer pixels than the rows claim", CapturedImage(10, 10, 40, std::vector<std::uint8_t>(399, 255))},
    };
    const auto before = ocr().counters();
    for (const auto& [name, image] : cases)
        EXPECT_EQ(ocr().recognizeText(image), "") << name;
    const auto after = ocr().counters();
    EXPECT_EQ(after.engineRuns, before.engineRuns);
    EXPECT_EQ(after.cacheHits, before.cacheHits);
}

TEST_F(TesseractOCRProcessorTest, AnUnchangedImageIsAnsweredFromRecentResults) {
    const CapturedImage image = renderScene({480, 80, white, {}, {{20, 20, "Unchanged frame", sans, black}}});
    const auto before = ocr().counters();
    const std::string first = ocr().recognizeText(image);
    const std::string second = ocr().recognizeText(CapturedImage(image));
    EXPECT_EQ(first, "Unchanged frame");
    EXPECT_EQ(second, first);
    EXPECT_EQ(ocr().counters().engineRuns, before.engineRuns + 1);
    EXPECT_EQ(ocr().counters().cacheHits, before.cacheHits + 1);
}

TEST_F(TesseractOCRProcessorTest, OnlyIdenticalImagesShareARecentResult) {
    const CapturedImage image = renderScene({480, 80, white, {}, {{20, 20, "Draft", sans, black}}});
    ocr().recognizeText(image);

    CapturedImage changed = image;
    changed.pixels[changed.pixels.size() / 2] ^= 1; // one byte of one pixel
    // The same bytes seen as another shape.
    const CapturedImage reshaped(image.height, image.width, image.height * 4, image.pixels);
    const auto before = ocr().counters();
    ocr().recognizeText(changed);
    ocr().recognizeText(reshaped);
    EXPECT_EQ(ocr().counters().engineRuns, before.engineRuns + 2);
    EXPECT_EQ(ocr().counters().cacheHits, before.cacheHits);
}

TEST_F(TesseractOCRProcessorTest, ConcurrentCallsEachGetTheirOwnText) {
    const std::vector<std::string> words = {"Alpha", "Bravo", "Charlie", "Delta"};
    std::vector<std::future<std::string>> results;
    for (const auto& word : words) {
        results.push_back(std::async(std::launch::async, [word] {
            return ocr().recognizeText(renderScene({320, 80, white, {}, {{20, 20, word, sans, black}}}));
        }));
    }
    for (std::size_t i = 0; i < words.size(); ++i)
        EXPECT_EQ(results[i].get(), words[i]);
}

TEST(TesseractOCRProcessorFailureTest, MissingModelsFailEveryCallWithoutNoise) {
    const CapturedImage image = renderScene({320, 80, white, {}, {{20, 20, "Hello", sans, black}}});
    ::testing::internal::CaptureStderr();
    TesseractOCRProcessor ocr("/nonexistent/tessdata");
    EXPECT_THROW(ocr.recognizeText(image), TextRecognitionError);
    EXPECT_THROW(ocr.recognizeText(image), TextRecognitionError);
    EXPECT_EQ(ocr.counters().engineRuns, 0u);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(TesseractOCRProcessorQuietTest, RecognitionWritesNothingToStandardError) {
    const CapturedImage image = renderScene({320, 80, white, {}, {{20, 20, "Quiet", sans, black}}});
    ::testing::internal::CaptureStderr();
    {
        TesseractOCRProcessor ocr;
        EXPECT_EQ(ocr.recognizeText(image), "Quiet");
        // Images too small for the engine's layout analysis.
        for (const auto& [width, height] :
             std::vector<std::pair<int, int>>{{1, 1}, {2, 2}, {3, 100}, {100, 3}})
            EXPECT_EQ(ocr.recognizeText(blank(width, height, 0)), "") << width << "x" << height;
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// Run by the program started again below; not on its own.
TEST(SingleThreadedRecognitionProbe, DISABLED_ReportsTheThreadLimit) {
    const char* limit = std::getenv("OMP_THREAD_LIMIT");
    std::_Exit(limit && std::string(limit) == "1" ? 42 : 43);
}

TEST(SingleThreadedRecognitionTest, StartsTheProgramAgainWithOneThread) {
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        ::setenv("OMP_THREAD_LIMIT", "8", 1);
        std::string program = "TesseractOCRProcessorTest";
        std::string filter = "--gtest_filter=SingleThreadedRecognitionProbe.*";
        std::string disabled = "--gtest_also_run_disabled_tests";
        char* argv[] = {program.data(), filter.data(), disabled.data(), nullptr};
        try {
            vantorel::ensureSingleThreadedRecognition(argv);
        } catch (...) {
        }
        std::_Exit(44);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 42);
}

TEST(SingleThreadedRecognitionTest, ReturnsWhenTheLimitIsAlreadyOne) {
    ::setenv("OMP_THREAD_LIMIT", "1", 1);
    char* argv[] = {nullptr};
    EXPECT_NO_THROW(vantorel::ensureSingleThreadedRecognition(argv));
}
