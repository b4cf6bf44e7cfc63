#pragma once

#include <filesystem>

namespace vantorel::test {

// The number of rows in the captures table of a store file, read through a
// read-only connection of its own; 0 while the file cannot be read. Only
// call it once the service has opened the store: a reader that meets the
// opening (the switch to the write-ahead log needs the file to itself) makes
// that opening fail.
int storedRowCount(const std::filesystem::path& database);

} // namespace vantorel::test
