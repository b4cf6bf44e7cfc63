#pragma once

// The fatal error report of both programs, for what leaves a program no way
// on (a store that cannot be opened at all).

#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>

namespace vantorel {

// The report's one line, without its line end: the source file from the
// project's folder on (the compiler may hand over an absolute path or one
// relative to the build folder), ":", the line, ": ", then the description
// with its line breaks made spaces.
std::string fatalErrorLine(std::string_view description, std::string_view file, std::uint_least32_t line);

// Writes the report to standard error and ends the process with status 1.
[[noreturn]] void fatalError(std::string_view description,
                             const std::source_location& location = std::source_location::current());

} // namespace vantorel
