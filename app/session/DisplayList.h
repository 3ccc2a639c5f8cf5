#pragma once

// The rows of the item library that the window shows, in display order, with a generation that
// grows with every change. Views and parts that read positions hold rows or ids, never items.
// The filters and scopes that decide which rows it holds build on this part.
//
// Thread affinity: GUI thread only. Owner: the catalogue session.

#include "ItemRow.h"

#include <QObject>

#include <cstdint>
#include <vector>

namespace Trovella {

class ItemLibrary;

class DisplayList : public QObject {
    Q_OBJECT

public:
    explicit DisplayList(QObject* parent = nullptr);

    const std::vector<Row>& rows() const { return m_rows; }
    std::size_t size() const { return m_rows.size(); }
    bool empty() const { return m_rows.empty(); }
    std::uint64_t generation() const { return m_generation; }

    // Takes the rows; announces changed() when they differ from the current ones, or always when
    // the rows now name other items (the library was replaced by one with other contents).
    void assign(std::vector<Row> rows, bool itemsReplaced);

Q_SIGNALS:
    void changed();

private:
    std::vector<Row> m_rows;
    std::uint64_t m_generation = 0;
};

// The rows ordered by a list of ids: rows whose id is in order come first, in the order's sequence
// (a repeated id counts at its first place); the others follow in their previous relative order.
std::vector<Row> orderedByIDs(
    const ItemLibrary& library, std::vector<Row> rows, const std::vector<std::int64_t>& order);

} // namespace Trovella
