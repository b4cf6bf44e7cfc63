/*
 * Implements the descriptor owner and the POSIX helpers declared with it. openRegularFile hands
 * back a FileDescriptor that readAll can drain, and replaceFileContents writes through writeAll
 * into a file made by mkostemp and then renames it over the target. Each step reports failure
 * through errno or a returned error number.
 */
#include "VantorelShared/system/FileDescriptorIO.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace vantorel {

FileDescriptor::~FileDescriptor() {
    if (m_fd >= 0)
        ::close(m_fd);
}

int FileDescriptor::close() {
    const int result = ::close(m_fd);
    // The descriptor is marked empty even when close fails, so the destructor never closes the
    // same number again after it may have been reused for another file.
    m_fd = -1;
    return result;
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        // The self check keeps x = std::move(x) from closing its own descriptor; otherwise the old
        // descriptor is closed before the new one is taken over.
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

FileDescriptor openRegularFile(const std::filesystem::path& path, std::size_t limit, struct stat& status,
                               int extraFlags) {
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | extraFlags));
    if (!file)
        return file;
    if (::fstat(file.get(), &status) != 0)
        return FileDescriptor();
    // status is filled before this check, so a refused file's type and size still reach the
    // caller; with limit 100, a 150-byte regular file gives EFBIG.
    if (!S_ISREG(status.st_mode) || static_cast<std::uintmax_t>(status.st_size) > limit) {
        const int error = S_ISREG(status.st_mode) ? EFBIG : EINVAL;
        // Resetting closes the descriptor, which may change errno, so the error is chosen before
        // and set after.
        file = FileDescriptor();
        errno = error;
    }
    return file;
}

namespace {

template <typename Container> bool readAllInto(int fd, std::size_t limit, Container& contents) {
    char buffer[16384];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count == 0)
            return true;
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // limit - min(limit, size) is the room left and cannot wrap below zero; with limit 10 and
        // 8 bytes held, a 3-byte read is refused and none of it is kept.
        if (static_cast<std::size_t>(count) > limit - std::min(limit, contents.size())) {
            errno = EFBIG;
            return false;
        }
        contents.insert(contents.end(), buffer, buffer + count);
    }
}

} // namespace

bool readAll(int fd, std::size_t limit, std::string& contents) {
    return readAllInto(fd, limit, contents);
}

bool readAll(int fd, std::size_t limit, std::vector<std::uint8_t>& contents) {
    return readAllInto(fd, limit, contents);
}

bool writeAll(int fd, const void* data, std::size_t size) {
    const auto* next = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::write(fd, next, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // write may take fewer bytes than asked, so the pointer and the remaining size move by
        // exactly what it took.
        next += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

int replaceFileContents(const std::filesystem::path& path, std::string_view contents) {
    std::string temporary = path.string() + ".XXXXXX";
    FileDescriptor out(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!out)
        return errno;
    // The chain stops at the first failing step, leaving that step's errno; close comes last
    // because it may report a late write error.
    const bool written = writeAll(out.get(), contents) && ::fchmod(out.get(), 0600) == 0 &&
                         ::fsync(out.get()) == 0 && out.close() == 0;
    // Saved now because rename and unlink below can overwrite errno.
    const int writeError = errno;
    if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = written ? errno : writeError;
        ::unlink(temporary.c_str());
        return error;
    }
    // The rename itself is durable only once the folder is synced.
    FileDescriptor folder(::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A failed folder sync is not reported: the new file is already in place.
    if (folder)
        ::fsync(folder.get());
    return 0;
}

} // namespace vantorel
