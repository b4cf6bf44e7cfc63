#pragma once

// Where the image file of a stored capture lies. Captured rows hold a path
// relative to the data folder; rows imported from an archive hold the
// absolute path of the archive's own image file, which must be used as it
// stands so that those rows show their picture.

#include <filesystem>
#include <string_view>

namespace vantorel {

// An absolute imagePath unchanged; any other joined behind storageDir.
std::filesystem::path resolveImagePath(const std::filesystem::path& storageDir, std::string_view imagePath);

} // namespace vantorel
