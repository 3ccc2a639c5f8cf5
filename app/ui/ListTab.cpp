#include "ListTab.h"
#include "LabelKeyMonitor.h"
#include "LabelMenu.h"

#include "AlbumMembershipMenu.h"
#include "FileDrag.h"
#include "ListCellDelegate.h"
#include "ListModel.h"
#include "NoResultsView.h"

#include "app/session/AlbumTree.h"
#include "app/session/BrowserState.h"
#include "app/session/DisplayList.h"
#include "app/session/DragOut.h"
#include "app/session/ItemHiding.h"
#include "app/session/ItemLibrary.h"
#include "app/session/ItemRemoval.h"
#include "app/session/SelectionModel.h"
#include "app/session/Sorting.h"
#include "app/session/ThumbnailLoader.h"
#include "app/session/ThumbnailMaintenance.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QSettings>
#include <QUrl>

#include <algorithm>
#include <memory>
#include <span>
#include <utility>

namespace Trovella {

ListTab::ListTab(CatalogueSession& session, QSettings* preferences, QWidget* parent)
    : QTableView(parent)
    , m_session(session)
    , m_preferences(preferences)
{
    setObjectName(QStringLiteral("list"));
    m_loader = new ThumbnailLoader(this);
    m_loader->setProvider(session.thumbnails());
    m_loader->setPictureSize(int(22 * devicePixelRatioF()));
    m_model = new ListModel(session, *m_loader, this);
    m_model->setViewShown(false);
    setModel(m_model);
    setItemDelegate(new ListCellDelegate(this));

    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setShowGrid(false);
    setAlternatingRowColors(true);
    setWordWrap(false);
    setTextElideMode(Qt::ElideMiddle);
    setIconSize(QSize(22, 22));
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // One height for every row: the view never measures rows.
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(rowHeight);
    setUpColumns();

    m_saveColumns.setSingleShot(true);
    m_saveColumns.setInterval(300);
    connect(&m_saveColumns, &QTimer::timeout, this, &ListTab::saveColumns);

    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        syncSelectionFromSession();
        requestVisibleThumbnails();
    });
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &ListTab::tableSelectionChanged);
    connect(&session, &CatalogueSession::selectionChanged, this, &ListTab::syncSelectionFromSession);
    connect(&session, &CatalogueSession::focusedItemIDChanged, this, [this] {
        if (m_syncingSelection)
            return;
        if (!isVisible()) {
            m_selectionStale = true;
            return;
        }
        if (const std::optional<ItemID> focus = m_session.focusedItemID()) {
            const int row = m_model->rowOf(*focus);
            if (row >= 0)
                selectionModel()->setCurrentIndex(m_model->index(row, 1), QItemSelectionModel::NoUpdate);
        }
    });
    connect(&session.sorting(), &Sorting::sortOrderChanged, this, &ListTab::syncSortIndicator);
    // A new order or another album starts the table afresh at its top.
    connect(&session, &CatalogueSession::sortGenerationChanged, this, [this] { scrollToTop(); });
    connect(&session, &CatalogueSession::activeAlbumIDChanged, this, [this] { scrollToTop(); });
    connect(&session, &CatalogueSession::thumbnailsChanged, this, [this] {
        m_loader->setProvider(m_session.thumbnails());
        requestVisibleThumbnails();
    });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &ListTab::requestVisibleThumbnails);
    // Rotated or rebuilt thumbnails: the visible ones are read again.
    connect(&session.thumbnailMaintenance(), &ThumbnailMaintenance::thumbnailGenerationChanged, m_loader,
        &ThumbnailLoader::reload);
    // Labels, ratings and rotations edited in place show at the next paint.
    connect(&session, &CatalogueSession::itemsChanged, viewport(), qOverload<>(&QWidget::update));
    new LabelKeyMonitor(this, session);
    connect(this, &QAbstractItemView::activated, this, [this](const QModelIndex& index) {
        if (const std::optional<ItemID> id = m_model->idAt(index.row()))
            m_session.browser().openInMediaView(*id);
    });
    m_noResults = new NoResultsView(session, this);
    connect(&session, &CatalogueSession::displayItemsChanged, this, &ListTab::updatePlaceholder);
    // The display follows the items after this signal: asked once it has, or has sent its pass to
    // the pool, an empty display is not taken for a search that found nothing.
    connect(&session, &CatalogueSession::itemsChanged, this, &ListTab::updatePlaceholder, Qt::QueuedConnection);
    syncSortIndicator();
    syncSelectionFromSession();
    updatePlaceholder();
}

