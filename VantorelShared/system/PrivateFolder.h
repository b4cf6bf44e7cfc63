#pragma once

// Folders that hold only the user's own data (preferences, captures): made
// for the user alone, and narrowed to that when an older copy or a loose
// umask made them wider.

#include <filesystem>

namespace vantorel {

// Makes `folder` with mode 0700 when it is missing (missing parents with the
// usual modes), and sets an existing folder of the user's to 0700. Returns 0,
// or the errno of the step that failed: EEXIST when something that is not a
// folder is in its place.
int makePrivateFolder(const std::filesystem::path& folder);

} // namespace vantorel
