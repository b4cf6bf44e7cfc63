#include "VantorelShared/capture/DisplayList.h"

#include <algorithm>
#include <map>
#include <numeric>
#include <set>

namespace vantorel {

namespace {

std::uint32_t fnv1a(const std::string& text) {
    std::uint32_t hash = 2166136261u;
    for (const unsigned char byte : text) {
        hash ^= byte;
        hash *= 16777619u;
    }
    return hash;
}

} // namespace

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

std::vector<std::uint32_t> displayIDsForNames(const std::vector<std::string>& names) {
    std::vector<std::uint32_t> ids(names.size(), 0);
    std::map<std::uint32_t, int> hashCounts;
    for (const auto& name : names)
        ++hashCounts[fnv1a(name)];

    std::set<std::uint32_t> taken;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::uint32_t hash = fnv1a(names[i]);
        if (hash != 0 && hashCounts[hash] == 1) {
            ids[i] = hash;
            taken.insert(hash);
        }
    }

    std::vector<std::size_t> rest(names.size());
    std::iota(rest.begin(), rest.end(), std::size_t{0});
    std::erase_if(rest, [&](std::size_t i) { return ids[i] != 0; });
    std::stable_sort(rest.begin(), rest.end(),
                     [&](std::size_t a, std::size_t b) { return names[a] < names[b]; });
    for (const std::size_t i : rest) {
        std::uint32_t candidate = fnv1a(names[i]);
        for (unsigned counter = 1; candidate == 0 || taken.contains(candidate); ++counter)
            candidate = fnv1a(names[i] + '#' + std::to_string(counter));
        ids[i] = candidate;
        taken.insert(candidate);
    }
    return ids;
}

} // namespace vantorel
