#pragma once

// The 64 by 40 thumbnails of the capture list. A thumbnail is decoded at a
// reduced scale (the JPEG decoder skips most of the work), only when its row
// is painted, then cut to the frame; the last ones made are kept, so that
// repainting a row (the relative time ticks every second) reads no file.
//
// GUI thread only.

#include <QCache>
#include <QImage>
#include <QSize>
#include <QString>
#include <filesystem>
#include <optional>
#include <string_view>

namespace vantorel {

class Thumbnails {
public:
    static constexpr QSize frame{64, 40};

    // `capacity`: how many thumbnails are kept.
    explicit Thumbnails(int capacity = 200);

    // The thumbnail of a capture's stored image path, in device pixels for
    // `devicePixelRatio`; none when the file cannot be read as an image.
    std::optional<QImage> thumbnail(std::string_view storedPath, qreal devicePixelRatio);

    // The image at `file` scaled to fill `size` with its aspect kept and cut
    // to it around its centre; none when it cannot be read as an image.
    static std::optional<QImage> load(const std::filesystem::path& file, QSize size);

private:
    struct Entry {
        std::optional<QImage> image;
    };
    QCache<QString, Entry> m_cache;
};

} // namespace vantorel
