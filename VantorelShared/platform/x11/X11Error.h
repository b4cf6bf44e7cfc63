#pragma once

#include <stdexcept>

namespace vantorel {

// A request to the X server failed or the connection to it was lost. The
// description names the request and, when the server answered with an error,
// its error code.
class X11Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace vantorel
