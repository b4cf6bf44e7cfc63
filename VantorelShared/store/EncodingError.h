#pragma once

// A field of a record that has no stored form (a capture time that is not
// finite or lies outside the years 0000 to 9999). The statement that needed
// it is not run, so nothing is written.

#include <stdexcept>
#include <string>

namespace vantorel {

class EncodingError : public std::runtime_error {
public:
    explicit EncodingError(const std::string& what) : std::runtime_error("could not encode " + what) {}
};

} // namespace vantorel
