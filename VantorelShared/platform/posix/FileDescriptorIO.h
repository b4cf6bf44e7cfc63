#pragma once

// Whole writes and whole-file replacement on POSIX descriptors: write(2) may
// take fewer bytes than asked or be interrupted by a signal, and a file that
// others read must change from the old contents to the new in one step.

#include <cstddef>
#include <filesystem>
#include <string_view>

namespace vantorel {

// Closes the descriptor when it goes away.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : m_fd(fd) {}
    ~FileDescriptor();
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    // Closes now, reporting what close reports (a late write error).
    int close();

private:
    int m_fd;
};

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
