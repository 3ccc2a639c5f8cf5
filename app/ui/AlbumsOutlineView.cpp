/*
 * Draws the album tree as an outline and turns clicks, keys, menus and drags on it into session
 * calls. The session's AlbumTree and AlbumNavigation hold the truth: synced and syncSelection copy
 * expansion and selection into the view, while userExpanded and selectionChanged carry the user's
 * changes back. Both directions pass through the same Qt signals, so m_syncing marks the view's
 * own changes and keeps them from being written back. A rename runs from beginRename through edit
 * to closeEditor, and the model is held from the moment the editor opens until it closes. The
 * delegate lays out icon, name and badge, and the view reuses its geometry to tell whether a click
 * hit the name.
 */
#include "AlbumsOutlineView.h"

#include "AlbumsOutlineModel.h"
#include "FolderDestinationMenu.h"

#include "app/session/AdvancedSearch.h"
#include "app/session/AlbumCommands.h"
#include "app/session/AlbumNavigation.h"
#include "app/session/AlbumTree.h"
#include "app/session/CatalogueSession.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTimer>

namespace Trovella {

namespace {

using Kind = OutlineItem::Kind;
// Pixels, measured from the row's edges. A name starts iconLeading + iconSize + nameGap = 8 + 16 +
// 6 = 30 to the right of the row's left edge.
constexpr int iconSize = 16;
constexpr int iconLeading = 8;
constexpr int nameGap = 6;
constexpr int badgeTrailing = 8;

// Icon, name and, at the right, the badge, which never gives way to the name.
class OutlineDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Measures with the same font paint uses for the badge; a different one here would let long
    // names run into the badge or stop short of it.
    static int badgeWidth(const QStyleOptionViewItem& option, const QString& badge)
    {
        if (badge.isEmpty())
            return 0;
        return QFontMetrics(AlbumsOutlineView::countFont(option.font)).horizontalAdvance(badge);
    }
    // The name's space: after the icon, up to the badge.
    static QRect nameSpace(const QStyleOptionViewItem& option, const QModelIndex& index)
    {
        const QString badge = index.data(AlbumsOutlineModel::BadgeRole).toString();
        // A badge 20 pixels wide reserves 20 + 8 + 6 = 34 at the right; without a badge only the
        // trailing 8 are kept.
        const int badgeSpace = badge.isEmpty() ? badgeTrailing : badgeWidth(option, badge) + badgeTrailing + nameGap;
        QRect rect = option.rect;
        rect.setLeft(rect.left() + iconLeading + iconSize + nameGap);
        rect.setRight(option.rect.right() - badgeSpace);
        return rect;
    }

    // The style draws the row without text and icon, which leaves it the background and selection;
    // icon, name and badge are then painted on top at this delegate's own positions. The option
    // has to carry its widget, since the style is taken from it.
    void paint(QPainter* painter, const QStyleOptionViewItem& styleOption, const QModelIndex& index) const override
    {
        QStyleOptionViewItem option = styleOption;
        initStyleOption(&option, index);
        const QString name = option.text;
        const QIcon icon = option.icon;
        // Name and icon are copied out first, then emptied in the option, or the style would draw
        // them a second time in its own layout.
        option.text.clear();
        option.icon = QIcon();
        option.widget->style()->drawControl(QStyle::CE_ItemViewItem, &option, painter, option.widget);
        const bool selected = option.state & QStyle::State_Selected;
        const QPalette::ColorRole text = selected ? QPalette::HighlightedText : QPalette::Text;
        const QRect iconRect(
            option.rect.left() + iconLeading, option.rect.center().y() - iconSize / 2, iconSize, iconSize);
        icon.paint(painter, iconRect);
        const QRect nameRect = nameSpace(option, index);
        painter->save();
        // The colour comes from the Active group whatever the window's state, so the text keeps
        // its colour when the window loses focus.
        painter->setPen(option.palette.color(QPalette::Active, text));
        painter->setFont(option.font);
        painter->drawText(nameRect, Qt::AlignVCenter | Qt::AlignLeft,
            option.fontMetrics.elidedText(name, Qt::ElideRight, nameRect.width()));
        const QString badge = index.data(AlbumsOutlineModel::BadgeRole).toString();
        if (!badge.isEmpty()) {
            painter->setFont(AlbumsOutlineView::countFont(option.font));
            QColor colour = option.palette.color(QPalette::Active, text);
            // The badge is dimmed on ordinary rows; on a selected row it takes the highlighted
            // text colour, to stay readable on the highlight.
            if (!selected)
                colour = option.palette.color(QPalette::Active, QPalette::PlaceholderText);
            painter->setPen(colour);
            QRect badgeRect = option.rect;
            badgeRect.setRight(option.rect.right() - badgeTrailing);
            painter->drawText(badgeRect, Qt::AlignVCenter | Qt::AlignRight, badge);
        }
        painter->restore();
    }

