#pragma once

// Facts about every item of the catalogue that menus, the search suggestions and the status bar
// show: how many items carry each Finder tag, label and rating, how many are hidden, missing or on
// each source, their total size, whether all are images and whether any has coordinates. They are
// counted on first read in one pass over the library's columns, then kept: a merge takes the
// replaced rows' old values out before it and puts the new ones in after it, so an import batch
// costs O(batch), not a recount. A reload counts again on the next read.
//
// Thread affinity: GUI thread only. Owner: the catalogue session; it reads the shared state's items,
// label definitions and place names.

#include "ItemChangeKind.h"
#include "ItemRow.h"

#include "app/model/LabelDefinition.h"

#include "Branwick/FinderTag.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class QObject;

namespace Trovella {

class ItemLibrary;
class RowBits;
class SessionState;
struct ItemChange;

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
    // placeCellsCounted: a count of the place cells made in the background has landed.
    explicit CatalogueCounts(const SessionState& state, std::function<void()> placeCellsCounted = {});
    ~CatalogueCounts();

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
    // Items of these sources.
    int itemCountOfRoots(const std::set<std::int64_t>& rootIDs);
    // The number of items of each source that has any.
    const std::map<std::int64_t, int>& itemCountsByRoot();
    // The sources that have an item with an empty relative path (a single file added as a source).
    const std::set<std::int64_t>& looseRootIDs();
    // The place cells of the items with coordinates that have no resolved name yet, in text order.
    std::vector<QString> wantedPlaceCells();
    // How many there are, kept as items change: the organize panel reads it on every rebuild.
    std::size_t wantedPlaceCellCount();
    // The same without the first count on this thread: none until a count made in the background
    // lands (a walk over every item, too long for a rebuild), then kept as above.
    std::optional<std::size_t> wantedPlaceCellCountIfCounted();
    // Names were resolved, or the resolved set was replaced: the wanted count is counted afresh.
    void placeNamesChanged()
    {
        m_resolvedCells.reset();
        m_wantedPlaceCells.reset();
    }

    // The library is about to replace the records of these live rows: their values leave the counts.
    // Requires: rowsDidChange with the same rows follows once the library holds the new records,
    // unless the library removes them. marked, when given, holds the same rows as bits, ascending
    // rows and no others, for the counts to take rather than make.
    void rowsWillChange(std::span<const Row> rows, const RowBits* marked = nullptr);
    // Live rows whose records are new (inserted, or replaced after rowsWillChange) join the counts.
    void rowsDidChange(std::span<const Row> rows);
    // The items were assigned: a reordering or a merge announced through the two calls above keeps
    // the counts; anything else has them counted afresh on the next read.
    void itemsDidChange(ItemChangeKind kind, bool rowsAnnounced);
    // The sources with loose files follow the rows a change names (none: recounted on next read).
    void looseRootsDidChange(ItemChangeKind kind, const ItemChange* change);
    // A loose file's record is about to be replaced: the sources with loose files are recounted.
    void forgetLooseRoots() { m_looseRootIDs.reset(); }

private:
    struct Totals;
    Totals& totals();
    void count(const ItemLibrary& library, std::span<const Row> rows, int sign, const RowBits* marked = nullptr);
    void countPlaceCells(const ItemLibrary& library, std::span<const Row> rows, int sign);

    const SessionState& m_state;
    std::unique_ptr<Totals> m_totals;
    std::optional<std::set<std::int64_t>> m_looseRootIDs;
    // Place cells by how many items with coordinates lie in each, kept apart from the totals because
    // only the geocoder and its line in the organize panel ask. A cell is named by the bits of its
    // rounded coordinates, which tell cells apart as their text keys do (a negative zero included)
    // at a fraction of the cost of making the text.
    using CellBits = std::pair<std::uint64_t, std::uint64_t>;
    struct CellHash {
        std::size_t operator()(const CellBits& cell) const
        {
            return std::hash<std::uint64_t>()(cell.first * 0x9E3779B97F4A7C15ull ^ cell.second);
        }
    };
    static CellBits cellBits(double latitude, double longitude);
    const std::unordered_set<CellBits, CellHash>& resolvedCells();
    std::unordered_map<CellBits, int, CellHash>& placeCells();
    using CellCounts = std::unordered_map<CellBits, int, CellHash>;
    static void countPlaceCells(CellCounts& cells, std::span<const std::uint32_t> flags,
        std::span<const double> latitudes, std::span<const double> longitudes);
    void addPlaceCell(const CellBits& cell, int sign);
    // Dropped, to be counted again in the background when next asked for.
    void forgetPlaceCells();
    static constexpr std::size_t largeChange = 50'000;
    std::optional<CellCounts> m_placeCells;
    // The count under way in the background, and what changed since it copied the columns.
    std::function<void()> m_placeCellsCounted;
    std::unique_ptr<QObject> m_countContext;
    std::uint64_t m_placeCountGeneration = 0;
    std::optional<CellCounts> m_placeDeltas;
    std::optional<std::unordered_set<CellBits, CellHash>> m_resolvedCells; // the session's named cells
    std::optional<std::size_t> m_wantedPlaceCells; // of m_placeCells, when both are known
    std::optional<std::vector<TagCount>> m_tagCounts; // made from the totals' per-list counts
};

} // namespace Trovella
