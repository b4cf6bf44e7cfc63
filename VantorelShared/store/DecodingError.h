#pragma once

// A stored value that cannot be read back as the field it belongs to. It
// fails the whole query that met it: no partial result is returned.

#include <stdexcept>
#include <string>

namespace vantorel {

class DecodingError : public std::runtime_error {
public:
    // `what` names the field's kind and the value, for example
    // `Date from database value "03:04"`.
    explicit DecodingError(const std::string& what) : std::runtime_error("could not decode " + what) {}
};

} // namespace vantorel
