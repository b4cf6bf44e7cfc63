#pragma once

#include "VantorelShared/capture/CapturedImage.h"

#include <cstdint>
#include <vector>

namespace vantorel {

struct CapturedDisplay {
    std::uint32_t displayID = 0;
    CapturedImage image;

    friend bool operator==(const CapturedDisplay&, const CapturedDisplay&) = default;
};

// Takes still images of displays. Called from the capture loop's thread;
// captureDisplays blocks until every image is taken or one fails.
class ScreenCapturing {
public:
    virtual ~ScreenCapturing() = default;

    // One pair per requested display that exists, in the order of `ids`.
    virtual std::vector<CapturedDisplay> captureDisplays(const std::vector<std::uint32_t>& ids) = 0;
    // Leaves in `displays` what captureDisplays(ids) gives. A capturer that
    // can writes the frames into the pixel buffers `displays` holds from the
    // last call, so that a capture of the same displays allocates nothing.
    // `displays` is left empty when it throws.
    virtual void captureDisplaysInto(const std::vector<std::uint32_t>& ids,
                                     std::vector<CapturedDisplay>& displays) {
        displays.clear();
        displays = captureDisplays(ids);
    }
    // The active displays; never fails (an empty list when unknown).
    virtual std::vector<std::uint32_t> availableDisplayIDs() = 0;
};

} // namespace vantorel
