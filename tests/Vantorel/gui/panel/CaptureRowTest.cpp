// What each row of the capture list shows, checked on the model and on
// grabbed pixels; and the panel rendered to PNG files in the build folder
// (screenshots/) for a person to look at.

#include "Vantorel/gui/panel/CaptureListModel.h"
#include "Vantorel/gui/panel/CaptureRowDelegate.h"
#include "Vantorel/gui/panel/MenuBarPanel.h"
#include "Vantorel/gui/panel/Thumbnails.h"
#include "tests/Vantorel/support/AppFixture.h"

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QSignalSpy>
#include <QTest>
#include <QTextLayout>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace vantorel;
using test::AppFixture;

namespace {

// A fixed instant: open() sets the model's clock to it, so relative times and capture ages are the
// same on every run.
constexpr double now = 1'765'700'000.0;

// Each open() replaces both the state and the panel, so one test can open several lists in turn;
// grabs and row rectangles always read the panel opened last.
class CaptureRowTest : public testing::Test, protected AppFixture {
protected:
    // Builds the state from the seed, puts a panel on it with the fixed clock, types the query if
    // there is one, and returns only once no search is running.
    void open(const std::vector<Capture>& seed, const QString& query = {}) {
        state = makeState(seed);
        panel = std::make_unique<MenuBarPanel>(*state);
        panel->model().setNow(QDateTime::fromSecsSinceEpoch(static_cast<qint64>(now)));
        panel->show();
        // QTest types ASCII keys only: other text is put in as an input
        // method would.
        auto* field = panel->findChild<QLineEdit*>("searchField");
        // True only when every character is ASCII: "crème" is 5 bytes in Latin-1 but 6 in UTF-8,
        // so it goes through insert instead of keyClicks.
        if (!query.isEmpty() && query.toLatin1() == query.toUtf8())
            QTest::keyClicks(field, query);
        else if (!query.isEmpty())
            field->insert(query);
        // Bounded only so that a search that never answers ends the test.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !state->searching(); }, 120'000));
        // Lets the finished search's results reach the list before anything is grabbed.
        QCoreApplication::processEvents();
    }

