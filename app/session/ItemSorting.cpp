#include "ItemSorting.h"

#include <algorithm>
#include <numeric>

namespace Trovella {

Branwick::SortKeys sortKeys(const MediaItem& item)
{
    Branwick::SortKeys keys;
    keys.name = item.name;
    keys.kind = Branwick::rawValue(item.kind);
    keys.size = item.fileSize.value_or(-1);
    if (item.captureDate)
        keys.captureDate = item.captureDate->secondsSince1970;
    if (item.modifiedAt)
        keys.modifiedDate = item.modifiedAt->secondsSince1970;
    keys.duration = item.duration.value_or(-1);
    keys.label = item.labels.empty() ? 0 : *item.labels.begin();
    keys.rating = item.rating;
    keys.path = item.relativePath.isEmpty() ? item.rootPath : item.rootPath + QLatin1Char('/') + item.relativePath;
    return keys;
}

std::vector<MediaItem> sortItems(std::vector<MediaItem> items, const std::vector<Branwick::SortComparator>& order)
{
    // Keys are computed once per item, not once per comparison.
    std::vector<Branwick::SortKeys> keys;
    keys.reserve(items.size());
    for (const MediaItem& item : items)
        keys.push_back(sortKeys(item));
    std::vector<size_t> index(items.size());
    std::iota(index.begin(), index.end(), 0);
    std::sort(index.begin(), index.end(), [&](size_t a, size_t b) {
        for (const auto& comparator : order) {
            const int result = Branwick::compare(comparator, keys[a], keys[b]);
            if (result != 0)
                return result < 0;
        }
        return items[a].id < items[b].id;
    });
    std::vector<MediaItem> sorted;
    sorted.reserve(items.size());
    for (size_t i : index)
        sorted.push_back(std::move(items[i]));
    return sorted;
}

std::vector<MediaItem> mergeSortedItems(
    std::vector<MediaItem> sorted, std::vector<MediaItem> added, const std::vector<Branwick::SortComparator>& order)
{
    added = sortItems(std::move(added), order);
    std::vector<Branwick::SortKeys> addedKeys;
    addedKeys.reserve(added.size());
    for (const MediaItem& item : added)
        addedKeys.push_back(sortKeys(item));
    auto before = [&](const Branwick::SortKeys& a, std::int64_t aID, const Branwick::SortKeys& b, std::int64_t bID) {
        for (const auto& comparator : order) {
            const int result = Branwick::compare(comparator, a, b);
            if (result != 0)
                return result < 0;
        }
        return aID < bID;
    };
    std::vector<MediaItem> merged;
    merged.reserve(sorted.size() + added.size());
    std::size_t next = 0;
    for (MediaItem& item : sorted) {
        const Branwick::SortKeys keys = sortKeys(item);
        while (next < added.size() && before(addedKeys[next], added[next].id, keys, item.id))
            merged.push_back(std::move(added[next++]));
        merged.push_back(std::move(item));
    }
    while (next < added.size())
        merged.push_back(std::move(added[next++]));
    return merged;
}

} // namespace Trovella
