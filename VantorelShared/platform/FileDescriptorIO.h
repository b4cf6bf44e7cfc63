#pragma once

// Whole writes to a file descriptor: write(2) may take fewer bytes than asked
// or be interrupted by a signal, so every writer of a file loops the same way.

#include <cstddef>
#include <string_view>

namespace vantorel {

// Writes all `size` bytes, retrying after interruptions. False on any other
// failure; the file may then hold part of the data.
bool writeAll(int fd, const void* data, std::size_t size);

inline bool writeAll(int fd, std::string_view data) {
    return writeAll(fd, data.data(), data.size());
}

} // namespace vantorel
