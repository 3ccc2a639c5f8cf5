/*
 * Starts a tally at zero for every known source, adds the library's live rows to the tallies, then
 * builds one row per source and sorts them.
 */
#include "SourceRows.h"

#include "ItemLibrary.h"

#include <QList>

#include <algorithm>

namespace Trovella {

std::vector<SourceRowFacts> sourceRowFacts(const ItemLibrary& library, const std::map<std::int64_t, ImportRoot>& roots,
    const std::set<std::int64_t>& looseRootIDs)
{
    struct Sums {
        std::int64_t count = 0;
        std::int64_t bytes = 0;
    };
    std::map<std::int64_t, Sums> sums;
    for (const auto& [id, root] : roots)
        sums.emplace(id, Sums {});
    const auto& rootIDs = library.rootIDs();
    const auto& sizes = library.fileSizes();
    // Sources are few: the last one found is tried first, as items of a source lie together.
    auto last = sums.end();
    for (Row row = 0; row < library.rowCount(); ++row) {
        if (!library.isLive(row))
            continue;
        // After a row of an unknown source last is end() again, so it must be tested before it is
        // read.
        if (last == sums.end() || last->first != rootIDs[row]) {
            last = sums.find(rootIDs[row]);
            if (last == sums.end())
                continue;
        }
        ++last->second.count;
        // A negative size adds 0, so it cannot lower the total.
        last->second.bytes += std::max<std::int64_t>(sizes[row], 0);
    }
    std::vector<SourceRowFacts> rows;
    rows.reserve(roots.size());
    for (const auto& [id, root] : roots) {
        const Sums& sum = sums[id];
        rows.push_back({ root, sum.count, sum.bytes, sum.count == 0 || looseRootIDs.contains(id) });
    }
    // Comparing QStrings directly would go by UTF-16 units and put U+1F600 (first unit D83D)
    // before U+FF21; as UCS-4 it comes after.
    std::stable_sort(rows.begin(), rows.end(),
        [](const SourceRowFacts& a, const SourceRowFacts& b) { return a.root.path.toUcs4() < b.root.path.toUcs4(); });
    return rows;
}

} // namespace Trovella