    // Each row gets the same height whatever its content, which setUniformRowHeights in the view's
    // constructor depends on.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(AlbumsOutlineView::rowHeight);
        return size;
    }

    void updateEditorGeometry(
        QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The field reaches from the name up to the badge.
        QRect rect = nameSpace(option, index);
        // Three pixels further left make room for the field's own margin before the text, and two
        // less at top and bottom keep it inside the row.
        rect.adjust(-3, 2, 0, -2);
        editor->setGeometry(rect);
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        QStyledItemDelegate::setEditorData(editor, index);
        // With the whole name selected, typing replaces it at once.
        if (auto* field = qobject_cast<QLineEdit*>(editor))
            field->selectAll();
    }
};

} // namespace

// Gives the badge font at 85 % of the row's size: 20 points become 17. The font is taken by value,
// so the caller's stays as it was.
QFont AlbumsOutlineView::countFont(QFont base)
{
    base.setPointSizeF(base.pointSizeF() * 0.85);
    return base;
}

AlbumsOutlineView::AlbumsOutlineView(CatalogueSession& session, QWidget* parent)
    : QTreeView(parent)
    , m_session(session)
{
    setObjectName(QStringLiteral("albumsOutline"));
    m_model = new AlbumsOutlineModel(session, this);
    setModel(m_model);
    setItemDelegate(new OutlineDelegate(this));
    header()->hide();
    // Lets the tree measure one row and use its height for all; it holds because the delegate's
    // sizeHint fixes the height.
    setUniformRowHeights(true);
    setIndentation(16);
    setRootIsDecorated(true);
    // The keyboard's row is framed whole, from the edge the selection starts at, not from its name.
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // No click or key of Qt's own opens an editor. Renaming goes through beginRename, whose
    // AllEditTriggers Qt treats as a forced edit despite this setting.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    setExpandsOnDoubleClick(false);

    connect(m_model, &AlbumsOutlineModel::synced, this, &AlbumsOutlineView::synced);
    // These signals also fire when syncExpansion opens or closes a row; userExpanded tells the two
    // cases apart by m_syncing.
    connect(this, &QTreeView::expanded, this, [this](const QModelIndex& index) { userExpanded(index, true); });
    connect(this, &QTreeView::collapsed, this, [this](const QModelIndex& index) { userExpanded(index, false); });
    AlbumNavigation& navigation = session.albumNavigation();
    // One slot serves all three signals because it reads the whole navigation state again,
    // whichever part of it changed.
    for (auto signal : { &AlbumNavigation::activeAlbumIDChanged, &AlbumNavigation::activeFolderIDChanged,
             &AlbumNavigation::showsAllAlbumsChanged })
        connect(&navigation, signal, this, &AlbumsOutlineView::syncSelection);
    // Takes over the session's present state by hand, since the connections above report only
    // later changes.
    synced(true);
    // The outline takes the keyboard once, when it is made.
    QTimer::singleShot(0, this, [this] {
        // This runs from the event loop, after the caller has had the chance to place and show the
        // view. With the view as context, the call is dropped if the view is destroyed first.
        if (window() && isVisible())
            setFocus(Qt::OtherFocusReason);
    });
}

AlbumsOutlineView::~AlbumsOutlineView() = default;

// --- Following the session ---

void AlbumsOutlineView::synced(bool structural)
{
    (void)structural;
    // Expansion comes before selection: syncSelection selects nothing when a folder above the
    // wanted row is still closed.
    syncExpansion();
    syncSelection();
}

// Brings each folder row to the state of its collapsed flag in the tree, touching only rows that
// differ.
void AlbumsOutlineView::syncExpansion()
{
    // Without this, each expand or collapse below would reach userExpanded and start a selection
    // sync in the middle of the pass.
    m_syncing = true;
    // Shallow folders first, so a deep one's parents are open before it is.
    std::vector<std::pair<int, const AlbumFolder*>> byLevel;
    const AlbumTree& tree = m_session.albumTree();
    for (const AlbumFolder& folder : tree.folders())
        byLevel.emplace_back(tree.folderDepth(folder.id), &folder);
    // The list holds pointers into the tree's folders, so the tree must not change until the loop
    // is done. Depths 2, 0, 1 are visited as 0, 1, 2.
    std::stable_sort(byLevel.begin(), byLevel.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [level, folder] : byLevel) {
        // A folder without a row in the model is passed over.
        const QModelIndex index = m_model->indexOf(OutlineItem { Kind::folder, folder->id });
        if (!index.isValid())
            continue;
        if (!folder->collapsed && !isExpanded(index))
            expand(index);
        else if (folder->collapsed && isExpanded(index))
            collapse(index);
    }
    m_syncing = false;
}

