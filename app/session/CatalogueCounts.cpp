#include "CatalogueCounts.h"

#include "BackgroundTask.h"
#include "ItemLibrary.h"
#include "ParallelMapWork.h"
#include "SessionState.h"

#include "Branwick/PlaceGeocoder.h"

#include <QCollator>
#include <QHash>
#include <QObject>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <functional>

namespace Trovella {

// What every count is made of, kept so that a row can be taken out as easily as put in.
struct CatalogueCounts::Totals {
    std::vector<int> perTagList; // by the library's tag list index; 0: no tags
    std::array<int, 16> labels {}; // by label bit
    std::map<int, int> ratings; // ratings above 0
    std::map<std::int64_t, int> byRoot;
    std::int64_t bytes = 0;
    int items = 0;
    int images = 0;
    int hidden = 0;
    int missing = 0;
    int geotagged = 0;
};

namespace {

void addTo(std::map<int, int>& counts, int key, int sign)
{
    auto found = counts.try_emplace(key, 0).first;
    found->second += sign;
    if (found->second == 0)
        counts.erase(found);
}

void addTo(std::map<std::int64_t, int>& counts, std::int64_t key, int sign)
{
    auto found = counts.try_emplace(key, 0).first;
    found->second += sign;
    if (found->second == 0)
        counts.erase(found);
}

// Adds sign times each row's values to totals (a CatalogueCounts::Totals).
template <class Totals> void countInto(Totals& totals, const ItemLibrary& library, std::span<const Row> rows, int sign)
{
    const auto& flags = library.flags();
    const auto& sizes = library.fileSizes();
    const auto& kinds = library.kinds();
    const auto& masks = library.labelMasks();
    const auto& ratings = library.ratings();
    const auto& lists = library.tagListIndexes();
    const auto& roots = library.rootIDs();
    const std::uint8_t image = Branwick::rawValue(Branwick::MediaKind::image);
    // The maps are touched once per run of rows of one source and once per rating value, not once
    // per row: a removal passes half a million rows here on the main thread.
    std::int64_t runRoot = 0;
    int runCount = 0;
    std::array<int, 8> smallRatings {};
    for (Row row : rows) {
        const std::uint32_t flag = flags[row];
        totals.items += sign;
        if (kinds[row] == image)
            totals.images += sign;
        if (flag & ItemFlag::hidden)
            totals.hidden += sign;
        if (flag & ItemFlag::missing)
            totals.missing += sign;
        if (flag & ItemFlag::hasLatitude)
            totals.geotagged += sign;
        if ((flag & ItemFlag::hasFileSize) && sizes[row] > 0)
            totals.bytes += sign * sizes[row];
        if (const std::uint16_t mask = masks[row]) {
            for (int label = 1; label < 16; ++label)
                totals.labels[std::size_t(label)] += sign * ((mask >> label) & 1);
        }
        if (const int rating = ratings[row]; rating > 0 && rating < int(smallRatings.size()))
            ++smallRatings[std::size_t(rating)];
        else if (rating > 0)
            addTo(totals.ratings, rating, sign);
        if (lists[row] >= totals.perTagList.size())
            totals.perTagList.resize(std::max<std::size_t>(lists[row] + 1, library.tagListCount()), 0);
        totals.perTagList[lists[row]] += sign;
        if (runCount > 0 && roots[row] != runRoot) {
            addTo(totals.byRoot, runRoot, sign * runCount);
            runCount = 0;
        }
        runRoot = roots[row];
        ++runCount;
    }
    if (runCount > 0)
        addTo(totals.byRoot, runRoot, sign * runCount);
    for (std::size_t rating = 1; rating < smallRatings.size(); ++rating) {
        if (smallRatings[rating] > 0)
            addTo(totals.ratings, int(rating), sign * smallRatings[rating]);
    }
}

// The same for many rows in ascending order, on this thread: what the library keeps value bits for
// (kinds, hidden, labels, ratings) is counted 64 rows at a time against the rows' own bits, and only
// the columns without bits are read row by row. Helper threads, on a loaded machine, would hold
// the window for as long as the scheduler keeps one of them waiting. Given the rows' bits (marked,
// the rows and no others), the pass takes them rather than setting its own.
template <class Totals>
void countAscendingInto(
    Totals& totals, const ItemLibrary& library, std::span<const Row> rows, int sign, const RowBits* marked)
{
    const auto& flags = library.flags();
    const auto& sizes = library.fileSizes();
    const auto& lists = library.tagListIndexes();
    const auto& roots = library.rootIDs();
    if (totals.perTagList.size() < library.tagListCount())
        totals.perTagList.resize(library.tagListCount(), 0);
    std::vector<std::uint64_t> made;
    if (!marked)
        made.assign((std::size_t(rows.back()) + 64) / 64, 0);
    std::size_t word = rows.front() / 64;
    std::uint64_t mask = 0;
    int missing = 0;
    int geotagged = 0;
    std::int64_t bytes = 0;
    std::int64_t runRoot = roots[rows.front()];
    int runCount = 0;
    // Tag lists come in runs too (most items have none): one count kept in a register per run,
    // where an add to the same entry for each row would wait for the add before it.
    std::uint32_t runList = lists[rows.front()];
    int listCount = 0;
    const auto addList = [&totals, sign](std::uint32_t list, int count) {
        if (list >= totals.perTagList.size())
            totals.perTagList.resize(std::size_t(list) + 1, 0);
        totals.perTagList[list] += sign * count;
    };
    for (Row row : rows) {
        if (!marked) {
            if (row / 64 != word) {
                made[word] = mask;
                word = row / 64;
                mask = 0;
            }
            mask |= std::uint64_t(1) << (row % 64);
        }
        const std::uint32_t flag = flags[row];
        missing += (flag & ItemFlag::missing) != 0;
        geotagged += (flag & ItemFlag::hasLatitude) != 0;
        if (flag & ItemFlag::hasFileSize)
            bytes += std::max<std::int64_t>(sizes[row], 0);
        if (const std::uint32_t list = lists[row]; list != runList) {
            addList(runList, listCount);
            runList = list;
            listCount = 0;
        }
        ++listCount;
        if (roots[row] != runRoot) {
            addTo(totals.byRoot, runRoot, sign * runCount);
            runRoot = roots[row];
            runCount = 0;
        }
        ++runCount;
    }
    if (!marked)
        made[word] = mask;
    addList(runList, listCount);
    addTo(totals.byRoot, runRoot, sign * runCount);
    totals.items += sign * int(rows.size());
    totals.missing += sign * missing;
    totals.geotagged += sign * geotagged;
    totals.bytes += sign * bytes;

    const std::uint64_t* chosenWords = marked ? marked->words().data() : made.data();
    const std::size_t chosenSize = marked ? marked->words().size() : made.size();
    const auto countIn = [chosenWords, chosenSize](const RowBits& bits) {
        const std::vector<std::uint64_t>& words = bits.words();
        return int(countSharedRowBits(words.data(), chosenWords, std::min(words.size(), chosenSize)));
    };
    totals.images += sign * countIn(library.kindBits(std::uint8_t(Branwick::rawValue(Branwick::MediaKind::image))));
    totals.hidden += sign * countIn(library.hiddenBits());
    for (int label = 1; label < 16; ++label)
        totals.labels[std::size_t(label)] += sign * countIn(library.labelBits(label));
    for (int rating = 1; rating <= ItemLibrary::maxIndexedRating; ++rating) {
        if (const int count = countIn(library.ratingBits(rating)))
            addTo(totals.ratings, rating, sign * count);
    }
    // Ratings past the indexed ones are rare: their rows are read one by one.
    const std::vector<std::uint64_t>& others = library.otherRatingBits().words();
    const auto& ratings = library.ratings();
    for (std::size_t i = 0; i < std::min(others.size(), chosenSize); ++i) {
        for (std::uint64_t bits = others[i] & chosenWords[i]; bits != 0; bits &= bits - 1) {
            const int rating = ratings[i * 64 + std::size_t(std::countr_zero(bits))];
            if (rating > 0)
                addTo(totals.ratings, rating, sign);
        }
    }
}

} // namespace

CatalogueCounts::CatalogueCounts(const SessionState& state, std::function<void()> placeCellsCounted)
    : m_state(state)
    , m_placeCellsCounted(std::move(placeCellsCounted))
{
    // Threads made when a large removal first counts would hold the window while they start.
    prepareSliceHelpers();
}

CatalogueCounts::~CatalogueCounts() = default;

void CatalogueCounts::count(const ItemLibrary& library, std::span<const Row> rows, int sign, const RowBits* marked)
{
    const std::size_t slices = parallelSlices(rows.size());
    if (slices <= 1) {
        countInto(*m_totals, library, rows, sign);
        return;
    }
    // A removal's rows come ascending; a row given twice would count twice where the bits count it
    // once.
    if (std::adjacent_find(rows.begin(), rows.end(), std::greater_equal<Row>()) == rows.end()) {
        countAscendingInto(*m_totals, library, rows, sign, marked);
        return;
    }
    // A removal of half a million rows is counted out on the window's thread: split, it waits for a
    // fraction of the pass. Each slice counts into totals of its own, added up after.
    std::vector<Totals> parts(slices);
    runSlices(slices, [&](std::size_t slice) {
        const std::size_t first = rows.size() * slice / slices;
        const std::size_t end = rows.size() * (slice + 1) / slices;
        countInto(parts[slice], library, rows.subspan(first, end - first), 1);
    });
    Totals& totals = *m_totals;
    for (const Totals& part : parts) {
        if (totals.perTagList.size() < part.perTagList.size())
            totals.perTagList.resize(part.perTagList.size(), 0);
        for (std::size_t list = 0; list < part.perTagList.size(); ++list)
            totals.perTagList[list] += sign * part.perTagList[list];
        for (std::size_t label = 0; label < totals.labels.size(); ++label)
            totals.labels[label] += sign * part.labels[label];
        for (const auto& [rating, count] : part.ratings)
            addTo(totals.ratings, rating, sign * count);
        for (const auto& [root, count] : part.byRoot)
            addTo(totals.byRoot, root, sign * count);
        totals.bytes += sign * part.bytes;
        totals.items += sign * part.items;
        totals.images += sign * part.images;
        totals.hidden += sign * part.hidden;
        totals.missing += sign * part.missing;
        totals.geotagged += sign * part.geotagged;
    }
}

CatalogueCounts::Totals& CatalogueCounts::totals()
{
    if (!m_totals) {
        m_totals = std::make_unique<Totals>();
        const ItemLibrary& library = m_state.library();
        m_totals->perTagList.assign(library.tagListCount(), 0);
        // Library order: the columns are read front to back, which the sort order would not do.
        std::vector<Row> live;
        live.reserve(4096);
        for (Row row = 0; row < library.rowCount(); ++row) {
            if (library.isLive(row))
                live.push_back(row);
            if (live.size() == live.capacity()) {
                count(library, live, 1);
                live.clear();
            }
        }
        count(library, live, 1);
    }
    return *m_totals;
}

CatalogueCounts::CellBits CatalogueCounts::cellBits(double latitude, double longitude)
{
    const auto rounded = [](double value) { return std::bit_cast<std::uint64_t>(std::round(value * 1000) / 1000); };
    return { rounded(latitude), rounded(longitude) };
}

const std::unordered_set<CatalogueCounts::CellBits, CatalogueCounts::CellHash>& CatalogueCounts::resolvedCells()
{
    if (!m_resolvedCells) {
        m_resolvedCells.emplace();
        for (const auto& [cell, name] : m_state.placeCells()) {
            if (const auto coordinate = Branwick::PlaceGeocoder::coordinate(cell);
                coordinate && Branwick::PlaceGeocoder::cellKey(coordinate->first, coordinate->second) == cell)
                m_resolvedCells->insert(cellBits(coordinate->first, coordinate->second));
        }
    }
    return *m_resolvedCells;
}

void CatalogueCounts::countPlaceCells(const ItemLibrary& library, std::span<const Row> rows, int sign)
{
    constexpr std::uint32_t located = ItemFlag::hasLatitude | ItemFlag::hasLongitude;
    for (Row row : rows) {
        if ((library.flags()[row] & located) != located)
            continue;
        const CellBits cell = cellBits(library.latitudes()[row], library.longitudes()[row]);
        if (m_placeCells)
            addPlaceCell(cell, sign);
        else if (m_placeDeltas)
            (*m_placeDeltas)[cell] += sign;
    }
}

void CatalogueCounts::countPlaceCells(CellCounts& cells, std::span<const std::uint32_t> flags,
    std::span<const double> latitudes, std::span<const double> longitudes)
{
    constexpr std::uint32_t located = ItemFlag::live | ItemFlag::hasLatitude | ItemFlag::hasLongitude;
    for (std::size_t row = 0; row < flags.size(); ++row) {
        if ((flags[row] & located) == located)
            ++cells[cellBits(latitudes[row], longitudes[row])];
    }
}

void CatalogueCounts::forgetPlaceCells()
{
    m_placeCells.reset();
    m_placeDeltas.reset();
    ++m_placeCountGeneration;
    m_wantedPlaceCells.reset();
}

void CatalogueCounts::addPlaceCell(const CellBits& cell, int sign)
{
    const auto [found, added] = m_placeCells->try_emplace(cell, 0);
    found->second += sign;
    const bool erased = found->second == 0;
    if (erased)
        m_placeCells->erase(found);
    // A cell that comes or goes changes the wanted count only while it has no name.
    if (m_wantedPlaceCells && added != erased && !resolvedCells().contains(cell))
        *m_wantedPlaceCells += added ? 1 : std::size_t(-1);
}

void CatalogueCounts::rowsWillChange(std::span<const Row> rows, const RowBits* marked)
{
    if (rows.empty())
        return;
    const ItemLibrary& library = m_state.library();
    if (m_totals)
        count(library, rows, -1, marked && marked->size() == library.rowCount() ? marked : nullptr);
    if (rows.size() >= largeChange) {
        // A hash update per row would hold the window longer than a count in the background.
        forgetPlaceCells();
    } else if (m_placeCells || m_placeDeltas) {
        countPlaceCells(library, rows, -1);
    }
    m_tagCounts.reset();
}

void CatalogueCounts::rowsDidChange(std::span<const Row> rows)
{
    if (rows.empty())
        return;
    const ItemLibrary& library = m_state.library();
    if (m_totals)
        count(library, rows, 1);
    if (rows.size() >= largeChange)
        forgetPlaceCells();
    else if (m_placeCells || m_placeDeltas)
        countPlaceCells(library, rows, 1);
    m_tagCounts.reset();
}

void CatalogueCounts::itemsDidChange(ItemChangeKind kind, bool rowsAnnounced)
{
    if (kind == ItemChangeKind::permuted || rowsAnnounced)
        return;
    m_totals.reset();
    forgetPlaceCells();
    m_tagCounts.reset();
}

const std::vector<TagCount>& CatalogueCounts::tagCounts()
{
    if (!m_tagCounts) {
        const ItemLibrary& library = m_state.library();
        // Items share tag lists: the lists are counted, then each list's count spreads over its tags.
        const std::vector<int>& perList = totals().perTagList;
        QHash<Branwick::FinderTag, int> counts;
        for (std::size_t index = 1; index < perList.size(); ++index) {
            if (perList[index] == 0)
                continue;
            for (const Branwick::FinderTag& tag : library.tagList(std::uint32_t(index)))
                counts[tag] += perList[index];
        }
        std::vector<TagCount> result;
        result.reserve(std::size_t(counts.size()));
        for (auto it = counts.begin(); it != counts.end(); ++it)
            result.push_back(TagCount { it.key(), it.value() });
        QCollator collator;
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        std::stable_sort(result.begin(), result.end(),
            [&](const TagCount& a, const TagCount& b) { return collator.compare(a.tag.name, b.tag.name) < 0; });
        m_tagCounts = std::move(result);
    }
    return *m_tagCounts;
}

std::vector<LabelCount> CatalogueCounts::labelCounts()
{
    const std::array<int, 16>& counts = totals().labels;
    const std::vector<LabelDefinition>& definitions = m_state.labelDefinitions();
    std::vector<LabelCount> rows;
    for (int label = 1; label <= 9; ++label) {
        const std::size_t index = std::size_t(label - 1);
        const LabelDefinition definition
            = index < definitions.size() ? definitions[index] : LabelDefinition::defaults()[index];
        rows.push_back(LabelCount { label, definition, counts[std::size_t(label)] });
    }
    return rows;
}

const std::map<int, int>& CatalogueCounts::ratingCounts()
{
    return totals().ratings;
}

int CatalogueCounts::hiddenCount()
{
    return totals().hidden;
}

std::int64_t CatalogueCounts::totalBytes()
{
    return totals().bytes;
}

bool CatalogueCounts::allImages()
{
    const Totals& counted = totals();
    return counted.items > 0 && counted.images == counted.items;
}

bool CatalogueCounts::anyGeotagged()
{
    return totals().geotagged > 0;
}

int CatalogueCounts::missingCount()
{
    return totals().missing;
}

int CatalogueCounts::itemCountOfRoots(const std::set<std::int64_t>& rootIDs)
{
    const std::map<std::int64_t, int>& byRoot = totals().byRoot;
    int count = 0;
    for (std::int64_t root : rootIDs) {
        if (const auto found = byRoot.find(root); found != byRoot.end())
            count += found->second;
    }
    return count;
}

const std::map<std::int64_t, int>& CatalogueCounts::itemCountsByRoot()
{
    return totals().byRoot;
}

const std::set<std::int64_t>& CatalogueCounts::looseRootIDs()
{
    if (!m_looseRootIDs) {
        std::set<std::int64_t> ids;
        const auto& flags = m_state.library().flags();
        const auto& roots = m_state.library().rootIDs();
        for (Row row : m_state.itemRows()) {
            if (flags[row] & ItemFlag::looseFile)
                ids.insert(roots[row]);
        }
        m_looseRootIDs = std::move(ids);
    }
    return *m_looseRootIDs;
}

void CatalogueCounts::looseRootsDidChange(ItemChangeKind kind, const ItemChange* change)
{
    if (kind == ItemChangeKind::permuted)
        return;
    // A merge only adds loose files (one that replaced a loose file dropped the set before it); a
    // removal may have taken a source's only one, which only a recount can tell.
    if (!change || !change->removed.empty()) {
        m_looseRootIDs.reset();
        return;
    }
    if (!m_looseRootIDs)
        return;
    const auto& roots = m_state.library().rootIDs();
    const auto& flags = m_state.library().flags();
    for (const std::vector<Row>* rows : { &change->inserted, &change->updated }) {
        for (Row row : *rows) {
            if (flags[row] & ItemFlag::looseFile)
                m_looseRootIDs->insert(roots[row]);
        }
    }
}

std::unordered_map<CatalogueCounts::CellBits, int, CatalogueCounts::CellHash>& CatalogueCounts::placeCells()
{
    if (!m_placeCells) {
        // A count under way in the background is not waited for: it is dropped when it lands.
        forgetPlaceCells();
        m_placeCells.emplace();
        const ItemLibrary& library = m_state.library();
        countPlaceCells(*m_placeCells, library.flags(), library.latitudes(), library.longitudes());
    }
    return *m_placeCells;
}

std::vector<QString> CatalogueCounts::wantedPlaceCells()
{
    const auto& resolved = m_state.placeCells();
    std::vector<QString> wanted;
    for (const auto& [bits, count] : placeCells()) {
        const QString cell
            = Branwick::PlaceGeocoder::cellKey(std::bit_cast<double>(bits.first), std::bit_cast<double>(bits.second));
        if (!resolved.contains(cell))
            wanted.push_back(cell);
    }
    // Keys are ASCII: text order is the order of their bytes.
    std::sort(wanted.begin(), wanted.end());
    m_wantedPlaceCells = wanted.size();
    return wanted;
}

std::optional<std::size_t> CatalogueCounts::wantedPlaceCellCountIfCounted()
{
    if (m_placeCells)
        return wantedPlaceCellCount();
    if (m_placeDeltas)
        return std::nullopt;
    // The three columns are copied here (a few milliseconds at a million items) and counted on the
    // pool; changes meanwhile are kept as deltas by cell and added when the count lands.
    const ItemLibrary& library = m_state.library();
    // Copies of the library's own column type take huge pages: plain vectors of this size would
    // fault a page per 4 KiB on this thread.
    struct Columns {
        Column<std::uint32_t> flags;
        Column<double> latitudes;
        Column<double> longitudes;
    };
    auto columns = std::make_shared<Columns>(Columns { library.flags(), library.latitudes(), library.longitudes() });
    m_placeDeltas.emplace();
    if (!m_countContext)
        m_countContext = std::make_unique<QObject>();
    runDetached<std::shared_ptr<CellCounts>>(
        m_countContext.get(),
        [columns] {
            auto cells = std::make_shared<CellCounts>();
            countPlaceCells(*cells, columns->flags, columns->latitudes, columns->longitudes);
            return cells;
        },
        [this, generation = m_placeCountGeneration](std::future<std::shared_ptr<CellCounts>> counted) {
            std::shared_ptr<CellCounts> cells;
            try {
                cells = counted.get();
            } catch (...) {
                // Counted on this thread when next asked.
            }
            if (generation != m_placeCountGeneration || m_placeCells || !m_placeDeltas)
                return;
            if (cells) {
                for (const auto& [cell, delta] : *m_placeDeltas) {
                    const auto found = cells->try_emplace(cell, 0).first;
                    found->second += delta;
                    if (found->second == 0)
                        cells->erase(found);
                }
                m_placeCells = std::move(*cells);
                m_wantedPlaceCells.reset();
            }
            m_placeDeltas.reset();
            ++m_placeCountGeneration;
            if (m_placeCellsCounted)
                m_placeCellsCounted();
        });
    return std::nullopt;
}

std::size_t CatalogueCounts::wantedPlaceCellCount()
{
    const auto& cells = placeCells();
    if (!m_wantedPlaceCells) {
        // The named cells are few beside the located items: the wanted ones are the rest.
        std::size_t named = 0;
        for (const CellBits& cell : resolvedCells())
            named += cells.contains(cell) ? 1 : 0;
        m_wantedPlaceCells = cells.size() - named;
    }
    return *m_wantedPlaceCells;
}

} // namespace Trovella
