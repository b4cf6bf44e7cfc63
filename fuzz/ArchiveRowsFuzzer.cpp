// Any rows in an archive's "ocrresults" table: the import either stores them
// all as archived captures whose images lie under the archive's screenshots
// folder, or fails with the store's or the decoder's error; nothing else.
//
// Input: rows separated by line feeds, the three values of a row
// (imagetimestamp, imagepath, imagetext) by tabs. A value's first byte
// chooses its kind: 'N' NULL, 'I' integer, 'R' real (the rest read as a
// number); anything else is the whole value as text.

#include "VantorelShared/store/ArchiveImporter.h"
#include "VantorelShared/store/DatabaseManager.h"
#include "VantorelShared/store/DecodingError.h"
#include "VantorelShared/store/StoreError.h"
#include "VantorelShared/store/sqlite/SqliteConnection.h"
#include "fuzz/FuzzSupport.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using namespace vantorel;
namespace fs = std::filesystem;

namespace {

fs::path archiveFolder() {
    static const fs::path folder = [] {
        std::string pattern = (fs::temp_directory_path() / "vantorel-archive-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            fuzz::fail("no temporary folder");
        return fs::path(pattern);
    }();
    return folder;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find(separator, start)) != std::string_view::npos; start = at + 1)
        parts.push_back(text.substr(start, at - start));
    parts.push_back(text.substr(start));
    return parts;
}

void bindValue(SqliteStatement& statement, int index, std::string_view value) {
    const std::string rest(value.empty() ? std::string_view() : value.substr(1));
    switch (value.empty() ? '\0' : value.front()) {
    case 'N':
        statement.bindNull(index);
        return;
    case 'I':
        statement.bind(index, static_cast<std::int64_t>(std::strtoll(rest.c_str(), nullptr, 10)));
        return;
    case 'R':
        statement.bind(index, std::strtod(rest.c_str(), nullptr));
        return;
    default:
        statement.bind(index, value);
    }
}

void writeArchive(const fs::path& database, std::string_view input) {
    fs::remove(database);
    SqliteConnection archive(database.string(), SqliteOpenMode::ReadWriteCreate);
    archive.execute("CREATE TABLE ocrresults (imagetimestamp, imagepath, imagetext)");
    auto insert = archive.prepare("INSERT INTO ocrresults VALUES (?, ?, ?)");
    const auto rows = split(input, '\n');
    for (std::size_t row = 0; row < rows.size() && row < 16; ++row) {
        const auto values = split(rows[row], '\t');
        for (int column = 0; column < 3; ++column)
            bindValue(insert, column + 1, column < static_cast<int>(values.size()) ? values[column] : "");
        insert.run();
        insert.reset();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path folder = archiveFolder();
    writeArchive(folder / "text.sqlite", std::string_view(reinterpret_cast<const char*>(data), size));

    auto store = std::make_shared<DatabaseManager>(std::nullopt);
    try {
        (void)ArchiveImporter::importFromOrvendel(folder, store).get();
    } catch (const StoreError&) {
        return 0;
    } catch (const DecodingError&) {
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "import failed: %s\n", error.what());
        fuzz::fail("the import failed with an error of an unexpected kind");
    }
    const fs::path screenshots = fs::absolute(folder).lexically_normal() / "screenshots";
    for (const auto& capture : store->fetchRecent(100)) {
        fuzz::require(capture.isArchived && capture.displayID == 0, "an imported row is not archived");
        fuzz::require(std::isfinite(capture.capturedAt), "an imported row has no usable time");
        const fs::path path(capture.imagePath);
        fuzz::require(path.is_absolute(), "an imported image path is not absolute");
        for (const auto& component : path)
            fuzz::require(component != "..", "an imported image path holds a .. component");
        const auto inside = path.lexically_relative(screenshots);
        fuzz::require(!inside.empty() && *inside.begin() != "..",
                      "an imported image path leaves the screenshots folder");
    }
    return 0;
}