// Selects the row for what the navigation shows: the active album first, then the active folder,
// then the first row. While a rename holds the model this does nothing, and the sync that follows
// the release makes up for it.
void AlbumsOutlineView::syncSelection()
{
    if (m_model->isHeld())
        return;
    const AlbumNavigation& navigation = m_session.albumNavigation();
    std::optional<OutlineItem> wanted;
    if (const auto album = navigation.activeAlbumID())
        wanted = OutlineItem { Kind::album, *album };
    else if (const auto folder = navigation.activeFolderID())
        wanted = OutlineItem { Kind::folder, *folder };
    else if (navigation.showsAllAlbums())
        wanted = OutlineItem { Kind::allAlbums, 0 };
    // Keeps selectionChanged from sending this selection back to the navigation as if the user had
    // made it.
    m_syncing = true;
    QModelIndex index = wanted ? m_model->indexOf(*wanted) : QModelIndex();
    // A row inside a collapsed folder is not shown: nothing is selected then.
    for (QModelIndex up = index.parent(); index.isValid() && up.isValid(); up = up.parent()) {
        // For an album in folder B inside folder A, B is checked and then A. One closed folder
        // clears the index, which also ends the loop.
        if (!isExpanded(up))
            index = QModelIndex();
    }
    if (!index.isValid()) {
        clearSelection();
        // Clearing the selection leaves the current index where it was, so it is reset separately;
        // NoUpdate does that without selecting anything.
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    } else if (!selectionModel()->isSelected(index) || selectionModel()->selectedIndexes().size() != 1) {
        // Reached only when the row is not already the sole selection, so repeated syncs leave a
        // correct selection untouched.
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    }
    m_syncing = false;
}

// Passes the user's choice to the navigation. When the navigation then signals the change,
// syncSelection finds the row already selected and leaves it alone.
void AlbumsOutlineView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    QTreeView::selectionChanged(selected, deselected);
    if (m_syncing)
        return;
    const QModelIndexList rows = selectionModel()->selectedIndexes();
    // An emptied selection leads nowhere: the navigation keeps showing what it showed.
    if (rows.isEmpty())
        return;
    const OutlineItem item = m_model->item(rows.front());
    AlbumNavigation& navigation = m_session.albumNavigation();
    switch (item.kind) {
    case Kind::album:
        navigation.selectAlbum(item.id);
        break;
    case Kind::folder:
        navigation.selectFolder(item.id);
        break;
    case Kind::allAlbums:
        navigation.showAllAlbums();
        break;
    }
}

// Writes an expansion or collapse made by the user back to the folder's flag in the tree.
void AlbumsOutlineView::userExpanded(const QModelIndex& index, bool expanded)
{
    if (m_syncing)
        return;
    const OutlineItem item = m_model->item(index);
    if (item.kind != Kind::folder)
        return;
    const AlbumFolder* folder = m_session.albumTree().folder(item.id);
    // The flags have opposite senses, so equal values mean they disagree: a folder stored as
    // collapsed (true) that was just expanded (true) is toggled, while one stored as open (false)
    // is left alone.
    if (folder && folder->collapsed == expanded)
        m_session.albumTree().toggleFolderCollapsed(item.id);
    // A row now hidden or shown may be the one to select.
    syncSelection();
}

// --- Renaming ---

QRect AlbumsOutlineView::nameRect(const QModelIndex& index) const
{
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(index);
    const QRect space = OutlineDelegate::nameSpace(option, index);
    // The clickable name ends with its text, not at the badge: a text of 60 pixels gives 64, and
    // one of 150 in a space of 100 gives 100.
    const int textWidth = fontMetrics().horizontalAdvance(index.data().toString()) + 4;
    return QRect(space.left(), space.top(), std::min(textWidth, space.width()), space.height());
}

// Opens the editor on the item's row and returns whether it did. A locked session, the "All
// Albums" row and an item without a row are refused.
bool AlbumsOutlineView::beginRename(const OutlineItem& item)
{
    if (m_session.isLocked() || item.kind == Kind::allAlbums)
        return false;
    const QModelIndex index = m_model->indexOf(item);
    if (!index.isValid())
        return false;
    return edit(index, QAbstractItemView::AllEditTriggers, nullptr);
}

