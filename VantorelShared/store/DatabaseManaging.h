#pragma once

// The capture store's protocol. Every operation is synchronous and runs on
// the caller's thread; failures throw StoreError (or DecodingError for rows
// that cannot be read, EncodingError for a capture time that has no stored
// form: not finite, or outside the years 0000 to 9999).

#include "VantorelShared/store/Capture.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace vantorel {

// Where the next page of a search starts: just after the row with this sort
// key (its stored capture time and id), read by the plan the first page
// chose. Opaque to the caller: handed back as it came.
struct SearchCursor {
    std::string capturedAt;
    std::int64_t id = 0;
    bool walksTimeIndex = false;

    friend bool operator==(const SearchCursor&, const SearchCursor&) = default;
};

// One page of a search: its rows, newest first (equal times by id,
// highest first), and where the next page starts; none after the last row.
struct SearchPage {
    std::vector<Capture> captures;
    std::optional<SearchCursor> next;
};

class DatabaseManaging {
public:
    virtual ~DatabaseManaging() = default;

    // On success sets capture.id; on failure leaves it unchanged.
    virtual void insert(Capture& capture) = 0;
    // Newest first (equal times by id, highest first), no limit.
    virtual std::vector<Capture> search(std::string_view query) = 0;
    // The same matches in the same order, at most `limit` at a time, from
    // the start (no cursor) or after the cursor of the page before: all
    // pages joined equal search(query). A limit of 0 or less gives an empty
    // page without a next one. Rows stored meanwhile that sort before the
    // cursor are not seen. This form pages the whole search; a store with a
    // cheaper way overrides it.
    virtual SearchPage searchPage(std::string_view query, const std::optional<SearchCursor>& after,
                                  std::int64_t limit);
    // At most `limit` rows, newest first.
    virtual std::vector<Capture> fetchRecent(std::int64_t limit) = 0;
    // Deletes the rows captured more than `seconds` before now; gives the
    // imagePath of each deleted row that was captured (not imported from an
    // archive), so that the caller can remove those files afterwards.
    virtual std::vector<std::string> deleteOlderThan(double seconds) = 0;
    // Never fails: unreadable parts count nothing.
    virtual std::int64_t totalDiskSize(const std::filesystem::path& folder) = 0;
    virtual std::unordered_set<std::string> fetchImagePaths() = 0;
    // When the file the store was opened from was removed or replaced at
    // its path, opens the store now at that path (creating and migrating
    // it as at the start) and gives true; gives false when it is still the
    // one open, cheaply enough to ask at every use. Throws StoreError when
    // the new one cannot be opened; every call then fails until a later
    // reopening works. A store without a file never reopens.
    virtual bool reopenIfReplaced() { return false; }
};

} // namespace vantorel
