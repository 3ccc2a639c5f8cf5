/*
 * Shows the groups of one review as a scrolling column of cards built on demand. A new list
 * arrives through setListContent, which stores a maker for each entry; fillView calls makeEntries
 * until the content reaches a page below the view, and the cells the makers build pass through
 * m_madeCells into m_cellOrder and m_cells. Scrolling, resizing and showing call fillView again.
 * Selection, lock and thumbnail signals update the cells made so far. Keys go from the list widget
 * to handleKey, which asks ReviewNavigation for a target and lets goTo build cards up to it.
 */
#include "ReviewPane.h"

#include "ReviewCopyCell.h"
#include "ReviewNavigation.h"
#include "SymbolIcons.h"

#include "app/session/CatalogueSession.h"
#include "app/session/ItemLibrary.h"
#include "app/session/ThumbnailLoader.h"
#include "app/session/ThumbnailMaintenance.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace Trovella {

namespace {

constexpr int pictureSize = 340;

// The group list: takes the focus without a ring and hands the review's keys to the pane before
// scrolling with them.
class GroupList : public QScrollArea {
public:
    GroupList(std::function<bool(int)> keys, QWidget* parent)
        : QScrollArea(parent)
        , m_keys(std::move(keys))
    {
        setFocusPolicy(Qt::StrongFocus);
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setAttribute(Qt::WA_MacShowFocusRect, false);
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        // Arrow keys can arrive with KeypadModifier set, as they do on macOS, so that modifier
        // counts as none.
        if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
            // A key the handler takes ends here, so the scroll area does not scroll with it as
            // well.
            if (m_keys(event->key()))
                return;
        }
        QScrollArea::keyPressEvent(event);
    }

private:
    std::function<bool(int)> m_keys;
};

} // namespace

// --- Group card ---

ReviewGroupCard::ReviewGroupCard(const QString& title, const QString& subtitle, const QString& subtitleHelp,
    std::vector<ReviewCopyCell*> cells, QWidget* parent)
    : QWidget(parent)
    , m_cells(std::move(cells))
{
    auto* box = new QFrame(this);
    box->setFrameShape(QFrame::StyledPanel);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    m_title = new QLabel(title, this);
    QFont titleFont = m_title->font();
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    m_subtitle = new QLabel(subtitle, this);
    m_subtitle->setForegroundRole(QPalette::PlaceholderText);
    m_subtitle->setToolTip(subtitleHelp);
    QFont caption = m_subtitle->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    m_subtitle->setFont(caption);
    header->addWidget(m_title, 0, Qt::AlignBaseline);
    header->addWidget(m_subtitle, 0, Qt::AlignBaseline);
    header->addStretch();
    outer->addLayout(header);
    outer->addWidget(box);
    auto* inner = new QVBoxLayout(box);
    inner->setContentsMargins(6, 6, 6, 6);
    m_grid = new QWidget(box);
    auto* grid = new QGridLayout(m_grid);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(spacing);
    grid->setVerticalSpacing(spacing);
    inner->addWidget(m_grid);
    for (ReviewCopyCell* cell : m_cells) {
        // The grid widget becomes the cells' parent and deletes them with the card. In a single
        // column 470 wide the cap keeps the cell at 310.
        cell->setParent(m_grid);
        cell->setMaximumWidth(310);
    }
    layOut();
}

int ReviewGroupCard::columnsFor(int width)
{
    // n columns need n * 230 + (n - 1) * 12 points, so adding one spacing to the width leaves a
    // plain division by 242. A width of 956 gives 968 / 242 = 4 columns, 955 gives 3, and anything
    // below 472 gives 1.
    return std::max(1, (width + spacing) / (minimumColumn + spacing));
}

void ReviewGroupCard::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layOut();
}

