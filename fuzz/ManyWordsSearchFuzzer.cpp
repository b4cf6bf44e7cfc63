// A search of many words finds exactly the rows that a search of a few of
// them finds, when every row holds the others: the long search is answered
// by sieving rows and reading their text, the short one by the full-text
// index alone, and the two must agree on every text (letter case beyond
// ASCII, broken UTF-8, NUL characters, words split between the recognised
// text and the summary), in the same order, page by page too.
//
// Input: the words searched, then up to eight rows, each a recognised text
// and a summary, separated by 0x1E (between the fields) and 0x1F (between
// the rows).

#include "VantorelShared/store/DatabaseManager.h"
#include "fuzz/FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using namespace vantorel;

namespace {

// More words than the index is asked about at once, so that the long
// search takes the sieve; in every row, ahead of what the input adds.
constexpr std::string_view everyRowWords =
    "alpha bravo charlie delta echo foxtrot golf hotel india juliett kilo";

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        const auto end = text.find(separator);
        parts.push_back(text.substr(0, end));
        if (end == std::string_view::npos)
            return parts;
        text.remove_prefix(end + 1);
    }
}

std::vector<std::optional<std::int64_t>> idsOf(const std::vector<Capture>& captures) {
    std::vector<std::optional<std::int64_t>> ids;
    for (const auto& capture : captures)
        ids.push_back(capture.id);
    return ids;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096)
        return 0;
    const auto parts = split(std::string_view(reinterpret_cast<const char*>(data), size), '\x1F');
    const auto words = parts.front();
    // Without a word the short search finds nothing and the long one finds
    // every row.
    if (!DatabaseManager::sanitizeFTSQuery(words))
        return 0;
    try {
        DatabaseManager store(std::nullopt);
        for (std::size_t row = 1; row < parts.size() && row <= 8; ++row) {
            const auto fields = split(parts[row], '\x1E');
            Capture capture;
            // Some equal times, so that ties are ordered by id.
            capture.capturedAt = 1'750'000'000.0 + static_cast<double>(row / 2);
            capture.displayID = 1;
            capture.imagePath = "captures/a.jpg";
            capture.ocrText = std::string(everyRowWords) + " " + std::string(fields[0]);
            if (fields.size() > 1)
                capture.aiSummary = std::string(fields[1]);
            store.insert(capture);
        }
        const auto many = std::string(everyRowWords) + " " + std::string(words);
        const auto expected = store.search(words);
        const auto found = store.search(many);
        fuzz::require(idsOf(found) == idsOf(expected), "many words found other rows than a few of them");
        std::vector<Capture> joined;
        std::optional<SearchCursor> cursor;
        for (int page = 0; page < 10; ++page) {
            auto next = store.searchPage(many, cursor, 2);
            joined.insert(joined.end(), next.captures.begin(), next.captures.end());
            cursor = next.next;
            if (!cursor)
                break;
        }
        fuzz::require(!cursor, "the pages did not end");
        fuzz::require(idsOf(joined) == idsOf(found), "the pages joined differ from the search");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "store failed: %s\n", error.what());
        fuzz::fail("a search made the store fail");
    }
    return 0;
}
