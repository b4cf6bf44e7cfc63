#include "VantorelCaptureService/recognition/TesseractEngine.h"

#include "VantorelCaptureService/recognition/TextRecognitionError.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

namespace vantorel {

namespace {

// Japanese first: the engine tries the languages in this order.
constexpr const char* languages = "jpn+eng";
// Screens show text at about 96 dots per inch; without a resolution the
// engine guesses one for every image and reports the guess on stderr.
constexpr int screenResolution = 96;

struct TextDeleter {
    void operator()(char* text) const { delete[] text; }
};
using EngineText = std::unique_ptr<char, TextDeleter>;

// The engine keeps the image and the page's results until the next call;
// drop them when a recognition ends, however it ends.
class ClearAfterUse {
public:
    explicit ClearAfterUse(tesseract::TessBaseAPI& api) : m_api(api) {}
    ~ClearAfterUse() { m_api.Clear(); }
    ClearAfterUse(const ClearAfterUse&) = delete;
    ClearAfterUse& operator=(const ClearAfterUse&) = delete;

private:
    tesseract::TessBaseAPI& m_api;
};

std::string_view trimmedLine(const char* text) {
    std::string_view line(text);
    while (!line.empty() && (line.back() == '\n' || line.back() == ' ' || line.back() == '\r'))
        line.remove_suffix(1);
    return line;
}

// Room around a region read alone: about two lines of screen text.
constexpr int aloneMargin = 24;

// The level of the region's edge pixels that most of them share: its
// background, when it holds no text on its edge.
std::uint8_t edgeLevel(const std::uint8_t* grey, int width, const PixelRect& area) {
    std::array<int, 256> counts{};
    for (int x = area.x; x < area.right(); ++x) {
        ++counts[grey[static_cast<std::size_t>(area.y) * width + x]];
        ++counts[grey[static_cast<std::size_t>(area.bottom() - 1) * width + x]];
    }
    for (int y = area.y; y < area.bottom(); ++y) {
        ++counts[grey[static_cast<std::size_t>(y) * width + area.x]];
        ++counts[grey[static_cast<std::size_t>(y) * width + area.right() - 1]];
    }
    return static_cast<std::uint8_t>(std::max_element(counts.begin(), counts.end()) - counts.begin());
}

bool cancelRequested(void* flag, int) {
    return static_cast<const std::atomic<bool>*>(flag)->load(std::memory_order_relaxed);
}

} // namespace

TesseractEngine::TesseractEngine(const std::optional<std::filesystem::path>& modelFolder)
    : m_api(std::make_unique<tesseract::TessBaseAPI>()) {
    // Everything the engine would print goes to /dev/null instead of the
    // service's standard error, also while it loads its models.
    std::vector<std::string> names{"debug_file"};
    std::vector<std::string> values{"/dev/null"};
    const std::string folder = modelFolder ? modelFolder->string() : std::string();
    if (m_api->Init(modelFolder ? folder.c_str() : nullptr, languages, tesseract::OEM_LSTM_ONLY, nullptr, 0,
                    &names, &values, false) != 0)
        throw TextRecognitionError(std::string("cannot load the text recognition models for ") + languages +
                                   (modelFolder ? " from " + folder : std::string()));
}

TesseractEngine::~TesseractEngine() = default;

// Each text line becomes one line of the result. A line is the engine's
// closest match to a platform text observation: one run of text read along
// one baseline, such as a label, a menu entry or a line of a paragraph. The
// engine's own blocks and paragraphs span many such runs and would glue a
// sidebar to the text beside it.
std::vector<RecognisedLine> TesseractEngine::recognise(const std::uint8_t* grey, int width, int height,
                                                       const PixelRect& area,
                                                       const std::atomic<bool>& cancelled) {
    // A whole screen holds many blocks of text: let the engine find the page
    // layout (by default it reads one block). A region cut from a screen holds a few lines of one column. The
    // engine's page layout analysis, made for whole pages, splits a lone
    // line of such a strip at random places ("Chri" and "hanks, see you"
    // for "Chris: thanks, see you"); read as one block, it stays whole.
    const bool wholeImage = area == PixelRect{0, 0, width, height};
    return readLines(grey, width, height, area, wholeImage, cancelled);
}

std::vector<RecognisedLine> TesseractEngine::readLines(const std::uint8_t* grey, int width, int height,
                                                       const PixelRect& area, bool asPage,
                                                       const std::atomic<bool>& cancelled) {
    tesseract::TessBaseAPI& api = *m_api;
    const ClearAfterUse clear(api);
    api.SetImage(grey, width, height, 1, width);
    api.SetSourceResolution(screenResolution);
    api.SetRectangle(area.x, area.y, area.width, area.height);
    api.SetPageSegMode(asPage ? tesseract::PSM_AUTO : tesseract::PSM_SINGLE_BLOCK);
    tesseract::ETEXT_DESC monitor;
    monitor.cancel = cancelRequested;
    monitor.cancel_this = const_cast<std::atomic<bool>*>(&cancelled);
    const int status = api.Recognize(&monitor);
    if (cancelled.load())
        throw TextRecognitionCancelled();
    if (status != 0)
        throw TextRecognitionError("text recognition failed");

    std::vector<RecognisedLine> lines;
    std::unique_ptr<tesseract::ResultIterator> iterator(api.GetIterator());
    if (!iterator || iterator->Empty(tesseract::RIL_TEXTLINE))
        return lines;
    do {
        const EngineText text(iterator->GetUTF8Text(tesseract::RIL_TEXTLINE));
        if (!text)
            continue;
        const std::string_view line = trimmedLine(text.get());
        if (line.find_first_not_of(' ') == std::string_view::npos)
            continue;
        int left = 0, top = 0, right = 0, bottom = 0;
        iterator->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom);
        lines.push_back(RecognisedLine{std::string(line), PixelRect{left, top, right - left, bottom - top}});
    } while (iterator->Next(tesseract::RIL_TEXTLINE));
    return lines;
}

} // namespace vantorel

namespace vantorel {

std::vector<RecognisedLine> TesseractEngine::recogniseAlone(const std::uint8_t* grey, int width, int height,
                                                            const PixelRect& area,
                                                            const std::atomic<bool>& cancelled) {
    const PixelRect inside = area.clipped(width, height);
    if (inside.empty())
        return {};
    const int paddedWidth = inside.width + 2 * aloneMargin;
    const int paddedHeight = inside.height + 2 * aloneMargin;
    std::vector<std::uint8_t> padded(static_cast<std::size_t>(paddedWidth) * paddedHeight,
                                     edgeLevel(grey, width, inside));
    for (int y = 0; y < inside.height; ++y)
        std::copy_n(grey + static_cast<std::size_t>(inside.y + y) * width + inside.x, inside.width,
                    padded.data() + static_cast<std::size_t>(y + aloneMargin) * paddedWidth + aloneMargin);
    // The engine sees nothing outside the rectangle it is given: the margin
    // is read with the region, or it would be cut off again and the region's
    // glyphs would touch the edge of what the engine reads, which it then
    // reads differently from the same glyphs on a whole screen.
    std::vector<RecognisedLine> lines =
        readLines(padded.data(), paddedWidth, paddedHeight, PixelRect{0, 0, paddedWidth, paddedHeight}, false,
                  cancelled);
    for (auto& line : lines) {
        line.box.x += inside.x - aloneMargin;
        line.box.y += inside.y - aloneMargin;
    }
    return lines;
}

} // namespace vantorel
