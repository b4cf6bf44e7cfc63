#include "VantorelShared/capture/DisplayList.h"

#include <algorithm>

namespace vantorel {

std::vector<std::uint32_t> DisplayList::ids(std::size_t limit) const {
    std::vector<std::uint32_t> result;
    const std::size_t count = std::min(limit, displays.size());
    result.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        result.push_back(displays[i].id);
    return result;
}

const DisplayInfo* DisplayList::find(std::uint32_t id) const {
    const auto found = std::find_if(displays.begin(), displays.end(),
                                    [id](const DisplayInfo& display) { return display.id == id; });
    return found == displays.end() ? nullptr : &*found;
}

} // namespace vantorel