void ReviewGroupCard::layOut()
{
    // The card's width less 14 points, 12 of them the inner margins left and right.
    const int columns = columnsFor(std::max(width() - 14, minimumColumn));
    // m_columns starts at 0 and columnsFor gives at least 1, so the constructor's call places the
    // cells. Later resizes that keep the count leave the grid alone.
    if (columns == m_columns)
        return;
    m_columns = columns;
    auto* grid = static_cast<QGridLayout*>(m_grid->layout());
    for (ReviewCopyCell* cell : m_cells)
        grid->removeWidget(cell);
    // Fills row by row: with 3 columns the cell at index 4 lands in row 1, column 1.
    for (std::size_t i = 0; i < m_cells.size(); ++i)
        grid->addWidget(m_cells[i], int(i) / columns, int(i) % columns, Qt::AlignTop);
    for (int column = 0; column < columns; ++column)
        grid->setColumnStretch(column, 1);
}

// --- Pane ---

ReviewPane::ReviewPane(CatalogueSession& session, ScanKind kind, QWidget* parent)
    : QWidget(parent)
    , m_session(session)
    , m_kind(kind)
    , m_loader(new ThumbnailLoader(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_header = new QVBoxLayout;
    m_header->setContentsMargins(16, 10, 16, 10);
    layout->addLayout(m_header);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);

    m_stack = new QStackedWidget(this);
    m_empty = new QWidget(m_stack);
    auto* empty = new QVBoxLayout(m_empty);
    empty->setSpacing(10);
    empty->addStretch();
    m_emptySymbol = new QLabel(m_empty);
    m_emptyTitle = new QLabel(m_empty);
    QFont title = m_emptyTitle->font();
    title.setPointSizeF(title.pointSizeF() * 1.3);
    m_emptyTitle->setFont(title);
    m_emptyDetail = new QLabel(m_empty);
    m_emptyDetail->setForegroundRole(QPalette::PlaceholderText);
    for (QLabel* label : { m_emptySymbol, m_emptyTitle, m_emptyDetail }) {
        label->setAlignment(Qt::AlignCenter);
        empty->addWidget(label);
    }
    empty->addStretch();
    m_scroll = new GroupList([this](int key) { return handleKey(key); }, m_stack);
    m_stack->addWidget(m_empty);
    m_stack->addWidget(m_scroll);
    layout->addWidget(m_stack, 1);

    // Esc leaves the review wherever the focus is inside it.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this, [this] { leave(); });
    escape->setContext(Qt::WidgetWithChildrenShortcut);

    m_loader->setPictureSize(pictureSize);
    m_loader->setProvider(session.thumbnails());
    // An image may arrive after the list was replaced; cell() then finds nothing and the image is
    // skipped.
    connect(m_loader, &ThumbnailLoader::imageArrived, this, [this](ItemID id) {
        if (ReviewCopyCell* shown = cell(id))
            shown->setThumbnail(m_loader->image(id));
    });
    connect(&session, &CatalogueSession::thumbnailsChanged, this, [this] {
        m_loader->setProvider(m_session.thumbnails());
        requestThumbnails();
    });
    connect(&session.thumbnailMaintenance(), &ThumbnailMaintenance::thumbnailGenerationChanged, m_loader,
        &ThumbnailLoader::reload);
    connect(&session, &CatalogueSession::selectionChanged, this, &ReviewPane::selectionChanged);
    // Cards laid out wider take less height: the list may then end above the view's bottom.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { fillView(); });
    connect(m_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { fillView(); });
    connect(&session, &CatalogueSession::isLockedChanged, this, [this] {
        for (ReviewCopyCell* shown : m_cellOrder)
            shown->updateLock();
    });
}

ReviewPane::~ReviewPane() = default;

void ReviewPane::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fillView();
}

void ReviewPane::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    fillView();
}

void ReviewPane::setEmptyTexts(const QString& symbol, const QString& title, const QString& detail)
{
    m_emptySymbol->setPixmap(symbolIcon(symbol).pixmap(42, 42));
    m_emptyTitle->setText(title);
    m_emptyDetail->setText(detail);
}

bool ReviewPane::showsEmptyState() const
{
    return m_stack->currentWidget() == m_empty;
}

std::vector<ReviewCopyCell*> ReviewPane::cells() const
{
    return m_cellOrder;
}

