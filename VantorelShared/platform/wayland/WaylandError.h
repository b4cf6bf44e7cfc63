#pragma once

#include <stdexcept>

namespace vantorel {

// The compositor or the desktop portal failed to answer, or the connection
// to it was lost. The description says which and what was asked; it never
// carries what was on the screen.
class WaylandError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace vantorel
