// What the start-up sweep of the image tree removes and what it leaves, on
// real files and a real store.

#include "VantorelShared/capture/ImageTree.h"

#include "VantorelShared/store/DatabaseManager.h"
#include "tests/support/TemporaryDirectory.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vantorel {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& file) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "jpeg";
}

TEST(ImageTreeTest, LeftoversOfAKilledRunGoAndNothingARowNamesOrOutsideTheTree) {
    struct File {
        const char* path; // under the storage folder
        bool goes;        // with a row in the store
        bool goesWithoutRows;
    };
    // The newest row was captured at 1000 s, on the first day of 1970 in any
    // time zone a day's width around UTC.
    const std::vector<File> files = {
        {"captures/1970/01/01/1000_1.jpg", false, false},     // the row's own
        {"captures/1970/01/01/.1001_1.jpg.part", true, true}, // a temporary file
        {"captures/1970/01/01/1001_1.jpg", true, false},      // newer, no row
        {"captures/1970/01/01/1000_2-2.jpg", true, false},    // as new, no row
        {"captures/1970/01/01/999_1.jpg", false, false},      // older: a row removed it
        {"captures/1970/01/01/notes.txt", false, false},      // not named as the tree names
        {"1001_1.jpg", false, false},                         // outside the tree
        {"archive/1001_1.jpg", false, false},                 // an archive row's image
    };
    for (const bool withRows : {true, false}) {
        SCOPED_TRACE(withRows ? "with rows" : "without rows");
        test::TemporaryDirectory storage;
        for (const auto& file : files)
            write(storage.path() / file.path);
        DatabaseManager store(std::nullopt);
        if (withRows) {
            Capture row;
            row.capturedAt = 1000.25;
            row.displayID = 1;
            row.imagePath = "captures/1970/01/01/1000_1.jpg";
            store.insert(row);
            Capture archived = row;
            archived.id.reset();
            archived.capturedAt = 500;
            archived.imagePath = (storage.path() / "archive/1001_1.jpg").string();
            archived.isArchived = true;
            store.insert(archived);
        }

        ImageTree::removeLeftovers(storage.path(), store);

        for (const auto& file : files)
            EXPECT_EQ(fs::exists(storage.path() / file.path), !(withRows ? file.goes : file.goesWithoutRows))
                << file.path;
    }
}

} // namespace
} // namespace vantorel