ReviewCopyCell* ReviewPane::cell(ItemID id) const
{
    const auto found = m_cells.find(id);
    return found == m_cells.end() ? nullptr : found->second;
}

std::vector<ReviewCopyCell*> ReviewPane::makeCells(std::int64_t groupID, const std::vector<ItemID>& itemIDs)
{
    std::vector<ReviewCopyCell*> made;
    const ItemLibrary& library = m_session.library();
    for (ItemID id : itemIDs) {
        const std::optional<MediaItem> item = library.item(id);
        if (!item)
            continue;
        // made.empty() holds until a cell exists: of members 7, 8 and 9 with 7 gone from the
        // library, 8 gets the mark. The callback keeps groupID and id by value because it runs
        // long after this call, and it opens the preview in this card's own group.
        made.push_back(new ReviewCopyCell(m_session, *item, made.empty(),
            [this, groupID, id] { m_session.scanReviews().openPreview(m_kind, groupID, id); }));
    }
    // Noted here for makeEntries, which makes them reachable through cell() and cells() once the
    // maker has returned.
    m_madeCells.insert(m_madeCells.end(), made.begin(), made.end());
    return made;
}

void ReviewPane::setListContent(std::vector<ListEntry> entries, bool empty)
{
    const int scrolled = m_scroll->verticalScrollBar()->value();
    m_content = new QWidget;
    m_column = new QVBoxLayout(m_content);
    m_column->setContentsMargins(16, 16, 16, 16);
    m_column->setSpacing(14);
    m_column->addStretch();
    m_entries = std::move(entries);
    m_made = 0;
    // Emptied before the old content goes, so that no pointer to its cells stays behind here.
    m_madeCells.clear();
    m_cellOrder.clear();
    m_cells.clear();
    // Later: the list may be replaced from a signal of one of its own widgets.
    if (QWidget* old = m_scroll->takeWidget())
        old->deleteLater();
    // QScrollArea::setWidget deletes a widget it still holds at once, which is why the old one had
    // to be taken out first.
    m_scroll->setWidget(m_content);
    m_stack->setCurrentWidget(empty ? m_empty : static_cast<QWidget*>(m_scroll));
    // Down to where the list stood before, so that a regrouping keeps the place.
    while (m_made < m_entries.size() && m_content->sizeHint().height() - m_scroll->viewport()->height() < scrolled)
        makeEntries(8);
    // The loop above stops once the content is tall enough: with the list at 1200 and a viewport
    // of 600, at a height of 1800. If the new list is shorter, the scroll bar limits the value to
    // its range.
    m_scroll->verticalScrollBar()->setValue(scrolled);
    fillView();
    selectionChanged();
}

void ReviewPane::fillView()
{
    // Resizing or showing the pane can come before the first setListContent, when there is no
    // content widget yet.
    if (!m_content)
        return;
    // A screenful below the visible part, measured by the layout: the scroll range of a hidden
    // list only follows its content once shown.
    const int page = std::max(m_scroll->viewport()->height(), 1);
    // Scrolled to 300 with a page of 600, the view ends at 900 and the content must reach 1500.
    const int wanted = m_scroll->verticalScrollBar()->value() + 2 * page;
    while (m_made < m_entries.size() && m_content->sizeHint().height() < wanted) {
        // makeEntries moves m_made on while entries remain; should a call make nothing, the
        // comparison ends the loop.
        const std::size_t before = m_made;
        makeEntries(4);
        if (m_made == before)
            break;
    }
}

void ReviewPane::makeEntries(std::size_t count)
{
    // With 10 entries, 8 made and 4 asked for, end is 10 and two are made. m_made is both the
    // count of entries made and the index of the next one.
    const std::size_t end = std::min(m_entries.size(), m_made + count);
    if (end == m_made)
        return;
    for (; m_made < end; ++m_made) {
        QWidget* widget = m_entries[m_made].make();
        // The last item of the column is the stretch from setListContent. Inserting before it
        // keeps the cards in list order and the spare height at the bottom.
        m_column->insertWidget(m_column->count() - 1, widget);
        // Now, not on the next turn of the loop: until then the layout leaves it out of the height.
        widget->show();
    }
    // The cells made since are shown from now on.
    for (ReviewCopyCell* made : std::exchange(m_madeCells, {})) {
        m_cellOrder.push_back(made);
        // emplace keeps the first cell for an id: for a copy in two groups, cell() finds the one
        // higher in the list, while m_cellOrder holds both.
        m_cells.emplace(made->item().id, made);
        // The selection may have been set before this cell existed, so it catches up here.
        made->updateSelection();
    }
    requestThumbnails();
}

