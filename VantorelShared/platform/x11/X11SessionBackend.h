#pragma once

#include "VantorelShared/platform/SessionBackend.h"

namespace vantorel {

// An X11 session: DISPLAY names a server. Displays are its RandR monitors.
class X11SessionBackend final : public SessionBackend {
public:
    std::string_view name() const override { return "x11"; }
    bool servesThisSession() const override;
    std::unique_ptr<DisplayListing> makeDisplayListing() const override;
    std::unique_ptr<ScreenAccess> makeScreenAccess() const override;
};

const SessionBackend& x11SessionBackend();

} // namespace vantorel
