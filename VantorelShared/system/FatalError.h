#pragma once

// The fatal error report of both programs, for what leaves a program no way
// on (a store that cannot be opened at all).

#include <cstdint>
#include <string>
#include <string_view>

namespace vantorel {

// The report's one line, without its line end: the source file from the
// project's folder on (the compiler may hand over an absolute path or one
// relative to the build folder), ":", the line, ": ", then the description
// with its line breaks made spaces.
std::string fatalErrorLine(std::string_view description, std::string_view file, std::uint_least32_t line);

// Writes the report to standard error and ends the process with status 1.
// The location is the caller's. (The builtins rather than
// std::source_location: clang before 15 has no std::source_location with
// the GNU standard library.)
[[noreturn]] void fatalError(std::string_view description, const char* file = __builtin_FILE(),
                             std::uint_least32_t line = __builtin_LINE());

} // namespace vantorel
