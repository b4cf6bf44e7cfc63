#pragma once

// One captured display image as stored: a row of the table "captures".
// A plain value: copied, never shared.

#include <cstdint>
#include <optional>
#include <string>

namespace vantorel {

struct Capture {
    static constexpr const char* databaseTableName = "captures";

    std::optional<std::int64_t> id;
    // Seconds since 1 January 1970 UTC. Stored with millisecond precision.
    double capturedAt = 0;
    std::uint32_t displayID = 0;
    // Relative to the data folder for captured rows; absolute for rows
    // imported from an archive.
    std::string imagePath;
    std::optional<std::string> appName;
    std::optional<std::string> appBundle;
    std::optional<std::string> ocrText;
    std::optional<std::string> aiSummary;
    bool isArchived = false;

    // Called by the store after a successful insert.
    void didInsert(std::int64_t rowID) { id = rowID; }

    friend bool operator==(const Capture&, const Capture&) = default;
};

} // namespace vantorel
