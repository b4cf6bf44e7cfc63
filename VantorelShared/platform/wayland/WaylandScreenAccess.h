#pragma once

// Whether this process may read the screen in a Wayland session: the
// compositor can be reached and the desktop portal on the session bus offers
// Screenshot. Desktops that ask the user before a program may take
// screenshots ask at the first portal call, which requestPermission makes.

#include "VantorelShared/capture/ScreenAccess.h"

namespace vantorel {

class WaylandScreenAccess final : public ScreenAccess {
public:
    bool hasPermission() override;
    // Takes one screenshot through the portal and throws it away at once.
    // False when there is no portal, the request is refused or fails.
    bool requestPermission() override;
};

} // namespace vantorel
