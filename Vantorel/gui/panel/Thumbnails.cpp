#include "Vantorel/gui/panel/Thumbnails.h"

#include "VantorelShared/settings/StandardPaths.h"
#include "VantorelShared/store/ImagePath.h"

#include <QImageReader>
#include <cmath>

namespace vantorel {

Thumbnails::Thumbnails(int capacity) : m_cache(capacity) {}

std::optional<QImage> Thumbnails::thumbnail(std::string_view storedPath, qreal devicePixelRatio) {
    const QString key = QString::fromUtf8(storedPath.data(), static_cast<qsizetype>(storedPath.size())) +
                        '@' + QString::number(devicePixelRatio);
    if (const Entry* entry = m_cache.object(key))
        return entry->image;
    // Stored paths are relative to the data folder, worked out anew here;
    // archive rows hold absolute paths, which are used as they stand.
    const auto file = resolveImagePath(dataFolder(), storedPath);
    const QSize size(static_cast<int>(std::ceil(frame.width() * devicePixelRatio)),
                     static_cast<int>(std::ceil(frame.height() * devicePixelRatio)));
    auto image = load(file, size);
    if (image)
        image->setDevicePixelRatio(devicePixelRatio);
    m_cache.insert(key, new Entry{image});
    return image;
}

std::optional<QImage> Thumbnails::load(const std::filesystem::path& file, QSize size) {
    QImageReader reader(QString::fromStdString(file.string()));
    const QSize full = reader.size();
    if (!full.isValid() || full.isEmpty())
        return std::nullopt;
    // The decoder keeps no aspect by itself: ask for the size that covers the
    // frame, then cut the overflow.
    const QSize covering = full.scaled(size, Qt::KeepAspectRatioByExpanding);
    reader.setScaledSize(covering);
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    if (image.size() != covering)
        image = image.scaled(covering, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QRect centre((covering.width() - size.width()) / 2, (covering.height() - size.height()) / 2,
                       size.width(), size.height());
    return image.copy(centre);
}

} // namespace vantorel
