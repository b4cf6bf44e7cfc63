#pragma once

// A display list the test sets, counting how often it was read.

#include "VantorelShared/capture/DisplayList.h"

#include <string>

namespace vantorel::test {

class FakeDisplayListing : public DisplayListing {
public:
    DisplayList list;
    int reads = 0;

    DisplayList currentDisplays() override {
        ++reads;
        return list;
    }

    // `count` monitors named DP-1, DP-2, ... with ids 1001, 1002, ...; the
    // first is the primary one.
    static DisplayList monitors(int count) {
        DisplayList result;
        for (int i = 0; i < count; ++i)
            result.displays.push_back({.id = static_cast<std::uint32_t>(1001 + i),
                                       .name = "DP-" + std::to_string(i + 1),
                                       .x = 1920 * i,
                                       .y = 0,
                                       .width = 1920,
                                       .height = 1080,
                                       .primary = i == 0});
        if (count > 0)
            result.mainDisplayID = 1001;
        return result;
    }
};

} // namespace vantorel::test
