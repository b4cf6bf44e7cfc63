#pragma once

// The benchmarks' large stores: rows of generated screen text, ten seconds
// apart, built once under the build folder (bench-cache/) and reused by later
// runs of every benchmark; delete the folder to rebuild.

#include "VantorelShared/store/Capture.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace vantorel::bench {

inline constexpr std::int64_t smallRows = 100'000;
inline constexpr std::int64_t largeRows = 1'000'000;

std::filesystem::path cacheFolder();
// The capture of row `index` (0 first) with its generated text.
Capture benchCapture(std::int64_t index, std::string text);
// The store file of `rows` rows, built when missing. The large one starts as
// a copy of the small one, so both hold the same first rows. An interrupted
// build resumes where its last transaction ended.
std::filesystem::path benchDatabase(std::int64_t rows);

} // namespace vantorel::bench
