#pragma once

// A self-contained HTML page of captures: a dark, searchable timeline with
// a thumbnail, a relative time and the text or AI summary of each capture.
// Styles, script and data live in the one file; only the image files are
// linked, by file URL. No state; every call runs on the caller's thread.

#include "VantorelShared/store/Capture.h"

#include <filesystem>
#include <string>
#include <vector>

namespace vantorel::TimelineHTML {

// The name of the page written by write(), inside temporaryFolder().
inline constexpr const char* fileName = "vantorel-timeline.html";

// The page for the captures in the given order. Relative image paths are
// joined behind storageDir; absolute ones are used as they stand. Invalid
// UTF-8 in a text shows as U+FFFD. Cannot fail: when the data cannot be
// encoded the page holds no captures.
std::string render(const std::vector<Capture>& captures, const std::filesystem::path& storageDir);

// Renders the page and puts it atomically in place of
// temporaryFolder()/fileName, returning that location. A failed write is
// dropped: the location then names a missing file or the previous page.
std::filesystem::path write(const std::vector<Capture>& captures, const std::filesystem::path& storageDir);

} // namespace vantorel::TimelineHTML
