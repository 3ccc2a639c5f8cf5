#include "DisplayList.h"

#include "ItemLibrary.h"

#include <algorithm>
#include <unordered_map>

namespace Trovella {

DisplayList::DisplayList(QObject* parent)
    : QObject(parent)
{
}

void DisplayList::assign(std::vector<Row> rows, bool itemsReplaced)
{
    if (!itemsReplaced && rows == m_rows)
        return;
    m_rows = std::move(rows);
    ++m_generation;
    Q_EMIT changed();
}

std::vector<Row> orderedByIDs(const ItemLibrary& library, std::vector<Row> rows, const std::vector<std::int64_t>& order)
{
    if (order.empty())
        return rows;
    std::unordered_map<Row, std::size_t> place;
    place.reserve(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        const Row row = library.rowOf(order[i]);
        if (row != noRow)
            place.emplace(row, i); // keeps the first place of a repeated id
    }
    std::stable_partition(rows.begin(), rows.end(), [&](Row row) { return place.contains(row); });
    const auto placed = std::find_if(rows.begin(), rows.end(), [&](Row row) { return !place.contains(row); });
    std::sort(rows.begin(), placed, [&](Row a, Row b) { return place.at(a) < place.at(b); });
    return rows;
}

} // namespace Trovella
