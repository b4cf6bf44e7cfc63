/*
 * Draws a Scene with cairo and pango onto an RGB24 image surface: the background first, then the
 * rectangles in order, then the text boxes on top. The result comes out either as a copied
 * CapturedImage or as a PNG file. wrapped builds line-broken text for the boxes.
 * characterErrorRate scores recognised text against the expected text by edit distance over code
 * points decoded from UTF-8.
 */
#include "tests/support/TextImageRenderer.h"

#include <algorithm>
#include <cairo.h>
#include <cstring>
#include <memory>
#include <pango/pangocairo.h>
#include <stdexcept>

namespace vantorel::test {
namespace {

// Lets unique_ptr release each cairo, GObject and pango object on every path, throws included.
struct SurfaceDeleter {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextDeleter {
    void operator()(cairo_t* context) const { cairo_destroy(context); }
};
struct ObjectDeleter {
    void operator()(void* object) const { g_object_unref(object); }
};
struct FontDescriptionDeleter {
    void operator()(PangoFontDescription* description) const { pango_font_description_free(description); }
};

using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

void setColour(cairo_t* context, Rgb colour) {
    cairo_set_source_rgb(context, colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0);
}

// Paint order sets the stacking: later rectangles cover earlier ones, and text covers everything.
Surface draw(const Scene& scene) {
    Surface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, scene.width, scene.height));
    // cairo returns an error surface, not null, when creation fails (for example for a bad size),
    // so its status is checked.
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        throw std::runtime_error("cannot make a drawing surface");
    std::unique_ptr<cairo_t, ContextDeleter> context(cairo_create(surface.get()));
    setColour(context.get(), scene.background);
    cairo_paint(context.get());
    for (const auto& rect : scene.rects) {
        setColour(context.get(), rect.colour);
        cairo_rectangle(context.get(), rect.x, rect.y, rect.width, rect.height);
        cairo_fill(context.get());
    }

    // Greyscale antialiasing, as most Linux desktops draw their text.
    std::unique_ptr<cairo_font_options_t, decltype(&cairo_font_options_destroy)> options(
        cairo_font_options_create(), &cairo_font_options_destroy);
    cairo_font_options_set_antialias(options.get(), CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options.get(), CAIRO_HINT_STYLE_SLIGHT);
    for (const auto& box : scene.texts) {
        // A fresh layout for each box. The font options go onto its pango context, and the layout
        // is told that the context has changed so that it picks them up.
        std::unique_ptr<PangoLayout, ObjectDeleter> layout(pango_cairo_create_layout(context.get()));
        pango_cairo_context_set_font_options(pango_layout_get_context(layout.get()), options.get());
        pango_layout_context_changed(layout.get());
        std::unique_ptr<PangoFontDescription, FontDescriptionDeleter> font(
            pango_font_description_from_string(box.font.c_str()));
        pango_layout_set_font_description(layout.get(), font.get());
        // The length is given in bytes, so text need not end at the first zero byte.
        pango_layout_set_text(layout.get(), box.text.c_str(), static_cast<int>(box.text.size()));
        setColour(context.get(), box.colour);
        cairo_move_to(context.get(), box.x, box.y);
        pango_cairo_show_layout(context.get(), layout.get());
    }
    // Flushed so that pending drawing reaches the pixel data before it is read directly.
    cairo_surface_flush(surface.get());
    return surface;
}

} // namespace

std::string wrapped(const std::vector<std::string>& words, std::size_t width) {
    std::string text;
    std::string line;
    for (const auto& word : words) {
        // Breaks before a word that, with its space, would pass the width: at width 10, "hello"
        // plus "world" needs 5 + 5 + 1 = 11, so "world" starts a new line.
        if (line.size() + word.size() + 1 > width) {
            text += line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    return text + line;
}

CapturedImage renderScene(const Scene& scene) {
    const Surface surface = draw(scene);
    // Cairo's RGB24 is a native-endian 0xXXRRGGBB word: B, G, R, X in memory
    // on the little-endian machines we run on; rows may be padded.
    const int stride = cairo_image_surface_get_stride(surface.get());
    const unsigned char* data = cairo_image_surface_get_data(surface.get());
    // Tight rows of 4 bytes per pixel. cairo's stride may be larger, so rows are copied one by one
    // and the padding is dropped.
    const std::int64_t bytesPerRow = std::int64_t{scene.width} * 4;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(bytesPerRow * scene.height));
    for (int row = 0; row < scene.height; ++row)
        std::memcpy(pixels.data() + row * bytesPerRow, data + std::int64_t{row} * stride,
                    static_cast<std::size_t>(bytesPerRow));
    // The fourth byte of each pixel, which RGB24 leaves undefined, is set to 255.
    for (std::size_t i = 3; i < pixels.size(); i += 4)
        pixels[i] = 255;
    return CapturedImage(scene.width, scene.height, bytesPerRow, std::move(pixels));
}

void writeScenePng(const Scene& scene, const std::filesystem::path& path) {
    const Surface surface = draw(scene);
    // The surface is written as it stands, with no conversion.
    if (cairo_surface_write_to_png(surface.get(), path.c_str()) != CAIRO_STATUS_SUCCESS)
        throw std::runtime_error("cannot write " + path.string());
}

namespace {

std::u32string codePoints(const std::string& text) {
    std::u32string result;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The byte length comes from the lead byte. For example, "é" is C3 A9: C3 < E0 gives 2
        // bytes, C3 & 0x1F = 0x03, then (0x03 << 6) | (0xA9 & 0x3F) = 0xE9. A sequence cut short
        // at the end keeps only the bytes present.
        const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t value = length == 1 ? lead : lead & (0x7F >> length);
        for (int k = 1; k < length && i + k < text.size(); ++k)
            value = (value << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        result.push_back(value);
        i += length;
    }
    return result;
}

} // namespace

double characterErrorRate(const std::string& expected, const std::string& actual) {
    const std::u32string a = codePoints(expected);
    const std::u32string b = codePoints(actual);
    // Two rows of the edit-distance table. previous[j] is the distance between the first i - 1
    // code points of expected and the first j of actual. Row 0 is j insertions.
    std::vector<std::size_t> previous(b.size() + 1);
    std::vector<std::size_t> current(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        previous[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        current[0] = i;
        // Deletion, insertion and substitution each cost 1; a match costs nothing.
        for (std::size_t j = 1; j <= b.size(); ++j)
            current[j] = std::min(
                {previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
        // After the swap, previous holds row i, so after the last pass previous[b.size()] is the
        // whole distance.
        std::swap(previous, current);
    }
    // "cat" against "cut" gives 1 / 3. The rate can pass 1 ("a" against "xyz" gives 3). An empty
    // expected text gives 0 when actual is also empty, otherwise 1.
    return a.empty() ? (b.empty() ? 0.0 : 1.0) : static_cast<double>(previous[b.size()]) / a.size();
}

} // namespace vantorel::test
