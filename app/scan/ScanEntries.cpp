/*
 * Picks the items a scan still has to work on, and joins items that have hashes into duplicate
 * groups. The two builders walk the items in order, drop those whose stored hashes already
 * suffice, and then resolve the path and look for the file, so the disk is consulted just for
 * items that need work. The grouping reads stored hashes alone and links items that share one,
 * using a union-find over their positions in the vector.
 */
#include "ScanEntries.h"

#include "Branwick/ContentType.h"

#include <QFileInfo>

#include <algorithm>
#include <limits>
#include <set>
#include <unordered_map>

namespace Trovella::ScanEntries {

namespace {

// The division tests for overflow before multiplying, since signed overflow is undefined: at a
// height of 4000, a width above 2305843009213693 gives the maximum, while 6000 by 4000 gives
// 24000000. A zero side gives 0; a missing or negative one gives none.
std::optional<std::int64_t> pixelCount(const MediaItem& item)
{
    if (!item.pixelWidth || !item.pixelHeight || *item.pixelWidth < 0 || *item.pixelHeight < 0)
        return std::nullopt;
    // A product that does not fit counts as the largest weight there is: it runs alone.
    if (*item.pixelHeight != 0 && *item.pixelWidth > std::numeric_limits<std::int64_t>::max() / *item.pixelHeight)
        return std::numeric_limits<std::int64_t>::max();
    return *item.pixelWidth * *item.pixelHeight;
}

} // namespace

bool isRAW(const MediaItem& item)
{
    if (item.kind != Branwick::MediaKind::image || !item.contentTypeIdentifier)
        return false;
    const std::optional<Branwick::ContentType> type
        = Branwick::ContentType::fromIdentifier(*item.contentTypeIdentifier);
    return type && type->conformsTo(Branwick::ContentType::Conformance::rawImage);
}

Work<DuplicateHasher::Entry> makeDuplicateEntries(const std::vector<MediaItem>& items, const Resolve& resolve)
{
    Work<DuplicateHasher::Entry> work;
    for (const MediaItem& item : items) {
        // A RAW image is finished once it has a content hash, while another image needs a pixel
        // hash as well. An image of unknown type is not RAW here, so it stays wanted until it has
        // both.
        const bool needed = item.kind == Branwick::MediaKind::image
            ? !item.contentHash || (!isRAW(item) && !item.pixelHash)
            : !item.contentHash;
        if (!needed)
            continue;
        const std::optional<QString> path = resolve(item);
        if (!path || !QFileInfo::exists(*path)) {
            // An image that has a content hash and lacks just its pixel hash is skipped without
            // being counted.
            if (!item.contentHash && !item.pixelHash)
                ++work.excluded;
            continue;
        }
        work.entries.push_back({ item.id, *path, item.kind, item.contentTypeIdentifier, pixelCount(item) });
    }
    return work;
}

Work<SimilarityScanner::Entry> makeSimilarityEntries(const std::vector<MediaItem>& items,
    const std::map<std::int64_t, QString>& storedPrintHashes, const Resolve& resolve)
{
    Work<SimilarityScanner::Entry> work;
    for (const MediaItem& item : items) {
        if (item.kind != Branwick::MediaKind::image)
            continue;
        const auto stored = storedPrintHashes.find(item.id);
        // A print is out of date when it was made from another content hash than the item's: "a"
        // stored against "b" now means making it again.
        const bool needed
            = !item.contentHash || stored == storedPrintHashes.end() || stored->second != *item.contentHash;
        if (!needed)
            continue;
        const std::optional<QString> path = resolve(item);
        if (!path || !QFileInfo::exists(*path)) {
            // An unreachable item with an outdated print was checked before, so it is left out of
            // the count.
            if (stored == storedPrintHashes.end())
                ++work.excluded;
            continue;
        }
        work.entries.push_back({ item.id, *path, isRAW(item), item.contentHash });
    }
    return work;
}

std::vector<DuplicateGroup> groupDuplicates(const std::vector<MediaItem>& items)
{
    std::vector<std::size_t> parent(items.size());
    for (std::size_t i = 0; i < parent.size(); ++i)
        parent[i] = i;
    // Finds the root, then points the nodes passed on the way straight at it. With 3→2→1→0,
    // find(3) makes 3 and 2 point at 0, as 1 already did.
    const auto find = [&parent](std::size_t i) {
        std::size_t root = i;
        while (parent[root] != root)
            root = parent[root];
        while (parent[i] != root)
            i = std::exchange(parent[i], root);
        return root;
    };
    std::unordered_map<QString, std::size_t> byContent, byPixels;
    for (std::size_t i = 0; i < items.size(); ++i) {
        for (auto [hash, seen] :
            { std::pair { &items[i].contentHash, &byContent }, std::pair { &items[i].pixelHash, &byPixels } }) {
            if (!*hash)
                continue;
            // The map keeps the first item seen with a hash and later ones link to it. If A and B
            // share a content hash, and B and C a pixel hash, all three form one group.
            const auto [found, inserted] = seen->try_emplace(**hash, i);
            if (!inserted) {
                const std::size_t a = find(i), b = find(found->second);
                if (a != b)
                    parent[a] = b;
            }
        }
    }
    std::map<std::size_t, std::vector<std::size_t>> components;
    for (std::size_t i = 0; i < items.size(); ++i)
        components[find(i)].push_back(i);
    std::vector<DuplicateGroup> groups;
    for (auto& [root, members] : components) {
        if (members.size() < 2)
            continue;
        std::set<std::optional<QString>> contentHashes;
        for (std::size_t i : members)
            contentHashes.insert(items[i].contentHash);
        DuplicateGroup group;
        // Members that all lack a content hash also give a set of one element, so the element
        // itself must be present too.
        group.tier = contentHashes.size() == 1 && *contentHashes.begin() ? DuplicateGroup::Tier::identicalFiles
                                                                         : DuplicateGroup::Tier::identicalImages;
        std::sort(members.begin(), members.end(), [&items](std::size_t x, std::size_t y) {
            const auto& cx = items[x].createdAt;
            const auto& cy = items[y].createdAt;
            if (cx.has_value() != cy.has_value())
                return cx.has_value();
            if (cx && *cx != *cy)
                return *cx < *cy;
            return items[x].id < items[y].id;
        });
        for (std::size_t i : members)
            group.itemIDs.push_back(items[i].id);
        group.id = *std::min_element(group.itemIDs.begin(), group.itemIDs.end());
        groups.push_back(std::move(group));
    }
    std::sort(groups.begin(), groups.end(), [](const DuplicateGroup& x, const DuplicateGroup& y) {
        if (x.itemIDs.size() != y.itemIDs.size())
            return x.itemIDs.size() > y.itemIDs.size();
        return x.id < y.id;
    });
    return groups;
}

} // namespace Trovella::ScanEntries
