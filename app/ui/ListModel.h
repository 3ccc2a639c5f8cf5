#pragma once

// The session's display list as a table of twelve columns for the list view. The model holds no
// rows of its own: a cell reads its item's packed columns from the library when the view asks for
// it, which a uniform-height table does only for the rows on screen. Thumbnails come from a
// loader the list feeds with its visible rows. A change of the display list resets the model
// (O(1)), or marks it stale while its view is not shown; the view keeps the session's selection
// and sort.
//
// Thread affinity: GUI thread only. Owner: the list view; the session outlives it.

#include "app/session/ItemRow.h"

#include "Branwick/SortComparator.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QHash>
#include <QPixmap>

#include <array>
#include <optional>
#include <vector>

namespace Trovella {

class CatalogueSession;
class ItemLibrary;
class ThumbnailLoader;
struct LabelDefinition;

enum class ListColumn {
    thumbnail,
    name,
    kind,
    tags,
    label,
    rating,
    dimensions,
    duration,
    size,
    captured,
    modified,
    path
};
inline constexpr int listColumnCount = 12;

struct ListColumnSpec {
    ListColumn column;
    const char* title;
    int idealWidth;
    int minimumWidth; // 0: no limit
    bool numeric;
};
const std::array<ListColumnSpec, listColumnCount>& listColumns();
// The key a header click on the column sorts by; none for the thumbnail column.
std::optional<Branwick::SortKey> sortKeyOfColumn(ListColumn column);
std::optional<ListColumn> columnOfSortKey(Branwick::SortKey key);

// The text of a plain cell ("—" when the value is unknown); empty for the thumbnail column.
QString listCellText(
    const ItemLibrary& library, Row row, ListColumn column, const std::vector<LabelDefinition>& definitions);
// A date cell's text at its widest in this locale (two-digit day, hour, minute and second), to size
// the date columns by.
QString widestListDateText();
// "1 star", "4 stars"; empty for no rating.
QString ratingToolTip(int rating);

class ListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    ListModel(CatalogueSession& session, ThumbnailLoader& thumbnails, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The item shown in the row, or none outside the display list.
    std::optional<ItemID> idAt(int row) const;
    // The row of the item, or -1 when it is not displayed.
    int rowOf(ItemID id) const;

    // Whether the view shows the model. A reset has the view's row header make a section for each
    // row, some milliseconds at a million rows: behind another tab a change of the display only
    // marks the model stale, and shown again it resets once.
    void setViewShown(bool shown);

private:
    void displayChanged();
    void thumbnailArrived(ItemID id);
    QPixmap dots(const std::vector<QColor>& colors) const;

    CatalogueSession& m_session;
    ThumbnailLoader& m_thumbnails;
    int m_rowCount = 0;
    bool m_viewShown = true;
    bool m_resetPending = false;
    mutable QHash<QString, QPixmap> m_dotCache; // by the dots' colours
};

} // namespace Trovella