ListTab::~ListTab()
{
    if (m_saveColumns.isActive())
        saveColumns();
}

// --- Columns ---

void ListTab::setUpColumns()
{
    QHeaderView* header = horizontalHeader();
    header->setSectionsMovable(true);
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setHighlightSections(false);
    // The header never shows the selection, yet Qt still asks its selection model whether each
    // section is a selected column, a walk over every row after each change. An empty model of
    // its own answers that at once.
    header->setSelectionModel(new QItemSelectionModel(m_model, header));
    header->setStretchLastSection(false);
    header->setMinimumSectionSize(20);
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    for (const ListColumnSpec& spec : listColumns())
        header->resizeSection(int(spec.column), spec.idealWidth);
    // The ideal widths suit a narrower system font than most here: a date column grows until its
    // widest date shows whole.
    const int dateWidth
        = fontMetrics().horizontalAdvance(widestListDateText()) + 2 * ListCellDelegate::textMargin(style(), this) + 4;
    for (const ListColumn column : { ListColumn::captured, ListColumn::modified })
        header->resizeSection(int(column), std::max(header->sectionSize(int(column)), dateWidth));
    header->setSectionResizeMode(int(ListColumn::thumbnail), QHeaderView::Fixed);
    restoreColumns();
    connect(header, &QHeaderView::sectionClicked, this, &ListTab::headerClicked);
    connect(header, &QHeaderView::sectionMoved, this, [this] { m_saveColumns.start(); });
    connect(header, &QHeaderView::sectionResized, this, [this](int logical, int, int size) {
        const int minimum = listColumns()[std::size_t(logical)].minimumWidth;
        if (minimum > 0 && size > 0 && size < minimum) {
            horizontalHeader()->resizeSection(logical, minimum);
            return;
        }
        m_saveColumns.start();
    });
    connect(header, &QWidget::customContextMenuRequested, this, [this](const QPoint& point) {
        QMenu* menu = makeColumnMenu();
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(horizontalHeader()->mapToGlobal(point));
    });
}

void ListTab::restoreColumns()
{
    if (!m_preferences)
        return;
    const QByteArray state = m_preferences->value(QString::fromLatin1(columnsKey)).toByteArray();
    QHeaderView* header = horizontalHeader();
    if (state.isEmpty() || !header->restoreState(state))
        return;
    // A damaged or foreign layout must not leave the table without columns or the thumbnail resized.
    if (header->count() != listColumnCount || header->hiddenSectionCount() >= listColumnCount) {
        for (int column = 0; column < listColumnCount; ++column)
            header->showSection(column);
    }
    header->setSectionResizeMode(int(ListColumn::thumbnail), QHeaderView::Fixed);
    header->resizeSection(int(ListColumn::thumbnail), listColumns()[0].idealWidth);
    syncSortIndicator();
}

void ListTab::saveColumns()
{
    if (m_preferences)
        m_preferences->setValue(QString::fromLatin1(columnsKey), horizontalHeader()->saveState());
}

QMenu* ListTab::makeColumnMenu()
{
    auto* menu = new QMenu(this);
    QHeaderView* header = horizontalHeader();
    for (const ListColumnSpec& spec : listColumns()) {
        const int column = int(spec.column);
        QAction* action = menu->addAction(
            spec.column == ListColumn::thumbnail ? QStringLiteral("Thumbnail") : QString::fromLatin1(spec.title));
        action->setCheckable(true);
        action->setChecked(!header->isSectionHidden(column));
        // The last visible column stays.
        action->setEnabled(header->isSectionHidden(column) || header->hiddenSectionCount() < listColumnCount - 1);
        connect(action, &QAction::toggled, this, [this, column](bool shown) {
            horizontalHeader()->setSectionHidden(column, !shown);
            saveColumns();
        });
    }
    return menu;
}

// --- Sorting ---

std::optional<SortOrder> ListTab::orderForHeaderClick(int logicalColumn) const
{
    if (logicalColumn < 0 || logicalColumn >= listColumnCount)
        return std::nullopt;
    const std::optional<Branwick::SortKey> key = sortKeyOfColumn(ListColumn(logicalColumn));
    if (!key)
        return std::nullopt;
    const SortOrder& current = m_session.sorting().sortOrder();
    SortOrder order;
    if (!current.empty() && current.front().key == *key)
        order.push_back({ *key, !current.front().ascending });
    else
        order.push_back({ *key, true });
    // Earlier comparators stay behind the clicked one, to break its ties.
    for (const Branwick::SortComparator& comparator : current) {
        if (comparator.key != *key)
            order.push_back(comparator);
    }
    return order;
}

