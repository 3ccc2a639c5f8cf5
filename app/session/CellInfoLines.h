#pragma once

// The information lines under the thumbnail cells: the fields the user chose (an application-wide
// preference, kept in "cellInfoFields") and each item's lines for them, cached by item id together
// with the ids that have no line at all. An item's lines are made the first time a view asks for
// them, so a display rebuild or a paint costs O(cells asked for), never a pass over the catalogue;
// they stay cached, also for items no longer displayed, until the item changes, the annotations or
// terms are replaced, the chosen fields change, or the cache grows past maxCachedItems.
//
// Thread affinity: GUI thread only. Owner: the catalogue session. It reads the shared state's
// library, annotations and terms, and follows its item changes and the display list's rebuilds by
// itself.

#include "ItemRow.h"

#include "Branwick/CellInfoField.h"

#include <QObject>
#include <QStringList>

class QSettings;

#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace Trovella {

class DisplayList;
class ItemLibrary;
class SessionState;
struct ItemChange;

// What the grid reserves room for: the number of chosen fields when the lines were last refreshed.
struct CellInfoModel {
    int fieldCount = 0;
    bool operator==(const CellInfoModel&) const = default;
};

class CellInfoLines : public QObject {
    Q_OBJECT

public:
    // More cached items than this empty the caches: lines are cheap to make again for what is shown.
    static constexpr std::size_t maxCachedItems = 200000;

    // preferences: none in sessions made without them (the fields are then not remembered).
    CellInfoLines(const SessionState& state, const DisplayList& display, QSettings* preferences, QObject* parent);

    // The chosen fields in line order; read from the preferences when the session is made.
    const std::vector<Branwick::CellInfoField>& cellInfoFields() const { return m_fields; }
    // A list equal to the current one (same fields in the same order) changes nothing; another one
    // is announced, written to the preferences and refreshes the lines. "Show None" sets the empty list.
    void setCellInfoFields(std::vector<Branwick::CellInfoField> fields);
    // Removes a chosen field at its place, or appends one that is not chosen.
    void toggleCellInfoField(Branwick::CellInfoField field);

    const CellInfoModel& cellInfo() const { return m_model; }
    // The item's lines in the order of the chosen fields, leaving out fields that give nothing;
    // made and cached on the first request. Empty for an item the library does not hold.
    QStringList lines(ItemID id);

    // Brings the caches in line with the chosen fields (emptied when the fields differ from those
    // they were made for) and the model's field count; announces a change only when one of them
    // changed. Runs after every display rebuild.
    void refreshCellInfo();
    // Drops the lines of these items, so they are made again when next asked for.
    void invalidateCellInfo(const std::vector<ItemID>& ids);
    // Drops every item's lines.
    void invalidateCellInfo();

    // The caches as they stand, and the field list they were made for.
    const std::unordered_map<ItemID, QStringList>& cellInfoLineCache() const { return m_lineCache; }
    const std::unordered_set<ItemID>& cellInfoEmptyIDs() const { return m_emptyIDs; }
    const std::vector<Branwick::CellInfoField>& cellInfoCachedFields() const { return m_cachedFields; }

Q_SIGNALS:
    // The field count changed or cached lines were dropped: views show the lines again.
    void cellInfoChanged();

private:
    QStringList makeLines(Row row) const;
    void itemsChanged();
    // Drops the lines of the cached items that the change removed, inserted or updated.
    void invalidateCellInfoOf(const ItemChange& change);
    void annotationsReplaced();
    bool clearCaches();

    const SessionState& m_state;
    QSettings* m_preferences;
    std::vector<Branwick::CellInfoField> m_fields;
    CellInfoModel m_model;
    std::unordered_map<ItemID, QStringList> m_lineCache;
    std::unordered_set<ItemID> m_emptyIDs;
    std::vector<Branwick::CellInfoField> m_cachedFields;
    // The library the caches were made from, and its change count then: a reorder leaves both alone.
    const ItemLibrary* m_library = nullptr;
    std::uint64_t m_libraryChanges = 0;
};

} // namespace Trovella
