#pragma once

// Whether this process may read the screen: the screen-recording permission
// that the capture service checks before it captures and the app shows in
// its banner. Each session backend answers it its own way.

namespace vantorel {

class ScreenAccess {
public:
    virtual ~ScreenAccess() = default;

    // Whether the screen may be read now, without asking anyone.
    virtual bool hasPermission() = 0;
    // Asks for access where the desktop asks the user (this is the call that
    // makes it ask); true when access is granted.
    virtual bool requestPermission() = 0;
};

} // namespace vantorel