void ListTab::headerClicked(int logicalColumn)
{
    const std::optional<SortOrder> order = orderForHeaderClick(logicalColumn);
    if (order)
        Q_EMIT sortRequested(*order);
    // The header flips its indicator on a click by itself; it shows the session's order only.
    syncSortIndicator();
}

void ListTab::syncSortIndicator()
{
    QHeaderView* header = horizontalHeader();
    const QSignalBlocker blocker(header);
    const SortOrder& order = m_session.sorting().sortOrder();
    std::optional<ListColumn> column;
    if (!order.empty())
        column = columnOfSortKey(order.front().key);
    if (!column) {
        header->setSortIndicator(-1, Qt::AscendingOrder);
        return;
    }
    header->setSortIndicator(int(*column), order.front().ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

// --- Selection ---

void ListTab::syncSelectionFromSession()
{
    if (m_syncingSelection)
        return;
    // Behind the grid the table shows nothing: it takes the session's selection once shown.
    if (!isVisible()) {
        m_selectionStale = true;
        return;
    }
    m_selectionStale = false;
    // Runs of selected rows in one pass over the display, a bit test per row: a select-all of a
    // million items looks up no id and sorts nothing.
    const ItemSelection& selected = m_session.selection();
    const std::vector<Row>& rows = m_session.displayList().rows();
    const int count = selected.empty() ? 0 : int(std::min<std::size_t>(rows.size(), std::size_t(m_model->rowCount())));
    const ItemLibrary& library = m_session.library();
    const std::optional<ItemID> focus = m_session.focusedItemID();
    const Row focusRow = focus ? library.rowOf(*focus) : noRow;
    int focusIndex = -1;
    QItemSelection selection;
    const int lastColumn = listColumnCount - 1;
    // A selection of every live item holds every displayed one: one range, and no row tested.
    const bool everyRow = count > 0 && selected.library().get() == &library && selected.holdsEveryLiveRow();
    if (everyRow) {
        selection.append(QItemSelectionRange(m_model->index(0, 0), m_model->index(count - 1, lastColumn)));
        if (focusRow != noRow) {
            const auto found = std::find(rows.begin(), rows.begin() + count, focusRow);
            if (found != rows.begin() + count)
                focusIndex = int(found - rows.begin());
        }
    }
    for (int i = everyRow ? count : 0; i < count;) {
        if (rows[std::size_t(i)] == focusRow)
            focusIndex = i;
        if (!selected.containsRow(rows[std::size_t(i)])) {
            ++i;
            continue;
        }
        int j = i;
        while (j + 1 < count && selected.containsRow(rows[std::size_t(j + 1)])) {
            ++j;
            if (rows[std::size_t(j)] == focusRow)
                focusIndex = j;
        }
        selection.append(QItemSelectionRange(m_model->index(i, 0), m_model->index(j, lastColumn)));
        i = j + 1;
    }
    // A focus outside the selection is found on its own.
    if (focusRow != noRow && focusIndex < 0 && !selected.containsRow(focusRow))
        focusIndex = m_model->rowOf(*focus);
    m_syncingSelection = true;
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    if (focusIndex >= 0)
        selectionModel()->setCurrentIndex(m_model->index(focusIndex, 1), QItemSelectionModel::NoUpdate);
    m_syncingSelection = false;
}

void ListTab::tableSelectionChanged()
{
    if (m_syncingSelection)
        return;
    // Filled range by range as bits: a select-all of a million rows builds no id set.
    ItemSelection current = m_session.emptySelection();
    const std::span<const Row> rows = m_session.displayList().rows();
    const QItemSelection ranges = selectionModel()->selection();
    // Displayed rows are distinct live rows: a range over a display of every one of them sets the
    // bits in library order, far faster than in the display's.
    const bool everyLiveRow = !rows.empty() && rows.size() == m_session.library().size()
        && std::any_of(ranges.begin(), ranges.end(), [&](const QItemSelectionRange& range) {
               return range.top() <= 0 && std::size_t(std::max(0, range.bottom() + 1)) >= rows.size();
           });
    if (everyLiveRow) {
        current.insertLiveRows();
    } else {
        for (const QItemSelectionRange& range : ranges) {
            const std::size_t top = std::size_t(std::max(0, range.top()));
            const std::size_t bottom = std::min(rows.size(), std::size_t(std::max(0, range.bottom() + 1)));
            if (top < bottom)
                current.insertRows(rows.subspan(top, bottom - top));
        }
    }
    const ItemSelection previous = m_session.selection();
    m_syncingSelection = true;
    m_session.replaceSelection(std::move(current));
    m_session.browser().syncListSelection(previous, m_session.selection());
    m_syncingSelection = false;
}

ItemSelection ListTab::contextMenuTargets(int row) const
{
    const std::optional<ItemID> id = m_model->idAt(row);
    if (!id)
        return m_session.emptySelection();
    return m_session.selectionModel().contextMenuTargets(*id);
}

// --- Keys, clicks, menus ---

void ListTab::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        std::optional<ItemID> id = m_session.focusedItemID();
        if (!id && !m_session.selection().empty())
            id = *m_session.selection().begin();
        if (id) {
            m_session.browser().openInMediaView(*id);
            event->accept();
            return;
        }
        event->ignore();
        return;
    }
    QTableView::keyPressEvent(event);
}

