/*
 * Turns stored image paths into small thumbnails decoded on a two-thread pool while the GUI thread
 * only looks up a cache. A lookup by `thumbnail` checks the file with `stat`, answers from the
 * cache when the cached entry's file identity still matches, and otherwise queues one request and
 * starts one pool task. Each task takes the newest queued request, decodes it through `load` and
 * posts the result back to `finished` on the owner's thread. There it is cached, including a
 * missing image, and `ready` is emitted. `m_requested` holds the keys in flight so that a key is
 * queued at most once.
 */
#include "Vantorel/gui/panel/Thumbnails.h"

#include "VantorelShared/store/ImagePath.h"

#include <QBuffer>
#include <QImageReader>
#include <QPointer>
#include <cerrno>
#include <cmath>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace vantorel {

namespace {

// Enough to keep one screenful coming while the GUI thread paints; more
// would only compete with the search for the cores.
constexpr int workerThreads = 2;

// Folds the modification time into one nanosecond count: for example, 2 s plus 5 ns gives
// 2000000005.
Thumbnails::FileIdentity identityOf(const struct stat& status) {
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
            static_cast<std::int64_t>(status.st_size),
            static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec};
}

// The whole of a regular file; none for anything else. O_NONBLOCK keeps the
// open of a FIFO from waiting for a writer.
std::optional<QByteArray> readRegularFile(const std::filesystem::path& file,
                                          Thumbnails::FileIdentity* identity) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    struct stat status {};
    std::optional<QByteArray> bytes;
    // The identity is written as soon as the file is known to be regular, so it is filled even
    // when the read below fails.
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        if (identity != nullptr)
            *identity = identityOf(status);
        QByteArray read;
        // The size is only a starting reserve; reading continues to end of file even if the file
        // grew.
        read.reserve(static_cast<qsizetype>(status.st_size));
        char chunk[65536];
        for (;;) {
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR)
                continue;
            // Bytes are kept only on a clean end of file; a read error drops whatever was
            // gathered, so a half-read file gives none.
            if (n <= 0) {
                if (n == 0)
                    bytes = std::move(read);
                break;
            }
            read.append(chunk, static_cast<qsizetype>(n));
        }
    }
    ::close(fd);
    return bytes;
}

} // namespace

// Shared between the object and every pool task, so a task still running after the object is gone
// has a live queue to lock.
struct Thumbnails::Queue {
    std::mutex mutex;
    // Newest at the back, taken from there.
    std::deque<Request> requests;
};

Thumbnails::Thumbnails(std::filesystem::path dataFolder, int capacity, QObject* parent)
    : QObject(parent), m_dataFolder(std::move(dataFolder)), m_cache(capacity),
      m_queue(std::make_shared<Queue>()) {
    m_pool.setMaxThreadCount(workerThreads);
}

// Empties the queue first, so tasks that start after this point find nothing and return; waiting
// then lets the running decodes finish before the pool and cache go away.
Thumbnails::~Thumbnails() {
    dropRequests();
    m_pool.waitForDone();
}

std::optional<QImage> Thumbnails::thumbnail(std::string_view storedPath, qreal devicePixelRatio) {
    // Stored paths are relative to the data folder; archive rows hold
    // absolute paths, which are used as they stand.
    const auto file = resolveImagePath(m_dataFolder, storedPath);
    struct stat status {};
    // stat opens nothing: it cannot wait on a FIFO.
    if (::stat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    // The ratio is part of the key, so "a.png@1" and "a.png@2" are cached and requested
    // separately.
    const QString key = QString::fromUtf8(storedPath.data(), static_cast<qsizetype>(storedPath.size())) +
                        '@' + QString::number(devicePixelRatio);
    // An entry whose identity differs, because the file was replaced or touched, falls through and
    // is decoded again; an entry holding no image still counts as a hit.
    if (const Entry* entry = m_cache.object(key); entry != nullptr && entry->identity == identityOf(status))
        return entry->image;
    if (m_requested.contains(key))
        return std::nullopt;
    m_requested.insert(key);
    // Device pixels, rounded up: at ratio 1.5 the 64 by 40 frame becomes 96 by 60.
    const QSize size(static_cast<int>(std::ceil(frame.width() * devicePixelRatio)),
                     static_cast<int>(std::ceil(frame.height() * devicePixelRatio)));
    {
        const std::lock_guard lock(m_queue->mutex);
        m_queue->requests.push_back(Request{key, file, size, devicePixelRatio});
    }
    // One task per queued request, but each task takes the newest request, not necessarily the one
    // that started it; a task finding the queue emptied by `dropRequests` does nothing.
    m_pool.start([queue = m_queue, receiver = QPointer<Thumbnails>(this)] {
        Request request;
        {
            const std::lock_guard lock(queue->mutex);
            if (queue->requests.empty())
                return;
            request = std::move(queue->requests.back());
            queue->requests.pop_back();
        }
        FileIdentity identity;
        auto image = load(request.file, request.size, &identity);
        if (image)
            image->setDevicePixelRatio(request.devicePixelRatio);
        QMetaObject::invokeMethod(
            receiver.data(),
            [receiver, key = request.key, identity, image = std::move(image)]() mutable {
                // The QPointer is null once the object is destroyed, so a late result is
                // discarded.
                if (receiver)
                    receiver->finished(key, identity, std::move(image));
            },
            Qt::QueuedConnection);
    });
    return std::nullopt;
}

// Runs on the owner's thread through the queued call, so `m_requested` and the cache are touched
// only there; the cache takes ownership of the new Entry.
void Thumbnails::finished(const QString& key, FileIdentity identity, std::optional<QImage> image) {
    m_requested.remove(key);
    m_cache.insert(key, new Entry{identity, std::move(image)});
    emit ready();
}

void Thumbnails::dropRequests() {
    std::deque<Request> dropped;
    {
        const std::lock_guard lock(m_queue->mutex);
        // Swapped out under the lock and released outside it, so workers are held up only for the
        // swap.
        dropped.swap(m_queue->requests);
    }
    for (const Request& request : dropped)
        m_requested.remove(request.key);
}

std::optional<QImage> Thumbnails::load(const std::filesystem::path& file, QSize size,
                                       FileIdentity* identity) {
    auto bytes = readRegularFile(file, identity);
    if (!bytes)
        return std::nullopt;
    QBuffer buffer(&*bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // An invalid size means the reader could not recognise the data as an image.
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
    // A decoder that ignores the requested scaled size still ends at the covering size.
    if (image.size() != covering)
        image = image.scaled(covering, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // For a covering size of 71 by 40 the cut starts at x 3, y 0 and keeps 64 by 40.
    const QRect centre((covering.width() - size.width()) / 2, (covering.height() - size.height()) / 2,
                       size.width(), size.height());
    return image.copy(centre);
}

} // namespace vantorel
