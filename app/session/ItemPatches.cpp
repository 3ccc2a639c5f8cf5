#include "app/session/ItemPatches.h"

#include "app/session/CatalogueSession.h"
#include "app/session/ItemLibrary.h"

#include <functional>

namespace Trovella {

namespace {

// Applies edit to a copy of each known item of ids; edit answers false to leave an item alone.
// The copies that differ from their item replace it in one merge.
std::vector<ItemID> patch(
    CatalogueSession& session, const ItemIDSet& ids, const std::function<bool(ItemID, MediaItem&)>& edit)
{
    std::vector<MediaItem> changed;
    std::vector<ItemID> changedIDs;
    const ItemLibrary& library = session.library();
    for (ItemID id : ids) {
        std::optional<MediaItem> item = library.item(id);
        if (!item)
            continue;
        MediaItem edited = *item;
        if (!edit(id, edited) || edited == *item)
            continue;
        changedIDs.push_back(id);
        changed.push_back(std::move(edited));
    }
    if (!changed.empty())
        session.mergeImportedItems(std::move(changed));
    return changedIDs;
}

template <typename Value, typename Assign>
std::vector<ItemID> patchFromMap(
    CatalogueSession& session, const ItemIDSet& ids, const std::map<ItemID, Value>& values, Assign assign)
{
    return patch(session, ids, [&](ItemID id, MediaItem& item) {
        const auto found = values.find(id);
        if (found == values.end())
            return false;
        assign(item, found->second);
        return true;
    });
}

} // namespace

std::vector<ItemID> patchHidden(CatalogueSession& session, const ItemIDSet& ids, bool hidden)
{
    return patch(session, ids, [&](ItemID, MediaItem& item) {
        item.isHidden = hidden;
        return true;
    });
}

std::vector<ItemID> patchRotations(
    CatalogueSession& session, const ItemIDSet& ids, const std::map<ItemID, int>& rotations)
{
    return patchFromMap(session, ids, rotations, [](MediaItem& item, int rotation) { item.rotation = rotation; });
}

std::vector<ItemID> patchLabels(
    CatalogueSession& session, const ItemIDSet& ids, const std::map<ItemID, std::set<int>>& labels)
{
    return patchFromMap(session, ids, labels, [](MediaItem& item, const std::set<int>& value) { item.labels = value; });
}

std::vector<ItemID> patchRatings(CatalogueSession& session, const ItemIDSet& ids, const std::map<ItemID, int>& ratings)
{
    return patchFromMap(session, ids, ratings, [](MediaItem& item, int rating) { item.rating = rating; });
}

std::vector<ItemID> patchMissingFlags(CatalogueSession& session, const ItemIDSet& ids, const ItemIDSet& missing)
{
    return patch(session, ids, [&](ItemID id, MediaItem& item) {
        item.isMissing = missing.contains(id);
        return true;
    });
}

} // namespace Trovella
