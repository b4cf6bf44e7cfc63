/*
 * Gives the default paged search by running the whole search and slicing it. The cursor's key
 * (stored time, id) finds where the page starts, at most `limit` rows are moved into the page, and
 * a cursor for the next page is made from the last row's key only when rows remain after it.
 */
#include "VantorelShared/store/DatabaseManaging.h"

#include "VantorelShared/store/StoredDate.h"

#include <algorithm>
#include <tuple>

namespace vantorel {

SearchPage DatabaseManaging::searchPage(std::string_view query, const std::optional<SearchCursor>& after,
                                        std::int64_t limit) {
    // A page of no rows is empty and leads nowhere.
    if (limit <= 0)
        return {};
    auto all = search(query);
    const auto key = [](const Capture& capture) {
        return std::make_tuple(formatStoredDate(capture.capturedAt).value_or(std::string()),
                               capture.id.value_or(0));
    };
    auto first = all.begin();
    if (after)
        first = std::find_if(all.begin(), all.end(), [&](const Capture& capture) {
            // The list is newest first, so the first row whose key sorts below the cursor's is the
            // first row after it.
            return key(capture) < std::make_tuple(after->capturedAt, after->id);
        });
    SearchPage page;
    const auto count = std::min<std::int64_t>(limit, all.end() - first);
    page.captures.assign(std::make_move_iterator(first), std::make_move_iterator(first + count));
    if (first + count != all.end()) {
        const auto [capturedAt, id] = key(page.captures.back());
        page.next = SearchCursor{capturedAt, id, false};
    }
    return page;
}

} // namespace vantorel
