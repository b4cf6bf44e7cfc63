#pragma once

// The 64 by 40 thumbnails of the capture list. A thumbnail is decoded at a
// reduced scale (the JPEG decoder skips most of the work) on a small pool of
// worker threads, never inside a paint: a row asks for its thumbnail, gets
// none while it is being made (the row paints the placeholder) and is
// repainted when `ready` announces it. The newest request is decoded first,
// and `dropRequests` forgets those not started (rows scrolled away, a list
// replaced). The last thumbnails made are kept; each use compares the file's
// identity (device, inode, size, modification time) with the decoded one's,
// so that a replaced image is decoded again and a removed one shows the
// placeholder. Only regular files are read, checked without blocking: a FIFO
// or a device behind a stored path is the placeholder, never a hang.
//
// Asked on the GUI thread; the decoding runs on the pool.

#include <QCache>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QSize>
#include <QString>
#include <QThreadPool>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

namespace vantorel {

class Thumbnails final : public QObject {
    Q_OBJECT

public:
    static constexpr QSize frame{64, 40};

    // What tells one file from another at the same path.
    struct FileIdentity {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::int64_t size = 0;
        std::int64_t modifiedNs = 0;
        bool operator==(const FileIdentity&) const = default;
    };

    // Stored paths are resolved against `dataFolder`; `capacity`: how many
    // thumbnails are kept.
    explicit Thumbnails(std::filesystem::path dataFolder, int capacity = 200, QObject* parent = nullptr);
    ~Thumbnails() override;

    // The thumbnail of a capture's stored image path, in device pixels for
    // `devicePixelRatio`, when it is made and its file is unchanged; none
    // while it is being made (asked for here) and when the file is missing,
    // not a regular file or not an image.
    std::optional<QImage> thumbnail(std::string_view storedPath, qreal devicePixelRatio);

    // Forgets the requests no worker has started yet.
    void dropRequests();
    // Thumbnails asked for are still being made.
    bool busy() const { return !m_requested.isEmpty(); }

    // The image at `file` scaled to fill `size` with its aspect kept and cut
    // to it around its centre; none when it is not a regular file or cannot
    // be read as an image. Opens without blocking; `identity` receives the
    // identity of what was read.
    static std::optional<QImage> load(const std::filesystem::path& file, QSize size,
                                      FileIdentity* identity = nullptr);

signals:
    // A thumbnail asked for is made (or known to be missing).
    void ready();

private:
    struct Entry {
        FileIdentity identity;
        std::optional<QImage> image;
    };
    struct Request {
        QString key;
        std::filesystem::path file;
        QSize size;
        qreal devicePixelRatio = 1;
    };
    struct Queue;

    void finished(const QString& key, FileIdentity identity, std::optional<QImage> image);

    std::filesystem::path m_dataFolder;
    QCache<QString, Entry> m_cache;
    QSet<QString> m_requested;
    std::shared_ptr<Queue> m_queue;
    QThreadPool m_pool;
};

} // namespace vantorel
