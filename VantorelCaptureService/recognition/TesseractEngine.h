#pragma once

// One initialised Tesseract engine (LSTM, Japanese then English) and the grey
// image it reads. Loading the models costs about a quarter of a recognition,
// so the recogniser keeps one engine for its life. Not thread-safe: the
// recogniser lets one call at a time use it.

#include "VantorelCaptureService/recognition/RecognisedLine.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace tesseract {
class TessBaseAPI;
}

namespace vantorel {

class TesseractEngine {
public:
    // `modelFolder`: the folder of the .traineddata files; no value means the
    // one the Tesseract package installs. Throws TextRecognitionError when
    // the models cannot be loaded; the engine prints nothing.
    explicit TesseractEngine(const std::optional<std::filesystem::path>& modelFolder);
    ~TesseractEngine();
    TesseractEngine(const TesseractEngine&) = delete;
    TesseractEngine& operator=(const TesseractEngine&) = delete;

    // The text lines of `area` of a grey image (one byte per pixel, rows of
    // `width` bytes, dark text on light), in the engine's reading order, with
    // their boxes in the image's coordinates; lines without text are left out.
    // The image must stay valid until the call returns. The engine polls
    // `cancelled` between words and then throws TextRecognitionCancelled;
    // throws TextRecognitionError when the engine fails.
    // A whole screen is read as a page of many blocks; anything less, as
    // one block.
    std::vector<RecognisedLine> recognise(const std::uint8_t* grey, int width, int height,
                                          const PixelRect& area, const std::atomic<bool>& cancelled);

    // Reads `area` of a grey frame as one block, set on a plain margin of
    // its own background: the engine reads a line best with some room around
    // it, and the lines next to it are not to be read. Boxes are in the
    // frame's coordinates.
    std::vector<RecognisedLine> recogniseAlone(const std::uint8_t* grey, int width, int height,
                                               const PixelRect& area, const std::atomic<bool>& cancelled);

private:
    // Reads `area` with the engine's page layout analysis, or as one block.
    std::vector<RecognisedLine> readLines(const std::uint8_t* grey, int width, int height,
                                          const PixelRect& area, bool asPage,
                                          const std::atomic<bool>& cancelled);

    std::unique_ptr<tesseract::TessBaseAPI> m_api;
};

} // namespace vantorel
