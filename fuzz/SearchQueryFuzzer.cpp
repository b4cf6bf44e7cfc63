// Any text typed into the search field: the sanitiser gives a query that FTS5
// reads as plain phrases, and a real store answers it without an error.

#include "VantorelShared/store/DatabaseManager.h"
#include "fuzz/FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

using namespace vantorel;

namespace {

DatabaseManager& store() {
    static const std::unique_ptr<DatabaseManager> manager = [] {
        auto made = std::make_unique<DatabaseManager>(std::nullopt);
        const char* texts[] = {"Lighthouse keeper logbook", "abc def ghi", "日本語のテキスト",
                               "quote \" star * caret ^", "line\nfeed"};
        double at = 100;
        for (const char* text : texts) {
            Capture capture;
            capture.capturedAt = at++;
            capture.displayID = 1;
            capture.imagePath = "captures/a.jpg";
            capture.ocrText = text;
            made->insert(capture);
        }
        return made;
    }();
    return *manager;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto query = DatabaseManager::sanitizeFTSQuery(text);
    if (query) {
        // Phrases in double quotes, one blank between two, none empty, and
        // nothing inside that FTS5 could read as syntax or as the end.
        fuzz::require(query->size() >= 3 && query->front() == '"' && query->back() == '"',
                      "the query is not a list of quoted phrases");
        fuzz::require(query->find('\0') == std::string::npos, "the query holds a NUL");
        fuzz::require(query->find("\"\"") == std::string::npos, "the query holds an empty phrase");
    }
    try {
        (void)store().search(text);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "search failed: %s\n", error.what());
        fuzz::fail("a search text made the store fail");
    }
    return 0;
}
