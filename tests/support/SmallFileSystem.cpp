/*
 * Mounts a size-capped tmpfs over a folder, remounts it with a new size, and fills or empties it
 * through one filler file. The mount is detached only in the destructor. unavailableReason learns
 * whether mounting works here by mounting and unmounting a throwaway folder.
 */
#include "tests/support/SmallFileSystem.h"

#include "tests/support/TemporaryDirectory.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/mount.h>
#include <unistd.h>
#include <vector>

namespace vantorel::test {

namespace {

const char* const fillerName = ".filler";

void mountTmpfs(const std::filesystem::path& folder, std::size_t bytes, unsigned long flags) {
    // The size is given in bytes; mode=0700 limits the mount's root to its owner.
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    if (::mount("tmpfs", folder.c_str(), "tmpfs", flags, options.c_str()) != 0)
        throw std::runtime_error("cannot mount a file system of " + std::to_string(bytes) + " bytes on " +
                                 folder.string() + ": " + std::strerror(errno));
}

} // namespace

std::optional<std::string> SmallFileSystem::unavailableReason() {
    TemporaryDirectory probe;
    try {
        // Destroyed at once, so it is unmounted before the probe folder is removed.
        SmallFileSystem mounted(probe.path(), 64 * 1024);
    } catch (const std::exception& e) {
        return std::string(e.what()) + " (mounting needs root)";
    }
    return std::nullopt;
}

SmallFileSystem::SmallFileSystem(const std::filesystem::path& folder, std::size_t bytes) : m_folder(folder) {
    std::filesystem::create_directories(folder);
    mountTmpfs(folder, bytes, 0);
}

// A failed unmount is ignored here.
SmallFileSystem::~SmallFileSystem() {
    ::umount2(m_folder.c_str(), MNT_DETACH);
}

void SmallFileSystem::resize(std::size_t bytes) {
    // MS_REMOUNT changes the size of the mounted tmpfs in place, so the files on it stay.
    mountTmpfs(m_folder, bytes, MS_REMOUNT);
}

void SmallFileSystem::fill() {
    // O_APPEND makes a second fill, after a resize, add to the filler instead of overwriting it.
    const int file = ::open((m_folder / fillerName).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (file < 0)
        throw std::runtime_error("cannot fill " + m_folder.string() + ": " + std::strerror(errno));
    // Each size, halving from 4096 down to 1, is written until a write comes up short or fails.
    // Whatever a short write did put in stays in the file.
    const std::vector<char> block(4096, 'x');
    // Whole blocks first, then what single bytes still fit.
    for (std::size_t size = block.size(); size > 0; size = size > 1 ? size / 2 : 0)
        while (::write(file, block.data(), size) == static_cast<ssize_t>(size)) {
        }
    ::close(file);
}

void SmallFileSystem::empty() {
    // Does nothing when there is no filler: remove then returns false.
    std::filesystem::remove(m_folder / fillerName);
}

} // namespace vantorel::test
