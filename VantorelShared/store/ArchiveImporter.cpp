#include "VantorelShared/store/ArchiveImporter.h"

#include "VantorelShared/store/ColumnReaders.h"
#include "VantorelShared/store/StoredDate.h"
#include "VantorelShared/store/sqlite/SqliteConnection.h"
#include "VantorelShared/store/sqlite/TransactionGuard.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <memory>
#include <optional>
#include <sqlite3.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <type_traits>
#include <utility>
#include <vector>

namespace vantorel::ArchiveImporter {

namespace {

constexpr int stopCheckSteps = 1000;

constexpr std::string_view archiveQuery = "SELECT imagetimestamp, imagepath, imagetext FROM ocrresults";

// The number of rows, and the column of the first row (in the order the rows
// are read) whose imagepath or imagetext is NULL: 0, 1, or NULL for none.
constexpr std::string_view archiveCheck = "SELECT count(*), (SELECT imagepath IS NOT NULL FROM ocrresults "
                                          "WHERE imagepath IS NULL OR imagetext IS NULL) FROM ocrresults";

struct LocaleDeleter {
    void operator()(locale_t locale) const noexcept { ::freelocale(locale); }
};

locale_t cLocale() {
    static const std::unique_ptr<std::remove_pointer_t<locale_t>, LocaleDeleter> locale(
        ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr)));
    return locale.get();
}

// The whole text as one number in the C library's notation for the C
// locale (decimal or hexadecimal), without white space around it; else 0.
// A value that the store cannot write as a date (not finite, or beyond the
// years 0000 to 9999) is no usable time either and also gives 0, so that
// one odd row cannot stop every import of the archive.
double secondsSince1970(const std::optional<std::string>& text) {
    const locale_t locale = cLocale();
    if (!text || text->empty() || locale == nullptr ||
        ::isspace_l(static_cast<unsigned char>(text->front()), locale))
        return 0;
    char* end = nullptr;
    const double seconds = ::strtod_l(text->c_str(), &end, locale);
    if (end != text->c_str() + text->size() || !formatStoredDate(seconds))
        return 0;
    return seconds;
}

// The archive's "screenshots" folder as an absolute path text without a
// trailing separator.
std::string screenshotsFolder(const std::filesystem::path& sourceDir) {
    return (std::filesystem::absolute(sourceDir).lexically_normal() / "screenshots").string();
}

// imagepath joined beneath the screenshots folder, each slash starting a
// further component. Separators at either end are dropped: a stored value
// never points outside the folder by being absolute. Nor by climbing: where
// imagepath holds a ".." component, its "." and ".." components are resolved
// as within a root of their own, so that a ".." above the folder stays at
// the folder (../../etc/shadow names screenshots/etc/shadow). Other paths are
// kept exactly as the archive has them, as earlier imports stored them.
std::string archiveImagePath(const std::string& screenshots, std::string_view imagepath) {
    const auto first = imagepath.find_first_not_of('/');
    if (first == std::string_view::npos)
        return screenshots;
    const auto last = imagepath.find_last_not_of('/');
    const std::string_view relative = imagepath.substr(first, last - first + 1);

    std::vector<std::string_view> components;
    bool climbs = false;
    for (std::size_t start = 0; start <= relative.size();) {
        const auto end = std::min(relative.find('/', start), relative.size());
        components.push_back(relative.substr(start, end - start));
        climbs = climbs || components.back() == "..";
        start = end + 1;
    }
    std::string path = screenshots;
    if (!climbs) {
        path += '/';
        path += relative;
        return path;
    }
    std::vector<std::string_view> resolved;
    for (const auto component : components) {
        if (component == "..") {
            if (!resolved.empty())
                resolved.pop_back();
        } else if (!component.empty() && component != ".") {
            resolved.push_back(component);
        }
    }
    for (const auto component : resolved) {
        path += '/';
        path += component;
    }
    return path;
}

