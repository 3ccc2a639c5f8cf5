#pragma once

// The albums sidebar outline: the album tree over AlbumsOutlineModel, kept in step with the
// session both ways. Its selection follows what the window shows (an album, a folder's tiles, All
// Albums; none for the library or an album in a collapsed folder) and a click shows the row's
// album or folder; a folder's expansion follows its stored collapse flag and the disclosure
// control toggles it. A second click on the name of the only selected row, Return, or "Rename…"
// renames the row in place; Escape cancels. The context menu offers renaming, Edit Query…, Move
// to Folder, Remove from Folder and deleting. Rows can be dragged to reorder and nest; items,
// files and album tiles can be dropped on it (the model decides).
//
// Thread affinity: GUI thread only. Owned by its parent widget; the session outlives it.

#include "app/model/SidebarEntryID.h"

#include <QTreeView>

#include <cstdint>
#include <functional>
#include <vector>

class QMenu;

namespace Trovella {

class AlbumsOutlineModel;
class CatalogueSession;

class AlbumsOutlineView : public QTreeView {
    Q_OBJECT

public:
    static constexpr int rowHeight = 26;
    // The font of a row's count, which the Library row above the outline shares.
    static QFont countFont(QFont base);

    explicit AlbumsOutlineView(CatalogueSession& session, QWidget* parent = nullptr);
    ~AlbumsOutlineView() override;

    AlbumsOutlineModel* outlineModel() const { return m_model; }
    // A row's name is being edited.
    bool isRenaming() const { return state() == QAbstractItemView::EditingState; }
    // Starts renaming the row of the item; false when it cannot be renamed.
    bool beginRename(const OutlineItem& item);
    // The context menu's items for the row of the item (empty for All Albums).
    QMenu* makeContextMenu(const OutlineItem& item);
    // The rectangle of the row's name text, as a click must hit it to rename.
    QRect nameRect(const QModelIndex& index) const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;

private:
    void synced(bool structural);
    void syncExpansion();
    void syncSelection();
    void userExpanded(const QModelIndex& index, bool expanded);

    CatalogueSession& m_session;
    AlbumsOutlineModel* m_model = nullptr;
    bool m_syncing = false;
    bool m_dragDidStart = false;
    // The press: the row it hit and whether that row was the only selected one.
    QPersistentModelIndex m_pressIndex;
    bool m_pressWasOnlySelected = false;
    bool m_pressIsPlain = false;
};

} // namespace Trovella
