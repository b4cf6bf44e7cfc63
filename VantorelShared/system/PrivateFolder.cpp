/*
 * Creates a private folder with mkdir and then checks it with stat, narrowing its mode with chmod
 * when it is wider than 0700.
 */
#include "VantorelShared/system/PrivateFolder.h"

#include <cerrno>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace vantorel {

int makePrivateFolder(const std::filesystem::path& folder) {
    std::error_code ignored;
    if (folder.has_parent_path())
        std::filesystem::create_directories(folder.parent_path(), ignored);
    // An existing path falls through to stat, which decides whether it is a folder.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return errno;
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0)
        return errno;
    if (!S_ISDIR(status.st_mode))
        return EEXIST;
    // Only a folder owned by the effective user is narrowed; any other is left as it is and 0 is
    // returned.
    if ((status.st_mode & 07777) != 0700 && status.st_uid == ::geteuid() &&
        ::chmod(folder.c_str(), 0700) != 0)
        return errno;
    return 0;
}

} // namespace vantorel