// The archive's database file, when it is one that can be read to its end:
// opening a FIFO or a device would wait for ever, or read for ever, with no
// progress to show and nothing to stop it.
std::filesystem::path archiveFile(const std::filesystem::path& sourceDir) {
    auto file = sourceDir / "text.sqlite";
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0) {
        const int cause = errno;
        if (cause == ENOENT || cause == ENOTDIR)
            throw std::runtime_error("No text.sqlite in " + sourceDir.string());
        throw std::runtime_error("cannot read " + file.string() + ": " + std::strerror(cause));
    }
    if (!S_ISREG(status.st_mode))
        throw std::runtime_error(file.string() + " is not a regular file");
    return file;
}

// Called by SQLite every few thousand steps of the archive's statements: a
// stop request ends a query that would otherwise never end (an endless view).
int stopRequested(void* stop) {
    return static_cast<const std::stop_token*>(stop)->stop_requested() ? 1 : 0;
}

// The archive is read one row at a time, so that memory does not grow with
// it, inside one read transaction: the count, the check for NULL values and
// the rows all come from the same snapshot. The connection is read-only,
// never creates the file and never waits for a lock; it is closed on return,
// whatever happens.
std::int64_t runImport(const std::filesystem::path& sourceDir, DatabaseManaging& db,
                       const ProgressHandler& onProgress, const std::stop_token& stop) {
    SqliteConnection archive(archiveFile(sourceDir).string(), SqliteOpenMode::ReadOnly);
    ::sqlite3_progress_handler(archive.handle(), stopCheckSteps, &stopRequested,
                               const_cast<std::stop_token*>(&stop));
    TransactionGuard snapshot(archive, TransactionKind::Deferred);
    // Prepared first, so that a missing table or column fails on this query.
    auto rows = archive.prepare(archiveQuery);

    std::int64_t total = 0;
    {
        auto check = archive.prepare(archiveCheck);
        check.step();
        total = check.columnInt64(0);
        // A NULL anywhere fails the import before anything is stored.
        if (check.columnType(1) != SqliteValueType::Null)
            failNullText(check.columnInt64(1) == 0 ? "imagepath" : "imagetext");
    }
    if (total == 0)
        return 0;

    const auto existing = db.fetchImagePaths();
    const auto screenshots = screenshotsFolder(sourceDir);
    std::int64_t inserted = 0;
    std::int64_t done = 0;
    // The count bounds the loop: rows are read from the same snapshot, so
    // there are never more, and progress never passes the total it reports.
    while (done < total && rows.step()) {
        if (stop.stop_requested())
            throw ImportStopped();
        auto path = archiveImagePath(screenshots, rows.columnText(1));
        if (!existing.contains(path)) {
            Capture capture;
            capture.capturedAt = secondsSince1970(readOptionalText(rows, 0, TextValues::AnyValue));
            capture.displayID = 0;
            capture.imagePath = std::move(path);
            if (std::string text = readText(rows, 2, TextValues::AnyValue); !text.empty())
                capture.ocrText = std::move(text);
            capture.isArchived = true;
            db.insert(capture);
            ++inserted;
        }
        ++done;
        if (onProgress)
            onProgress(done, total);
    }
    return inserted;
}

void complete(const CompletionHandler& onCompletion, std::int64_t inserted, std::exception_ptr error) {
    if (!onCompletion)
        return;
    try {
        onCompletion(inserted, std::move(error));
    } catch (...) {
        // The outcome is decided and reaches the future regardless.
    }
}

} // namespace

ImportStopped::ImportStopped() : std::runtime_error("the import was stopped") {}

std::future<std::int64_t> importFromOrvendel(std::filesystem::path sourceDir,
                                             std::shared_ptr<DatabaseManaging> db, ProgressHandler onProgress,
                                             CompletionHandler onCompletion, std::stop_token stop) {
    if (!db)
        throw std::invalid_argument("importFromOrvendel needs a store");
    return std::async(std::launch::async,
                      [sourceDir = std::move(sourceDir), db = std::move(db),
                       onProgress = std::move(onProgress), onCompletion = std::move(onCompletion),
                       stop = std::move(stop)]() -> std::int64_t {
                          std::int64_t inserted = 0;
                          try {
                              inserted = runImport(sourceDir, *db, onProgress, stop);
                          } catch (...) {
                              complete(onCompletion, 0, std::current_exception());
                              throw;
                          }
                          complete(onCompletion, inserted, nullptr);
                          return inserted;
                      });
}

} // namespace vantorel::ArchiveImporter
