#include "CatalogueCounts.h"

#include "CatalogueSession.h"
#include "ImportJobs.h"
#include "ItemLibrary.h"

#include "Branwick/PlaceGeocoder.h"

#include <QCollator>
#include <QHash>

#include <algorithm>

namespace Trovella {

CatalogueCounts::CatalogueCounts(const CatalogueSession& session)
    : m_session(session)
{
}

void CatalogueCounts::itemsDidChange(ItemChangeKind kind)
{
    if (kind == ItemChangeKind::permuted)
        return;
    m_tagCounts.reset();
    m_labelCounts.reset();
    m_ratingCounts.reset();
    m_hiddenCount.reset();
    m_totalBytes.reset();
    m_allImages.reset();
    m_anyGeotagged.reset();
    m_missingCount.reset();
    m_offlineCount.reset();
    m_placeCells.reset();
}

const std::vector<TagCount>& CatalogueCounts::tagCounts()
{
    if (!m_tagCounts) {
        const ItemLibrary& library = m_session.library();
        // Items share tag lists: count the lists, then spread each list's count over its tags.
        std::vector<int> perList(library.tagListCount(), 0);
        const auto& lists = library.tagListIndexes();
        for (Row row : m_session.itemRows())
            ++perList[lists[row]];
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
    if (!m_labelCounts) {
        std::array<int, 10> counts {};
        const auto& masks = m_session.library().labelMasks();
        for (Row row : m_session.itemRows()) {
            const std::uint16_t mask = masks[row];
            if (mask == 0)
                continue;
            for (int label = 1; label <= 9; ++label)
                counts[std::size_t(label)] += (mask >> label) & 1;
        }
        m_labelCounts = counts;
    }
    const std::vector<LabelDefinition>& definitions = m_session.labelDefinitions();
    std::vector<LabelCount> rows;
    for (int label = 1; label <= 9; ++label) {
        const std::size_t index = std::size_t(label - 1);
        const LabelDefinition definition
            = index < definitions.size() ? definitions[index] : LabelDefinition::defaults()[index];
        rows.push_back(LabelCount { label, definition, (*m_labelCounts)[std::size_t(label)] });
    }
    return rows;
}

const std::map<int, int>& CatalogueCounts::ratingCounts()
{
    if (!m_ratingCounts) {
        std::map<int, int> counts;
        const auto& ratings = m_session.library().ratings();
        for (Row row : m_session.itemRows()) {
            if (ratings[row] > 0)
                ++counts[ratings[row]];
        }
        m_ratingCounts = std::move(counts);
    }
    return *m_ratingCounts;
}

int CatalogueCounts::hiddenCount()
{
    if (!m_hiddenCount) {
        const auto& flags = m_session.library().flags();
        const auto& rows = m_session.itemRows();
        m_hiddenCount = int(
            std::count_if(rows.begin(), rows.end(), [&](Row row) { return (flags[row] & ItemFlag::hidden) != 0; }));
    }
    return *m_hiddenCount;
}

std::int64_t CatalogueCounts::totalBytes()
{
    if (!m_totalBytes) {
        const ItemLibrary& library = m_session.library();
        const auto& flags = library.flags();
        const auto& sizes = library.fileSizes();
        std::int64_t total = 0;
        for (Row row : m_session.itemRows()) {
            if ((flags[row] & ItemFlag::hasFileSize) && sizes[row] > 0)
                total += sizes[row];
        }
        m_totalBytes = total;
    }
    return *m_totalBytes;
}

bool CatalogueCounts::allImages()
{
    if (!m_allImages) {
        const auto& kinds = m_session.library().kinds();
        const auto& rows = m_session.itemRows();
        m_allImages = !rows.empty() && std::all_of(rows.begin(), rows.end(), [&](Row row) {
            return kinds[row] == Branwick::rawValue(Branwick::MediaKind::image);
        });
    }
    return *m_allImages;
}

bool CatalogueCounts::anyGeotagged()
{
    if (!m_anyGeotagged) {
        const auto& flags = m_session.library().flags();
        const auto& rows = m_session.itemRows();
        m_anyGeotagged
            = std::any_of(rows.begin(), rows.end(), [&](Row row) { return (flags[row] & ItemFlag::hasLatitude) != 0; });
    }
    return *m_anyGeotagged;
}

int CatalogueCounts::missingCount()
{
    if (!m_missingCount) {
        const auto& flags = m_session.library().flags();
        const auto& rows = m_session.itemRows();
        m_missingCount = int(
            std::count_if(rows.begin(), rows.end(), [&](Row row) { return (flags[row] & ItemFlag::missing) != 0; }));
    }
    return *m_missingCount;
}

int CatalogueCounts::offlineCount()
{
    if (!m_offlineCount) {
        const std::set<std::int64_t>& offline = m_session.importJobs().offlineRootIDs();
        if (offline.empty()) {
            m_offlineCount = 0;
        } else {
            const auto& roots = m_session.library().rootIDs();
            const auto& rows = m_session.itemRows();
            m_offlineCount
                = int(std::count_if(rows.begin(), rows.end(), [&](Row row) { return offline.contains(roots[row]); }));
        }
    }
    return *m_offlineCount;
}

std::vector<QString> CatalogueCounts::wantedPlaceCells()
{
    if (!m_placeCells) {
        const ItemLibrary& library = m_session.library();
        constexpr std::uint32_t located = ItemFlag::hasLatitude | ItemFlag::hasLongitude;
        std::set<QString> cells;
        for (Row row : m_session.itemRows()) {
            if ((library.flags()[row] & located) == located)
                cells.insert(Branwick::PlaceGeocoder::cellKey(library.latitudes()[row], library.longitudes()[row]));
        }
        m_placeCells = std::move(cells);
    }
    const auto& resolved = m_session.placeCells();
    std::vector<QString> wanted;
    for (const QString& cell : *m_placeCells) {
        if (!resolved.contains(cell))
            wanted.push_back(cell);
    }
    // Keys are ASCII: the set's order is plain text order.
    return wanted;
}

} // namespace Trovella
