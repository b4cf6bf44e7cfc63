#pragma once

#include "VantorelShared/platform/SessionBackend.h"

namespace vantorel {

// A Wayland session: the compositor named by WAYLAND_DISPLAY answers. Its
// displays are the compositor's outputs; its pixels come through the desktop
// portal.
class WaylandSessionBackend final : public SessionBackend {
public:
    std::string_view name() const override { return "wayland"; }
    bool servesThisSession() const override;
    std::unique_ptr<DisplayListing> makeDisplayListing() const override;
    std::unique_ptr<ScreenAccess> makeScreenAccess() const override;
};

const SessionBackend& waylandSessionBackend();

} // namespace vantorel
