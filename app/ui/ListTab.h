#pragma once

// The list browser: the display list as a table with twelve columns that can be sorted from their
// headers, hidden and shown from the header's menu, moved and resized; the layout is kept in the
// preferences under "listColumnCustomization". The table's selection is the session's: what the
// user selects goes to the session (which then derives the focus), and what changes elsewhere is
// shown, by a hidden list when it is shown again. Header clicks ask for a new sort order through sortRequested(); the sort indicator only
// follows the session's order, so a change made elsewhere is never sent back as a new request.
// Rows have one height and cells are computed only for the rows on screen. A row dragged out
// carries the files of the rows that travel with it (the selection when the row is in it); a press
// on a selected row selects only once the button comes up without a drag. With items but nothing
// displayed it shows NoResultsView.
//
// Thread affinity: GUI thread only. Owned by its parent widget; the session and the preferences
// outlive it.

#include "app/session/CatalogueSession.h"

#include <QTableView>
#include <QTimer>

#include <optional>
#include <utility>

class QSettings;

namespace Trovella {

class ListModel;
class NoResultsView;
class ThumbnailLoader;

class ListTab : public QTableView {
    Q_OBJECT
public:
    static constexpr const char* columnsKey = "listColumnCustomization";
    static constexpr int rowHeight = 26;

    ListTab(CatalogueSession& session, QSettings* preferences, QWidget* parent = nullptr);
    ~ListTab() override;

    ListModel& listModel() const { return *m_model; }
    ThumbnailLoader& thumbnailLoader() const { return *m_loader; }
    // The order a click on the header section would ask for, or none for a column without a sort.
    std::optional<SortOrder> orderForHeaderClick(int logicalColumn) const;
    // The targets of a context menu on the row: the selection when it holds the row's item, else
    // that item alone; empty below the rows.
    ItemSelection contextMenuTargets(int row) const;
    // The context menu's entries for the targets, as the menu would show them.
    QMenu* makeContextMenu(ItemSelection targets);
    // Shows the header's column menu (hide and show columns).
    QMenu* makeColumnMenu();
    NoResultsView* noResultsView() const { return m_noResults; }

Q_SIGNALS:
    // The user clicked a sortable header: the order the list asks for.
    void sortRequested(const Trovella::SortOrder& order);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setUpColumns();
    void restoreColumns();
    void saveColumns();
    void headerClicked(int logicalColumn);
    void syncSortIndicator();
    void syncSelectionFromSession();
    void tableSelectionChanged();
    void scrollToFocus();
    void requestVisibleThumbnails();
    void updatePlaceholder();
    void startDragOut(ItemID row);

    CatalogueSession& m_session;
    QSettings* m_preferences;
    ThumbnailLoader* m_loader = nullptr;
    // Rows whose thumbnails are read beyond the visible ones, in the direction of the last scroll.
    static constexpr int rowsReadAhead = 3;
    int m_lastScrollValue = 0;
    bool m_scrollingUp = false;
    ListModel* m_model = nullptr;
    QTimer m_saveColumns;
    bool m_syncingSelection = false;
    bool m_selectionStale = false; // the session's selection changed while the list was hidden
    std::optional<ItemSelection> m_pendingMenuTargets;
    // The left press being followed, that may become a drag out; and a drag that ended it.
    std::optional<std::pair<QPoint, ItemID>> m_press;
    bool m_dragged = false;
    NoResultsView* m_noResults = nullptr;
};

} // namespace Trovella