void ListTab::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        // The menu acts on the selection when the row is part of it; the selection stays.
        m_pendingMenuTargets = contextMenuTargets(rowAt(event->position().toPoint().y()));
        event->accept();
        return;
    }
    m_press.reset();
    m_dragged = false;
    if (event->button() == Qt::LeftButton) {
        if (const std::optional<ItemID> id = m_model->idAt(rowAt(event->position().toPoint().y())))
            m_press = std::make_pair(event->position().toPoint(), *id);
    }
    // The table leaves the selection alone when the press lands on a selected row without
    // modifiers, and makes the click on release.
    QTableView::mousePressEvent(event);
}

void ListTab::mouseMoveEvent(QMouseEvent* event)
{
    // A press on a row drags its files once the pointer has gone far enough; it never selects a
    // range on the way, which would take the rows that are to travel out of the selection.
    if (m_press && event->buttons().testFlag(Qt::LeftButton)) {
        if ((event->position().toPoint() - m_press->first).manhattanLength() >= QApplication::startDragDistance()) {
            const ItemID row = m_press->second;
            m_press.reset();
            m_dragged = true;
            startDragOut(row);
        }
        return;
    }
    if (m_dragged)
        return;
    QTableView::mouseMoveEvent(event);
}

void ListTab::mouseReleaseEvent(QMouseEvent* event)
{
    m_press.reset();
    if (std::exchange(m_dragged, false)) {
        // The drag has ended the press: the table must not make a click of it.
        setState(NoState);
        event->accept();
        return;
    }
    QTableView::mouseReleaseEvent(event);
}

void ListTab::startDragOut(ItemID row)
{
    DragOut& out = m_session.dragOut();
    const QList<QUrl> urls = out.listDragBatch(row);
    if (urls.isEmpty())
        return; // refused: the reason is in dragRefusal
    auto* drag = new QDrag(this);
    drag->setMimeData(out.makeMimeData(urls));
    const QImage thumbnail = m_loader->image(row);
    if (!thumbnail.isNull())
        drag->setPixmap(QPixmap::fromImage(thumbnail));
    execFileDrag(*drag);
}

void ListTab::mouseDoubleClickEvent(QMouseEvent* event)
{
    const int row = rowAt(event->position().toPoint().y());
    if (event->button() == Qt::LeftButton && row >= 0) {
        if (const std::optional<ItemID> id = m_model->idAt(row)) {
            m_session.browser().openInMediaView(*id);
            event->accept();
            return;
        }
    }
    QTableView::mouseDoubleClickEvent(event);
}

