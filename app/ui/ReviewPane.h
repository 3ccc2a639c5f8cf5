#pragma once

// What the duplicates and similar-images reviews share: a header above a divider, then either the
// empty state or a scrolling list of group cards, each a grid of copy cells (as many columns of
// 230 to 310 points as fit); the thumbnails of the copies; and the keys: the arrows walk the
// copies (ReviewNavigation), Return opens the preview on the focused copy, Esc leaves the review.
// The list makes its cards as they come near the view (a review may hold thousands of groups, and
// each card is many widgets): from the top down to a screenful below the visible part, more as the
// list scrolls, and up to a copy the keys walk to.
//
// Thread affinity: GUI thread only. Owned by the main pane; the session outlives it.

#include "app/session/ItemRow.h"
#include "app/session/ScanReviews.h"

#include <QWidget>

#include <functional>
#include <map>
#include <vector>

class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace Trovella {

class CatalogueSession;
class ReviewCopyCell;
class ThumbnailLoader;

// A titled box holding the copy cells of one group.
class ReviewGroupCard : public QWidget {
public:
    static constexpr int minimumColumn = 230;
    static constexpr int spacing = 12;

    ReviewGroupCard(const QString& title, const QString& subtitle, const QString& subtitleHelp,
        std::vector<ReviewCopyCell*> cells, QWidget* parent);
    const std::vector<ReviewCopyCell*>& cells() const { return m_cells; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* subtitleLabel() const { return m_subtitle; }
    // How many columns of at least minimumColumn fit into width.
    static int columnsFor(int width);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layOut();

    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    QWidget* m_grid = nullptr;
    std::vector<ReviewCopyCell*> m_cells;
    int m_columns = 0;
};

// Not a Q_OBJECT: moc cannot read the value types this header holds.
class ReviewPane : public QWidget {
public:
    ReviewPane(CatalogueSession& session, ScanKind kind, QWidget* parent = nullptr);
    ~ReviewPane() override;

    QWidget* emptyState() const { return m_empty; }
    QScrollArea* groupList() const { return m_scroll; }
    bool showsEmptyState() const;
    // Every cell made so far, in list order.
    std::vector<ReviewCopyCell*> cells() const;
    // Entries of the list made so far, and in all.
    std::size_t madeEntries() const { return m_made; }
    std::size_t entryCount() const { return m_entries.size(); }
    ReviewCopyCell* cell(ItemID id) const;
    // Handles the review's keys as the group list does when it has the focus; true when handled.
    bool handleKey(int key);
    // Return: the preview on the copy, in the first group holding it.
    void openPreviewOn(ItemID id);
    // Done and Esc.
    void leave();

protected:
    CatalogueSession& session() const { return m_session; }
    // The header's place and the empty state's texts.
    QVBoxLayout* headerLayout() const { return m_header; }
    void setEmptyTexts(const QString& symbol, const QString& title, const QString& detail);
    // The cells of a group's members as the library holds them now, in order; members gone from it
    // are left out, and the first one shown is marked oldest. Read when the card is made, not when
    // the list is set: a review may hold far more members than the view ever shows.
    std::vector<ReviewCopyCell*> makeCells(std::int64_t groupID, const std::vector<ItemID>& itemIDs);
    // One widget of the list, made when it comes near the view: the ids of the copies it shows and
    // what makes it (its cells through makeCells).
    struct ListEntry {
        std::vector<ItemID> itemIDs;
        std::function<QWidget*()> make;
    };
    // Replaces the list's content in order; an empty list shows the empty state.
    void setListContent(std::vector<ListEntry> entries, bool empty);
    // The groups the keys walk, in order: every group of the review unless a subclass hides some.
    virtual std::vector<std::vector<ItemID>> navigationGroups() const;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void goTo(ItemID id);
    // Makes the entries after the last one made until the list reaches a screenful below the view.
    void fillView();
    void makeEntries(std::size_t count);
    void selectionChanged();
    void requestThumbnails();

    CatalogueSession& m_session;
    ScanKind m_kind;
    QVBoxLayout* m_header = nullptr;
    QStackedWidget* m_stack = nullptr;
    QWidget* m_empty = nullptr;
    QLabel* m_emptySymbol = nullptr;
    QLabel* m_emptyTitle = nullptr;
    QLabel* m_emptyDetail = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_content = nullptr;
    QVBoxLayout* m_column = nullptr;
    std::vector<ListEntry> m_entries;
    std::size_t m_made = 0;
    ThumbnailLoader* m_loader = nullptr;
    std::map<ItemID, ReviewCopyCell*> m_cells;
    std::vector<ReviewCopyCell*> m_cellOrder;
    std::vector<ReviewCopyCell*> m_madeCells; // for the next content
};

} // namespace Trovella
