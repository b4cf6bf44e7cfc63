#pragma once

// Whole reads, whole writes and whole-file replacement on POSIX descriptors:
// read(2) and write(2) may take fewer bytes than asked or be interrupted by a
// signal, a path that should name a file may name a FIFO or a device, and a
// file that others read must change from the old contents to the new in one
// step.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace vantorel {

// Closes the descriptor when it goes away.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : m_fd(fd) {}
    ~FileDescriptor();
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    FileDescriptor(FileDescriptor&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;

    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    // Closes now, reporting what close reports (a late write error).
    int close();

private:
    int m_fd;
};

// Opens `path` for reading when it is a regular file of at most `limit`
// bytes, and fills `status` from the descriptor. The open never blocks: a
// FIFO or a device in the file's place is opened without waiting and then
// refused. `extraFlags` adds to O_RDONLY (O_NOFOLLOW, say). On failure the
// descriptor is empty and errno is open's, EINVAL for what is not a regular
// file or EFBIG for a larger one (`status` is then filled too).
FileDescriptor openRegularFile(const std::filesystem::path& path, std::size_t limit, struct stat& status,
                               int extraFlags = 0);

// Reads from `fd` to the end into `contents`, retrying after interruptions.
// False on a read failure (errno says why) or once more than `limit` bytes
// came (errno is EFBIG): a file may grow while it is read.
bool readAll(int fd, std::size_t limit, std::string& contents);
bool readAll(int fd, std::size_t limit, std::vector<std::uint8_t>& contents);

// Writes all `size` bytes, retrying after interruptions. False on any other
// failure; the file may then hold part of the data.
bool writeAll(int fd, const void* data, std::size_t size);

inline bool writeAll(int fd, std::string_view data) {
    return writeAll(fd, data.data(), data.size());
}

// Writes `contents` aside in the same folder, readable by the user only,
// syncs it and renames it over `path`, so that a reader sees the old file or
// the new one and a crash leaves one of them. Returns 0, or the errno of the
// step that failed (the old file is then untouched).
int replaceFileContents(const std::filesystem::path& path, std::string_view contents);

} // namespace vantorel
