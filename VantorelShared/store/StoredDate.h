#pragma once

// The stored form of a point in time: UTC text "yyyy-MM-dd HH:mm:ss.SSS",
// fixed width, so that comparing two texts orders them in time.

#include <optional>
#include <string>
#include <string_view>

namespace vantorel {

// Seconds since 1970 (UTC) as stored text, truncated to the millisecond.
// None when the value is not finite or lies outside the years 0000 to 9999,
// which have no four-digit form.
std::optional<std::string> formatStoredDate(double secondsSince1970);

// Reads every accepted text form: a date "yyyy-MM-dd", optionally followed by
// a blank or "T" and "HH:mm", optionally ":ss", optionally "." and one or
// more digits (the first three are the milliseconds), then optionally "Z" or
// "+HH:MM" / "-HH:MM" after the time. No zone means UTC; a date alone is
// midnight UTC. None for anything else.
std::optional<double> parseStoredDate(std::string_view text);

} // namespace vantorel