// Refuses every trigger but the one beginRename passes, so Qt's own event handling cannot open an
// editor.
bool AlbumsOutlineView::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event)
{
    if (trigger != QAbstractItemView::AllEditTriggers)
        return false; // editing starts only where this view says so
    const bool started = QTreeView::edit(index, trigger, event);
    // Held only once an editor is open, because closeEditor is what releases the model; a hold
    // after a refused edit would have nothing to end it.
    if (started)
        m_model->setHeld(true);
    return started;
}

void AlbumsOutlineView::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
    // The editor goes first, since releasing the model syncs it, and a reset should not meet an
    // open editor.
    QTreeView::closeEditor(editor, hint);
    // Changes that arrived during the rename, the new name included, show now.
    m_model->setHeld(false);
    if (!hasFocus())
        setFocus(Qt::OtherFocusReason);
}

void AlbumsOutlineView::mousePressEvent(QMouseEvent* event)
{
    // The context menu acts on the clicked row; it neither selects it nor shows its album.
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    const QModelIndex index = indexAt(event->position().toPoint());
    // Read before the base class handles the press, which may change the selection. This is how a
    // click that selects a row differs from a later click on the row already selected.
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    m_pressIndex = index;
    m_pressWasOnlySelected = index.isValid() && selected.size() == 1 && selected.front() == index;
    m_pressIsPlain = event->button() == Qt::LeftButton
        && !(event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    m_dragDidStart = false;
    QTreeView::mousePressEvent(event);
}

// Starts a rename when a plain left click begins and ends on the name of a row that was already
// the only selection, with no drag between. Clicks on the icon, the badge or the empty space do
// not count.
void AlbumsOutlineView::mouseReleaseEvent(QMouseEvent* event)
{
    QTreeView::mouseReleaseEvent(event);
    const QModelIndex index = m_pressIndex;
    const bool onName = index.isValid() && index == indexAt(event->position().toPoint())
        && nameRect(index).contains(event->position().toPoint());
    if (m_pressWasOnlySelected && m_pressIsPlain && onName && !m_dragDidStart)
        beginRename(m_model->item(index));
    // Cleared so that a release whose press returned early, as a right click's does, cannot start
    // a rename.
    m_pressWasOnlySelected = false;
}

void AlbumsOutlineView::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    // During a rename the key goes to the base class instead, as it does when no row is selected.
    if (enter && state() != QAbstractItemView::EditingState && selected.size() == 1) {
        beginRename(m_model->item(selected.front()));
        return;
    }
    QTreeView::keyPressEvent(event);
}

// --- Context menu ---

