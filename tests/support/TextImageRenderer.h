#pragma once

// Draws known text into screen-like images at test time, so that the
// recogniser's tests and benchmarks need no committed image files.

#include "VantorelShared/capture/CapturedImage.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vantorel::test {

struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
};

// A filled rectangle, for panels such as a terminal window on a light desktop.
struct FilledRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    Rgb colour;
};

// Text drawn with its top left corner at (x, y); "\n" starts a new line.
struct TextBox {
    int x = 0;
    int y = 0;
    std::string text;
    std::string font = "DejaVu Sans 13px";
    Rgb colour;
};

struct Scene {
    int width = 0;
    int height = 0;
    Rgb background{255, 255, 255};
    std::vector<FilledRect> rects;
    std::vector<TextBox> texts;
};

// The words joined by spaces into lines of at most `width` characters, as a
// web page wraps a paragraph at a fixed width.
std::string wrapped(const std::vector<std::string>& words, std::size_t width);

// The scene in the B, G, R, 255 layout of a captured screen.
CapturedImage renderScene(const Scene& scene);

// The scene as a PNG file. Throws std::runtime_error when it cannot be written.
void writeScenePng(const Scene& scene, const std::filesystem::path& path);

// Edit distance between the two texts in Unicode code points, divided by the
// number of code points of `expected`.
double characterErrorRate(const std::string& expected, const std::string& actual);

} // namespace vantorel::test
