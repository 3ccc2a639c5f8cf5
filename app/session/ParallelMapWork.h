#pragma once

// A pass over one of the session's item-keyed maps (annotations, terms) that the window waits for,
// split over a few threads while the map is only read. A map of a million entries is pointer
// chasing; split, the window waits a fraction of it. Small maps stay on the calling thread.
//
// Thread affinity: called on the owner's thread; the map must not change during the call.

#include "ItemRow.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <iterator>
#include <thread>
#include <utility>
#include <vector>

namespace Trovella {

// How many slices a pass over count entries is split into.
inline std::size_t parallelSlices(std::size_t count)
{
    return count < 20000 ? 1 : std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
}

// Runs work(slice) for slices 0 ..< slices on this thread and on helper threads made once for the
// process, and waits for all. Starting threads for each pass would cost the window a millisecond
// or so per thread, and the work pool may be busy with long work the pass would queue behind: a
// helper only takes slices that nobody has begun, so this thread does whatever is left to do.
void runSlices(std::size_t slices, const std::function<void(std::size_t)>& work);
// Has the helper threads made on the work pool ahead of the first pass that wants them.
void prepareSliceHelpers();

// Calls visit(id, value, kept) for every entry of an id-keyed std::map (or a TermsByID), the slices of the id range
// in parallel, and returns what they kept, in id order.
template <class Kept, class Map, class Visit> std::vector<Kept> scanInParallel(const Map& map, Visit visit)
{
    if (map.empty())
        return {};
    const std::size_t slices = parallelSlices(map.size());
    const ItemID first = (*map.begin()).first;
    const ItemID last = (*std::prev(map.end())).first;
    const auto bound = [&](std::size_t k) {
        if (k == 0)
            return map.begin();
        if (k == slices)
            return map.end();
        return map.lower_bound(first + ItemID((__int128(last - first) * __int128(k)) / __int128(slices)));
    };
    std::vector<std::vector<Kept>> kept(slices);
    runSlices(slices, [&](std::size_t slice) {
        for (auto entry = bound(slice), end = bound(slice + 1); entry != end; ++entry) {
            const auto& [id, value] = *entry;
            visit(id, value, kept[slice]);
        }
    });
    std::vector<Kept> all;
    for (auto& part : kept)
        all.insert(all.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
    return all;
}

} // namespace Trovella
