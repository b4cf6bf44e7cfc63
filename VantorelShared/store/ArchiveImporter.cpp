#include "VantorelShared/store/ArchiveImporter.h"

#include "VantorelShared/store/DecodingError.h"
#include "VantorelShared/store/StoredDate.h"
#include "VantorelShared/store/sqlite/SqliteConnection.h"

#include <cstdlib>
#include <locale.h>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace vantorel::ArchiveImporter {

namespace {

// One archive row as read.
struct OCRRecord {
    std::optional<std::string> imagetimestamp;
    std::string imagepath;
    std::string imagetext;
};

constexpr std::string_view archiveQuery = "SELECT imagetimestamp, imagepath, imagetext FROM ocrresults";

// Any value but NULL as the engine's text form of it.
std::optional<std::string> optionalText(const SqliteStatement& statement, int column) {
    if (statement.columnType(column) == SqliteValueType::Null)
        return std::nullopt;
    return std::string(statement.columnText(column));
}

std::string requiredText(const SqliteStatement& statement, int column) {
    if (auto text = optionalText(statement, column))
        return std::move(*text);
    throw DecodingError("String from database value NULL in column \"" +
                        std::string(statement.columnName(column)) + "\"");
}

// Read-only, never created, never waiting for a lock; closed on return,
// whatever happens.
std::vector<OCRRecord> readArchive(const std::filesystem::path& sourceDir) {
    SqliteConnection archive((sourceDir / "text.sqlite").string(), SqliteOpenMode::ReadOnly);
    auto statement = archive.prepare(archiveQuery);
    std::vector<OCRRecord> records;
    while (statement.step())
        records.push_back(
            {optionalText(statement, 0), requiredText(statement, 1), requiredText(statement, 2)});
    return records;
}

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
// never points outside the folder by being absolute.
std::string archiveImagePath(const std::string& screenshots, std::string_view imagepath) {
    const auto first = imagepath.find_first_not_of('/');
    if (first == std::string_view::npos)
        return screenshots;
    const auto last = imagepath.find_last_not_of('/');
    std::string path = screenshots;
    path += '/';
    path += imagepath.substr(first, last - first + 1);
    return path;
}

std::int64_t runImport(const std::filesystem::path& sourceDir, DatabaseManaging& db,
                       const ProgressHandler& onProgress) {
    auto records = readArchive(sourceDir);
    if (records.empty())
        return 0;

    const auto existing = db.fetchImagePaths();
    const auto total = static_cast<std::int64_t>(records.size());
    const auto screenshots = screenshotsFolder(sourceDir);
    std::int64_t inserted = 0;
    for (std::int64_t i = 0; i < total; ++i) {
        auto& record = records[static_cast<std::size_t>(i)];
        auto path = archiveImagePath(screenshots, record.imagepath);
        if (!existing.contains(path)) {
            Capture capture;
            capture.capturedAt = secondsSince1970(record.imagetimestamp);
            capture.displayID = 0;
            capture.imagePath = std::move(path);
            if (!record.imagetext.empty())
                capture.ocrText = std::move(record.imagetext);
            capture.isArchived = true;
            db.insert(capture);
            ++inserted;
        }
        record = {}; // what is done is not kept in memory
        if (onProgress)
            onProgress(i + 1, total);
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

std::future<std::int64_t> importFromOrvendel(std::filesystem::path sourceDir,
                                             std::shared_ptr<DatabaseManaging> db, ProgressHandler onProgress,
                                             CompletionHandler onCompletion) {
    if (!db)
        throw std::invalid_argument("importFromOrvendel needs a store");
    return std::async(std::launch::async,
                      [sourceDir = std::move(sourceDir), db = std::move(db),
                       onProgress = std::move(onProgress),
                       onCompletion = std::move(onCompletion)]() -> std::int64_t {
                          std::int64_t inserted = 0;
                          try {
                              inserted = runImport(sourceDir, *db, onProgress);
                          } catch (...) {
                              complete(onCompletion, 0, std::current_exception());
                              throw;
                          }
                          complete(onCompletion, inserted, nullptr);
                          return inserted;
                      });
}

} // namespace vantorel::ArchiveImporter