QMenu* AlbumsOutlineView::makeContextMenu(const OutlineItem& item)
{
    // The menu belongs to the view until the caller arranges its deletion. It stays empty for the
    // "All Albums" row and for an album or folder the tree no longer has.
    auto* menu = new QMenu(this);
    AlbumTree& tree = m_session.albumTree();
    AlbumCommands& commands = m_session.albumCommands();
    const bool locked = m_session.isLocked();
    QPointer<AlbumsOutlineView> self(this);
    auto add = [&](const QString& title, const QString& name, std::function<void()> action) {
        QAction* entry = menu->addAction(title);
        entry->setObjectName(name);
        // Under a lock the entries stay visible but greyed.
        entry->setEnabled(!locked);
        connect(entry, &QAction::triggered, this, std::move(action));
        return entry;
    };
    // Renaming waits until the menu has closed.
    auto renameLater = [self, item] {
        // The item is kept rather than its index, because rows may move before the timer fires;
        // beginRename looks the row up again.
        QTimer::singleShot(0, self.data(), [self, item] {
            if (self)
                self->beginRename(item);
        });
    };
    if (item.kind == Kind::album) {
        const Album* album = tree.album(item.id);
        if (!album)
            return menu;
        add(QStringLiteral("Rename\u2026"), QStringLiteral("rename"), renameLater);
        if (album->isSmart()) {
            add(QStringLiteral("Edit Query\u2026"), QStringLiteral("editQuery"),
                [this, id = item.id] { m_session.advancedSearch().editSmartAlbumQuery(id); });
        }
        const std::vector<FolderDestination> destinations = tree.albumMoveDestinations(item.id);
        if (!destinations.empty()) {
            menu->addSeparator();
            QMenu* moveMenu = menu->addMenu(QStringLiteral("Move to Folder"));
            moveMenu->menuAction()->setObjectName(QStringLiteral("moveToFolder"));
            // The submenu is not made by add, so the lock is applied to it here.
            moveMenu->setEnabled(!locked);
            fillFolderDestinationMenu(*moveMenu, destinations,
                [this, id = item.id](std::int64_t folder) { m_session.albumTree().moveAlbum(id, folder); });
            if (album->folderID) {
                // A move to no folder puts the album at the top level.
                add(QStringLiteral("Remove from Folder"), QStringLiteral("removeFromFolder"),
                    [this, id = item.id] { m_session.albumTree().moveAlbum(id, std::nullopt); });
            }
        }
        menu->addSeparator();
        add(QStringLiteral("Delete Album\u2026"), QStringLiteral("delete"),
            [&commands, id = item.id] { commands.confirmDeleteAlbum(id); });
    } else if (item.kind == Kind::folder) {
        const AlbumFolder* folder = tree.folder(item.id);
        if (!folder)
            return menu;
        add(QStringLiteral("Rename\u2026"), QStringLiteral("rename"), renameLater);
        const std::vector<FolderDestination> destinations = tree.folderMoveDestinations(item.id);
        // The separator is added only if at least one of the two entries below it will follow.
        if (!destinations.empty() || folder->parentID)
            menu->addSeparator();
        if (!destinations.empty()) {
            QMenu* moveMenu = menu->addMenu(QStringLiteral("Move to Folder"));
            moveMenu->menuAction()->setObjectName(QStringLiteral("moveToFolder"));
            moveMenu->setEnabled(!locked);
            fillFolderDestinationMenu(*moveMenu, destinations,
                [this, id = item.id](std::int64_t target) { m_session.albumTree().moveFolder(id, target); });
        }
        if (folder->parentID) {
            add(QStringLiteral("Remove from Folder"), QStringLiteral("removeFromFolder"),
                [this, id = item.id] { m_session.albumTree().moveFolder(id, std::nullopt); });
        }
        menu->addSeparator();
        add(QStringLiteral("Delete Folder\u2026"), QStringLiteral("delete"),
            [&commands, id = item.id] { commands.confirmDeleteFolder(id); });
    }
    return menu;
}

void AlbumsOutlineView::contextMenuEvent(QContextMenuEvent* event)
{
    const QModelIndex index = indexAt(event->pos());
    if (!index.isValid())
        return;
    QMenu* menu = makeContextMenu(m_model->item(index));
    // popup returns at once, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (menu->isEmpty()) {
        // An empty menu is not shown and so would not close; it is deleted here instead.
        delete menu;
        return;
    }
    menu->popup(event->globalPos());
}

// --- Drag and drop ---

void AlbumsOutlineView::startDrag(Qt::DropActions supportedActions)
{
    // Set before the base call, which runs the whole drag; mouseReleaseEvent then takes the
    // gesture for a drag and not for a click on the name.
    m_dragDidStart = true;
    QTreeView::startDrag(supportedActions);
}

// Translates the indicator's position into the parent and row that validateDrop expects, then
// shows the operation the model would perform.
void AlbumsOutlineView::dragMoveEvent(QDragMoveEvent* event)
{
    // The base class goes first because it works out the indicator position read below.
    QTreeView::dragMoveEvent(event);
    if (!event->isAccepted())
        return;
    // The operation the model offers, not the one the drag proposed.
    const QModelIndex target = indexAt(event->position().toPoint());
    QModelIndex parent;
    // Stays -1 for a drop onto the parent itself. Around a row 2, above gives 2 and below gives 3,
    // both under that row's parent; the empty area gives the root with -1.
    int row = -1;
    switch (dropIndicatorPosition()) {
    case QAbstractItemView::OnItem:
        parent = target;
        break;
    case QAbstractItemView::AboveItem:
        parent = target.parent();
        row = target.row();
        break;
    case QAbstractItemView::BelowItem:
        parent = target.parent();
        row = target.row() + 1;
        break;
    case QAbstractItemView::OnViewport:
        break;
    }
    const Qt::DropAction action = m_model->validateDrop(event->mimeData(), parent, row);
    // The model's operation must also be one the drag's source permits.
    if (action == Qt::IgnoreAction || !(event->possibleActions() & action)) {
        event->ignore();
        return;
    }
    event->setDropAction(action);
    // Plain accept keeps the action just set; acceptProposedAction would put the proposed one
    // back.
    event->accept();
}

} // namespace Trovella