void ListTab::contextMenuEvent(QContextMenuEvent* event)
{
    std::optional<ItemSelection> targets = std::exchange(m_pendingMenuTargets, std::nullopt);
    if (event->reason() != QContextMenuEvent::Mouse || !targets)
        targets = contextMenuTargets(rowAt(event->pos().y()));
    if (targets->empty())
        return;
    QMenu* menu = makeContextMenu(std::move(*targets));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

QMenu* ListTab::makeContextMenu(ItemSelection targets)
{
    auto* menu = new QMenu(this);
    const std::optional<ItemID> chosen = targets.first();
    if (!chosen)
        return menu;
    const std::size_t count = targets.size();
    auto shared = std::make_shared<const ItemSelection>(std::move(targets));
    menu->addAction(
        QStringLiteral("Show in File Manager"), this, [this, shared] { m_session.dragOut().revealInFinder(*shared); });
    if (count == 1) {
        menu->addAction(QStringLiteral("Open in Media View"), this,
            [this, id = *chosen] { m_session.browser().openInMediaView(id); });
    }
    menu->addSeparator();
    bool hasColorTag = false;
    const ItemLibrary& library = m_session.library();
    if (const Row row = library.rowOf(*chosen); row != noRow && library.tagListIndexes()[row] != 0) {
        for (const Branwick::FinderTag& tag : library.tagList(library.tagListIndexes()[row]))
            hasColorTag = hasColorTag || tag.colorIndex > 0;
    }
    QAction* matching = menu->addAction(QStringLiteral("Files Matching Color Tags"), this,
        [this, id = *chosen] { m_session.displayList().filterByColorTags(id); });
    matching->setEnabled(hasColorTag);
    if (m_session.albumTree().hasManualAlbum()) {
        menu->addSeparator();
        addAlbumMembershipItems(*menu, m_session, shared);
    }
    const bool locked = m_session.isLocked();
    menu->addSeparator();
    addLabelMenu(*menu, m_session, shared);
    menu->addSeparator();
    const bool hiddenOnly = m_session.displayList().showsHiddenOnly();
    QAction* hide = menu->addAction(
        hiddenOnly ? QStringLiteral("Unhide") : QStringLiteral("Hide"), this, [this, shared, hiddenOnly] {
            Trovella::setHidden({ m_session.state(), m_session, m_session.storeWrites(), m_session.displayList() },
                shared->ids(), !hiddenOnly);
        });
    hide->setEnabled(!locked);
    menu->addSeparator();
    QAction* remove = menu->addAction(QStringLiteral("Remove from Catalogue"), this,
        [this, shared] { m_session.itemRemoval().removeFromCatalogue(*shared); });
    remove->setEnabled(!locked);
    return menu;
}

// --- Showing ---

void ListTab::showEvent(QShowEvent* event)
{
    m_model->setViewShown(true);
    QTableView::showEvent(event);
    if (m_selectionStale)
        syncSelectionFromSession();
    setFocus();
    scrollToFocus();
    requestVisibleThumbnails();
}

void ListTab::hideEvent(QHideEvent* event)
{
    QTableView::hideEvent(event);
    // A window minimised keeps its tabs shown; a tab behind another is not.
    m_model->setViewShown(isVisible());
}

void ListTab::resizeEvent(QResizeEvent* event)
{
    QTableView::resizeEvent(event);
    m_noResults->setGeometry(rect());
    requestVisibleThumbnails();
}

void ListTab::updatePlaceholder()
{
    const bool show
        = m_session.itemCount() > 0 && m_session.displayList().empty() && !m_session.displayList().isRebuilding();
    m_noResults->setGeometry(rect());
    m_noResults->setVisible(show);
    if (show) {
        m_noResults->raise();
        m_noResults->refresh();
    }
}

void ListTab::scrollToFocus()
{
    if (const std::optional<ItemID> focus = m_session.focusedItemID()) {
        const int row = m_model->rowOf(*focus);
        if (row >= 0)
            scrollTo(m_model->index(row, 1), QAbstractItemView::PositionAtCenter);
    }
}

void ListTab::requestVisibleThumbnails()
{
    if (!isVisible() || m_model->rowCount() == 0) {
        m_loader->setWanted({});
        return;
    }
    const int first = std::max(0, rowAt(0));
    int last = rowAt(viewport()->height() - 1);
    if (last < 0)
        last = m_model->rowCount() - 1;
    // After the visible rows, those a turn of the wheel uncovers next, nearest first.
    const int value = verticalScrollBar()->value();
    if (value != m_lastScrollValue)
        m_scrollingUp = value < m_lastScrollValue;
    m_lastScrollValue = value;
    std::vector<ItemID> wanted;
    const auto want = [&](int row) {
        if (const std::optional<ItemID> id = m_model->idAt(row))
            wanted.push_back(*id);
    };
    for (int row = first; row <= last; ++row)
        want(row);
    if (m_scrollingUp) {
        for (int row = first - 1; row >= std::max(0, first - rowsReadAhead); --row)
            want(row);
    } else {
        for (int row = last + 1; row <= std::min(m_model->rowCount() - 1, last + rowsReadAhead); ++row)
            want(row);
    }
    m_loader->setWanted(wanted);
}

} // namespace Trovella
