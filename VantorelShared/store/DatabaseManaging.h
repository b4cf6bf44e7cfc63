#pragma once

// The capture store's protocol. Every operation is synchronous and runs on
// the caller's thread; failures throw StoreError (or DecodingError for rows
// that cannot be read, EncodingError for a capture time that has no stored
// form: not finite, or outside the years 0000 to 9999).

#include "VantorelShared/store/Capture.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace vantorel {

class DatabaseManaging {
public:
    virtual ~DatabaseManaging() = default;

    // On success sets capture.id; on failure leaves it unchanged.
    virtual void insert(Capture& capture) = 0;
    // Newest first, no limit.
    virtual std::vector<Capture> search(std::string_view query) = 0;
    // At most `limit` rows, newest first.
    virtual std::vector<Capture> fetchRecent(std::int64_t limit) = 0;
    virtual void deleteOlderThan(double seconds) = 0;
    // Never fails: unreadable parts count nothing.
    virtual std::int64_t totalDiskSize(const std::filesystem::path& folder) = 0;
    virtual std::unordered_set<std::string> fetchImagePaths() = 0;
};

} // namespace vantorel