void ReviewPane::requestThumbnails()
{
    // Cells take what the loader holds now; images that come later reach them through
    // imageArrived. Entries not made yet ask for nothing.
    std::vector<ItemID> ids;
    for (ReviewCopyCell* shown : m_cellOrder) {
        ids.push_back(shown->item().id);
        shown->setThumbnail(m_loader->image(shown->item().id));
    }
    m_loader->setWanted(ids);
}

void ReviewPane::selectionChanged()
{
    for (ReviewCopyCell* shown : m_cellOrder)
        shown->updateSelection();
    // The list sees keys while it has the focus, so a selection change moves the focus there,
    // unless the pane is hidden or shows the empty state.
    if (isVisible() && m_stack->currentWidget() == m_scroll)
        m_scroll->setFocus();
}

void ReviewPane::goTo(ItemID id)
{
    if (!cell(id)) {
        // The copy may sit in a card not built yet. Entries are made from the top without gaps, so
        // all up to the holding one are built: with 8 made and the copy in the entry at index 20,
        // that is 20 + 1 - 8 = 13 more.
        const auto holding = std::find_if(m_entries.begin() + std::ptrdiff_t(m_made), m_entries.end(),
            [id](const ListEntry& entry) { return std::ranges::find(entry.itemIDs, id) != entry.itemIDs.end(); });
        if (holding != m_entries.end())
            makeEntries(std::size_t(holding - m_entries.begin()) + 1 - m_made);
    }
    m_session.setSelection({ id });
    m_session.setFocusedItemID(id);
    // Looked up again, as the cards just made may hold it. There is still no cell when no entry
    // lists the copy or the library has lost it; the selection is set all the same, without
    // scrolling.
    if (ReviewCopyCell* shown = cell(id))
        m_scroll->ensureWidgetVisible(shown, 0, 0);
}

std::vector<std::vector<ItemID>> ReviewPane::navigationGroups() const
{
    std::vector<std::vector<ItemID>> groups;
    for (auto& [id, members] : m_session.scanReviews().groupsOf(m_kind))
        groups.push_back(std::move(members));
    return groups;
}

void ReviewPane::openPreviewOn(ItemID id)
{
    // For a copy in no group of this kind nothing opens.
    if (const std::optional<std::int64_t> group = m_session.scanReviews().groupHolding(m_kind, id))
        m_session.scanReviews().openPreview(m_kind, *group, id);
}

void ReviewPane::leave()
{
    // Leaving clears this kind's results in the session; the pane hides nothing itself.
    if (m_kind == ScanKind::duplicates)
        m_session.scanReviews().clearDuplicateResults();
    else
        m_session.scanReviews().clearSimilarResults();
}

bool ReviewPane::handleKey(int key)
{
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down: {
        m_scroll->setFocus();
        const auto groups = navigationGroups();
        const int step = key == Qt::Key_Right || key == Qt::Key_Down ? 1 : -1;
        const std::optional<ItemID> target = key == Qt::Key_Left || key == Qt::Key_Right
            ? ReviewNavigation::stepCopy(groups, m_session.focusedItemID(), step)
            : ReviewNavigation::stepGroup(groups, m_session.focusedItemID(), step);
        if (target)
            goTo(*target);
        // Taken even without a target, as at the ends of the walk, where the list would otherwise
        // scroll with the key.
        return true;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (const std::optional<ItemID> focused = m_session.focusedItemID())
            openPreviewOn(*focused);
        return true;
    case Qt::Key_Escape:
        leave();
        return true;
    default:
        return false;
    }
}

} // namespace Trovella