    QImage grabList() const {
        auto* list = panel->findChild<QListView*>("captureList");
        // Converted to RGB32 so the colour checks read opaque pixels in one known format.
        return list->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    // The list once the thumbnails its rows asked for are made.
    QImage grabListWithThumbnails() const {
        // The first grab paints the rows, and painting is what asks Thumbnails for their images;
        // the second grab, after the decodes end, paints them in.
        grabList();
        auto* thumbnails = panel->findChild<Thumbnails*>();
        // Bounded only so that a decode that never ends ends the test.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !thumbnails->busy(); }, 120'000));
        return grabList();
    }

    // The rectangle of a row inside the list's viewport.
    QRect rowRect(int row) const {
        auto* list = panel->findChild<QListView*>("captureList");
        // In viewport coordinates, the same ones as the image from grabList.
        return list->visualRect(panel->model().index(row));
    }

    // The area is clamped to the image, so a rectangle reaching past its edge counts only the
    // pixels that exist; bounds are inclusive, as QRect's bottom and right are.
    static int countPixels(const QImage& image, const QRect& area, const std::function<bool(QColor)>& match) {
        int count = 0;
        for (int y = std::max(0, area.top()); y <= std::min(image.height() - 1, area.bottom()); ++y)
            for (int x = std::max(0, area.left()); x <= std::min(image.width() - 1, area.right()); ++x)
                count += match(image.pixelColor(x, y)) ? 1 : 0;
        return count;
    }

    // Pure yellow as highlight marks paint it; text and thumbnails in these tests keep at least
    // one channel out of range.
    static bool isYellow(QColor c) { return c.red() > 235 && c.green() > 235 && c.blue() < 40; }

    std::unique_ptr<AppState> state;
    std::unique_ptr<MenuBarPanel> panel;
};

// A non-empty summary wins and is never marked; an empty or missing summary falls back to the
// recognised text, and the second value is true only when that non-empty text is what shows.
TEST_F(CaptureRowTest, ShowsTheSummaryOrTheRecognisedTextOrNothing) {
    const struct {
        const char* name;
        std::optional<std::string> ocr;
        std::optional<std::string> summary;
        std::string shown;
        bool highlighted;
    } cases[] = {
        {"summary and text", "the recognised words", "a short summary", "a short summary", false},
        {"empty summary", "the recognised words", "", "the recognised words", true},
        {"text only", "the recognised words", std::nullopt, "the recognised words", true},
        {"nothing", std::nullopt, std::nullopt, "", false},
        {"empty both", "", "", "", false},
    };
    for (const auto& c : cases) {
        const auto [text, highlighted] = shownText(AppFixture::capture(now, c.ocr, c.summary));
        EXPECT_EQ(text.toStdString(), c.shown) << c.name;
        EXPECT_EQ(highlighted, c.highlighted) << c.name;
    }
}

TEST_F(CaptureRowTest, TellsTheTimeCompactlyAndKeepsCounting) {
    const QDateTime at = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(now));
    // Each unit is cut down, not rounded: 3599 s is 59 min, 8 days is 1 week, 800 days is 2 years;
    // a time 5 s in the future reads as 0 sec.
    const std::pair<double, const char*> cases[] = {
        {0, "0 sec ago"},
        {59, "59 sec ago"},
        {60, "1 min ago"},
        {3599, "59 min ago"},
        {3600, "1 hr ago"},
        {86'400, "1 day ago"},
        {2 * 86'400, "2 days ago"},
        {7 * 86'400 - 1, "6 days ago"},
        {7 * 86'400, "1 week ago"},
        {8 * 86'400, "1 week ago"},
        {40 * 86'400, "1 month ago"},
        {800 * 86'400, "2 years ago"},
        {-5, "0 sec ago"},
    };
    for (const auto& [ago, text] : cases)
        EXPECT_EQ(relativeTime(now - ago, at).toStdString(), text) << ago;
}

// Row 0 shows recognised text with two matches in different case; row 1 shows its summary, so the
// same word there gets no yellow.
TEST_F(CaptureRowTest, MarksEveryMatchYellowOnBlackOnlyInRecognisedText) {
    open({AppFixture::capture(now - 10, "needle and hay and another NEEDLE"),
          AppFixture::capture(now - 20, "needle in the text", "needle in the summary")},
         "needle");
    ASSERT_EQ(panel->model().rowCount(), 2);
    const QImage image = grabList();
    const int yellowInText = countPixels(image, rowRect(0), isYellow);
    const int yellowInSummary = countPixels(image, rowRect(1), isYellow);
    EXPECT_GT(yellowInText, 100);
    EXPECT_EQ(yellowInSummary, 0);
    // The marked letters are black on the yellow.
    const int blackInText = countPixels(
        image, rowRect(0), [](QColor c) { return c.red() < 60 && c.green() < 60 && c.blue() < 60; });
    EXPECT_GT(blackInText, 20);

    // The recent list marks nothing.
    open({AppFixture::capture(now - 10, "needle and hay")});
    EXPECT_EQ(countPixels(grabList(), rowRect(0), isYellow), 0);
}

// Row 0 has an image file written in red; row 1 names a file that does not exist and must show a
// grey placeholder.
TEST_F(CaptureRowTest, DrawsTheThumbnailOrThePlaceholder) {
    const auto withImage = AppFixture::capture(now - 10, "has an image");
    const auto missing = AppFixture::capture(now - 20, "file is missing");
    AppFixture::writeImage(withImage.imagePath, QColor(200, 30, 30));
    open({withImage, missing});
    const QImage image = grabListWithThumbnails();
    const auto thumbCentre = [&](int row) {
        const QRect r = rowRect(row);
        // A point inside the thumbnail frame: 10 px past the row's 6 px margin and 12 px above the
        // row's middle.
        return image.pixelColor(r.left() + 6 + 10, r.center().y() - 12);
    };
    const QColor red = thumbCentre(0);
    EXPECT_GT(red.red(), 150);
    EXPECT_LT(red.green(), 80);
    // Grey here means the three channels lie within 12 of each other, which the red image can
    // never pass.
    const QColor grey = thumbCentre(1);
    EXPECT_LT(std::abs(grey.red() - grey.green()), 12);
    EXPECT_LT(std::abs(grey.green() - grey.blue()), 12);
}

TEST_F(CaptureRowTest, DecodesThumbnailsScaledWithTheAspectKept) {
    AppFixture::writeImage("captures/wide.jpg", QColor(20, 120, 220));
    const auto thumbnail = Thumbnails::load(dataFolder() / "captures/wide.jpg", Thumbnails::frame);
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(thumbnail->size(), Thumbnails::frame);
    // 1920x1080 fills 64x40 as 71x40: the white band stays level across.
    EXPECT_GT(thumbnail->pixelColor(32, 20).red(), 200);
    EXPECT_LT(thumbnail->pixelColor(32, 5).red(), 80);
    // A file that is missing gives no thumbnail at all.
    EXPECT_FALSE(Thumbnails::load(dataFolder() / "captures/none.jpg", Thumbnails::frame));
}

// Sixty words of about six characters each are far more than two lines of the row can hold.
TEST_F(CaptureRowTest, CutsLongTextToTwoLines) {
    std::string longText;
    for (int i = 0; i < 60; ++i)
        longText += "word" + std::to_string(i) + " ";
    open({AppFixture::capture(now - 10, longText), AppFixture::capture(now - 20, "short")});
    const QImage image = grabList();
    const QRect first = rowRect(0);
    const QRect second = rowRect(1);
    // Every row has the same height, and nothing of the long text reaches
    // the next row.
    EXPECT_EQ(first.height(), second.height());
    // Runs from 4 px above the first row's bottom up to the line before the second row, skipping
    // the thumbnail on the left and 10 px on the right; with rows ending at 59 and starting at 60
    // it covers scanlines 55 to 59.
    const QRect gap(first.left() + 80, first.bottom() - 4, first.width() - 90,
                    second.top() - first.bottom() + 4);
    EXPECT_EQ(countPixels(image, gap, [](QColor c) { return c.lightness() < 128; }), 0);
}

// The scanlines of a row's text column that hold ink, as runs of rows.
std::vector<std::pair<int, int>> inkBands(const QImage& image, const QRect& column) {
    std::vector<std::pair<int, int>> bands;
    for (int y = column.top(); y <= column.bottom(); ++y) {
        bool ink = false;
        for (int x = column.left(); x <= column.right() && !ink; ++x)
            ink = image.pixelColor(x, y).lightness() < 160;
        if (!ink)
            continue;
        if (!bands.empty() && bands.back().second == y - 1)
            bands.back().second = y;
        else
            bands.emplace_back(y, y);
    }
    return bands;
}

TEST_F(CaptureRowTest, JapaneseLinesGetTheHeightTheirGlyphsNeed) {
    const std::string japanese =
        "\u65e5\u672c\u8a9e\u306e\u6587\u7ae0\u3092\u8a8d\u8b58\u3057\u307e\u3057\u305f";
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"mixed", "Japanese " + japanese + " text Japanese " + japanese + " Japanese " + japanese},
        {"only Japanese", japanese + japanese + japanese + japanese},
    };
    for (const auto& c : cases) {
        open({AppFixture::capture(now - 10, c.text)});
        const QImage image = grabList();
        const QRect row = rowRect(0);
        // The text column starts after the 6 px margin, the thumbnail frame and an 8 px gap; 120
        // px wide, it sees only the start of each line.
        const QRect column(row.left() + 6 + Thumbnails::frame.width() + 8, row.top(), 120, row.height());
        const auto bands = inkBands(image, column);
        // The time, line 1 and line 2, each apart from the next, and none
        // touching the row's edge.
        ASSERT_EQ(bands.size(), 3u) << c.name;
        EXPECT_GT(bands.front().first, row.top()) << c.name;
        EXPECT_LT(bands.back().second, row.bottom()) << c.name;
        // Line 2 keeps its whole height: as tall as line 1, of the same glyphs.
        const int line1 = bands[1].second - bands[1].first;
        const int line2 = bands[2].second - bands[2].first;
        EXPECT_GE(line2 + 1, line1) << c.name;
        EXPECT_GE(line2, QFontMetrics(panel->font()).height() / 2) << c.name;
    }
}

// The emoji and accented letters before the match make its position differ between bytes and
// QString positions, so marks placed by the wrong count would land off the word.
TEST_F(CaptureRowTest, HighlightsLandOnTheMatchAfterAnEmojiAndAccentedLetters) {
    const QString text = QString::fromUtf8(
        "\xF0\x9F\x98\x80\xF0\x9F\x98\x80 d\xC3\xA9j\xC3\xA0 vu caf\xC3\xA9 cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
        "e");
    open({AppFixture::capture(now - 10, text.toStdString())}, QString::fromUtf8("cr\xC3\xA8me"));
    const QImage image = grabList();
    const QRect row = rowRect(0);
    // Start empty (left beyond the image, right before it) so the ASSERT below fails when no
    // yellow is found at all.
    int left = image.width(), right = -1;
    for (int y = row.top(); y <= row.bottom(); ++y)
        for (int x = row.left(); x <= row.right(); ++x)
            if (isYellow(image.pixelColor(x, y))) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    ASSERT_GE(right, left);
    // Where the row's own text layout puts "crème", in its font.
    QTextLayout layout(text, CaptureRowDelegate::caption2Font(panel->font()));
    layout.beginLayout();
    QTextLine line = layout.createLine();
    // Wide enough that the whole text lies on one line, as the row's first line starts.
    line.setLineWidth(10'000);
    layout.endLayout();
    const int start = text.indexOf(QString::fromUtf8("cr\xC3\xA8me"));
    // indexOf and cursorToX both count in the QString's UTF-16 positions, and "crème" is 5 of
    // them, so start + 5 is the edge after its last letter.
    const qreal from = line.cursorToX(start);
    const qreal to = line.cursorToX(start + 5);
    const int textLeft = row.left() + 6 + Thumbnails::frame.width() + 8;
    EXPECT_NEAR(left - textLeft, from, 1.5);
    // right is the last yellow pixel, so right + 1 is the edge to compare with cursorToX; 1.5 px
    // allows for rounding of fractional positions.
    EXPECT_NEAR(right + 1 - textLeft, to, 1.5);
}

// The path never changes, so the new colour and then the placeholder can only show if Thumbnails
// notices that the file behind it changed.
TEST_F(CaptureRowTest, AReplacedImageShowsAnewAndARemovedOneThePlaceholder) {
    const auto row = AppFixture::capture(now - 10, "changing image");
    AppFixture::writeImage(row.imagePath, QColor(200, 30, 30));
    open({row});
    const auto thumbCentre = [&](const QImage& image) {
        const QRect r = rowRect(0);
        return image.pixelColor(r.left() + 6 + 10, r.center().y() - 12);
    };
    EXPECT_GT(thumbCentre(grabListWithThumbnails()).red(), 150);
    // Replaced as a writer does: a new file renamed over the old one.
    const auto file = dataFolder() / row.imagePath;
    AppFixture::writeImage(row.imagePath + ".new.jpg", QColor(30, 30, 200));
    std::filesystem::rename(dataFolder() / (row.imagePath + ".new.jpg"), file);
    const QColor blue = thumbCentre(grabListWithThumbnails());
    EXPECT_GT(blue.blue(), 150);
    EXPECT_LT(blue.red(), 80);
    std::filesystem::remove(file);
    const QColor grey = thumbCentre(grabListWithThumbnails());
    // Neither the red nor the blue image keeps red and blue within 12 of each other, so this tells
    // the placeholder from both.
    EXPECT_LT(std::abs(grey.red() - grey.blue()), 12);
}

// A FIFO, a link to it, a folder and a missing file are each named like a JPEG, so only the file's
// kind can tell them from a picture.
TEST_F(CaptureRowTest, ThumbnailsAreMadeOffThePaintAndOnlyFromRegularFiles) {
    AppFixture::writeImage("captures/real.jpg", QColor(20, 120, 220));
    const auto fifo = dataFolder() / "captures/fifo.jpg";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_symlink(fifo, dataFolder() / "captures/link-to-fifo.jpg");
    std::filesystem::create_directories(dataFolder() / "captures/folder.jpg");
    Thumbnails thumbnails(dataFolder());
    QSignalSpy ready(&thumbnails, &Thumbnails::ready);
    // Asked in a paint, a thumbnail is not decoded there: the row paints the
    // placeholder and is told when its thumbnail is ready.
    EXPECT_FALSE(thumbnails.thumbnail("captures/real.jpg", 1.0));
    EXPECT_TRUE(thumbnails.busy());
    ASSERT_TRUE(ready.wait(120'000));
    EXPECT_TRUE(thumbnails.thumbnail("captures/real.jpg", 1.0));
    // Anything but a regular file is the placeholder, never a wait on it.
    for (const char* path :
         {"captures/fifo.jpg", "captures/link-to-fifo.jpg", "captures/folder.jpg", "captures/none.jpg"}) {
        // Answered at once, with busy still false, which shows no decode was started for it.
        EXPECT_FALSE(thumbnails.thumbnail(path, 1.0)) << path;
        EXPECT_FALSE(thumbnails.busy()) << path;
        EXPECT_FALSE(Thumbnails::load(dataFolder() / path, Thumbnails::frame)) << path;
    }
    std::filesystem::remove(fifo);
}

// Not a check: renders the panel's states for a person to look at.
TEST_F(CaptureRowTest, RendersThePanelToPngFiles) {
    const char* binary = std::getenv("VANTOREL_BINARY_DIR");
    // Without VANTOREL_BINARY_DIR the pictures go under the current folder.
    const auto folder = std::filesystem::path(binary ? binary : ".") / "screenshots";
    std::filesystem::create_directories(folder);
    std::vector<Capture> seed = {
        AppFixture::capture(now - 12,
                            "Quarterly report draft: revenue grew in the third quarter, costs held flat"),
        AppFixture::capture(now - 70, "Terminal: cmake --build build -j3 && ctest --output-on-failure",
                            "Building and testing the project in a terminal."),
        AppFixture::capture(now - 3600 * 3, "Inbox (12) - Re: report on the migration plan, meeting at 3pm"),
        AppFixture::capture(now - 86'400 * 2, std::nullopt),
        AppFixture::capture(now - 86'400 * 9, "Design review notes", ""),
    };
    const QColor colours[] = {QColor(40, 90, 160), QColor(30, 30, 30), QColor(230, 230, 235),
                              QColor(60, 140, 80), QColor(180, 120, 40)};
    // The last capture gets no file, so each picture shows the placeholder on its bottom row; the
    // same goes for mixed below, whose last row names captures/gone.jpg.
    for (std::size_t i = 0; i + 1 < seed.size(); ++i)
        AppFixture::writeImage(seed[i].imagePath, colours[i]);
    const auto save = [&](const char* name) {
        QCoreApplication::processEvents();
        const auto path = folder / name;
        EXPECT_TRUE(panel->grab().save(QString::fromStdString(path.string())));
    };
    open(seed);
    grabListWithThumbnails();
    save("panel-recent.png");
    const std::string japanese =
        "\u65e5\u672c\u8a9e\u306e\u6587\u7ae0\u3092\u8a8d\u8b58\u3057\u307e\u3057\u305f";
    std::vector<Capture> mixed = {
        AppFixture::capture(now - 30,
                            "Japanese report " + japanese + " and the English summary of the report"),
        AppFixture::capture(now - 90, japanese + japanese + japanese + japanese),
        AppFixture::capture(now - 400, "Plain English report: nothing but Latin letters on this row of text"),
        AppFixture::capture(now - 900, "report " + japanese, std::nullopt, "captures/gone.jpg"),
    };
    for (std::size_t i = 0; i + 1 < mixed.size(); ++i)
        AppFixture::writeImage(mixed[i].imagePath, colours[i]);
    open(mixed, "report");
    grabListWithThumbnails();
    save("panel-japanese.png");
    auto* list = panel->findChild<QListView*>("captureList");
    // The window is made active and the list focused so the current row is painted with the
    // keyboard focus as a user would see it.
    QApplication::setActiveWindow(panel.get());
    list->setFocus();
    list->setCurrentIndex(panel->model().index(1));
    save("panel-keyboard-row.png");
    std::vector<Capture> many;
    for (int i = 0; i < 150; ++i)
        many.push_back(AppFixture::capture(now - 100 - i, "paged report row " + std::to_string(i)));
    // 150 rows match "paged"; after scrolling to the bottom, typing " row" runs a new search, and
    // the picture shows the list after it.
    open(many, "paged");
    panel->findChild<QListView*>("captureList")->scrollToBottom();
    QTest::keyClicks(panel->findChild<QLineEdit*>("searchField"), " row");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state->searching(); }, 120'000));
    save("panel-after-scroll.png");
    open(seed, "report");
    save("panel-search.png");
    open({});
    save("panel-empty.png");
    permitted = false;
    open(seed);
    save("panel-banner.png");
}

} // namespace
