#pragma once

// Facts about every item of the catalogue that menus, the search suggestions and the status bar
// show: how many items carry each Finder tag, label and rating, how many are hidden, whether all
// are images and whether any has coordinates. Each is computed on first read in one pass over the
// library's columns and kept until the items change in anything but their order.
//
// Thread affinity: GUI thread only. Owner: the catalogue session, whose items it reads.

#include "DisplayList.h"

#include "app/model/LabelDefinition.h"

#include "Branwick/FinderTag.h"

#include <map>
#include <optional>
#include <set>
#include <vector>

namespace Trovella {

class CatalogueSession;

struct TagCount {
    Branwick::FinderTag tag;
    int count = 0;
    bool operator==(const TagCount&) const = default;
};

struct LabelCount {
    int label = 0; // 1 … 9
    LabelDefinition definition;
    int count = 0;
    bool operator==(const LabelCount&) const = default;
};

class CatalogueCounts {
public:
    explicit CatalogueCounts(const CatalogueSession& session);

    // Every tag (name and colour together) with its count, by name in the localized
    // case-insensitive order.
    const std::vector<TagCount>& tagCounts();
    // Nine rows, labels 1 to 9, with the catalogue's definitions; 0 where no item carries one.
    std::vector<LabelCount> labelCounts();
    // Ratings above 0 that some item has, with their counts.
    const std::map<int, int>& ratingCounts();
    int hiddenCount();
    // The file sizes of every item added up; sizes that are unknown or below zero count nothing.
    std::int64_t totalBytes();
    // False for an empty catalogue.
    bool allImages();
    bool anyGeotagged();
    // Items whose file was found missing.
    int missingCount();
    // Items of the sources whose volume is offline; 0 while none is.
    int offlineCount();
    // The place cells of the items with coordinates that have no resolved name yet, in text order.
    std::vector<QString> wantedPlaceCells();

    // Drops every count unless the items were only reordered.
    void itemsDidChange(ItemChangeKind kind);
    // The set of offline sources changed.
    void offlineRootsDidChange() { m_offlineCount.reset(); }

private:
    const CatalogueSession& m_session;
    std::optional<std::vector<TagCount>> m_tagCounts;
    std::optional<std::array<int, 10>> m_labelCounts;
    std::optional<std::map<int, int>> m_ratingCounts;
    std::optional<int> m_hiddenCount;
    std::optional<std::int64_t> m_totalBytes;
    std::optional<bool> m_allImages;
    std::optional<bool> m_anyGeotagged;
    std::optional<int> m_missingCount;
    std::optional<int> m_offlineCount;
    std::optional<std::set<QString>> m_placeCells; // of every item with coordinates
};

} // namespace Trovella
