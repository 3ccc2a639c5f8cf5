#pragma once

// The album tree as the sidebar's outline shows it: a first row "All Albums", then the top
// level's folders and albums in sidebar order, folders holding their children. Each row carries
// its name, symbol and badge (an album's count, a folder's albums anywhere below it, all albums
// for the first row).
//
// The model follows the session: when the tree's shape changes (an entry created, deleted or
// moved) it resets; when only names, counts or symbols change it announces those rows, so the
// view keeps its expansion, selection and scroll position. While a row is renamed in place the
// model holds still and catches up when the rename ends.
//
// It is also the outline's drag source and drop target: a dragged row carries
// "kind:id:window identity" under the sidebar-entry type; drops of the window's own grid items
// (onto a manual album), of files (imported), of album tiles (onto a folder) and of rows
// (reordering and nesting) are checked and performed through the session.
//
// Thread affinity: GUI thread only. Owned by its view; the session outlives it.

#include "app/model/SidebarEntryID.h"

#include <QAbstractItemModel>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace Trovella {

class CatalogueSession;

class AlbumsOutlineModel : public QAbstractItemModel {
    Q_OBJECT

public:
    enum Role {
        BadgeRole = Qt::UserRole + 1, // the badge text; empty for 0
        SymbolRole, // the symbol name
        KindRole, // OutlineItem::Kind as int
        IDRole,
    };
    // What a drag onto the outline carries, in the order drops are classified.
    enum class DropKind { none, ownItems, files, albumTiles, sidebarRow };

    explicit AlbumsOutlineModel(CatalogueSession& session, QObject* parent = nullptr);
    ~AlbumsOutlineModel() override;

    OutlineItem item(const QModelIndex& index) const;
    QModelIndex indexOf(const OutlineItem& item) const;
    // Reads the session again: a reset when the shape changed, else the changed rows. Nothing while held.
    void sync();
    // The albums' counts changed and nothing else: their badges change in place.
    void updateCounts(const std::vector<std::int64_t>& albumIDs);
    // Holds the model still (a rename in progress); releasing syncs.
    void setHeld(bool held);
    bool isHeld() const { return m_held; }

    // "album:12:UUID" for a row; the identity in upper-case hexadecimal groups.
    static QString sidebarEntryText(const SidebarEntryID& entry, const QUuid& source);
    // The dragged row, when the data carries one from this window.
    std::optional<SidebarEntryID> readSidebarEntry(const QMimeData* data) const;
    DropKind classify(const QMimeData* data) const;
    // The operation a drop onto parent before row (-1: onto parent itself) would get.
    Qt::DropAction validateDrop(const QMimeData* data, const QModelIndex& parent, int row) const;
    // Performs the drop; false when it is refused.
    bool acceptDrop(const QMimeData* data, const QModelIndex& parent, int row);

    // --- QAbstractItemModel ---
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDropActions() const override;
    Qt::DropActions supportedDragActions() const override;
    bool canDropMimeData(
        const QMimeData* data, Qt::DropAction action, int row, int column, const QModelIndex& parent) const override;
    bool dropMimeData(
        const QMimeData* data, Qt::DropAction action, int row, int column, const QModelIndex& parent) override;

Q_SIGNALS:
    // The model read the session; structural: it was reset.
    void synced(bool structural);

private:
    struct Node {
        OutlineItem item;
        int parent = -1; // node index; -1 at the root
        int row = 0;
        std::vector<int> children;
        QString name;
        QString symbol;
        int badge = 0;
        bool operator==(const Node&) const = default;
    };
    std::vector<Node> buildNodes() const;
    // The root's rows and the node of each item, after m_nodes changed.
    void indexNodes();
    const Node* node(const QModelIndex& index) const;
    // The drop target's item (none: the root) and the entry's current parent.
    std::optional<OutlineItem> targetOf(const QModelIndex& parent) const;

    CatalogueSession& m_session;
    std::vector<Node> m_nodes; // in pre-order
    std::vector<int> m_roots; // node indexes of the root's rows
    std::map<std::pair<int, std::int64_t>, int> m_nodeOf; // (kind, id) → node index
    bool m_held = false;
    bool m_locked = false;
    // The badges follow a change of counts already: the announcement of the albums that comes
    // with it needs no fresh read of the tree.
    bool m_countsCurrent = false;
};

} // namespace Trovella
