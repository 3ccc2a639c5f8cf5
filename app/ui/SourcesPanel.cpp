/*
 * Shows the session's folder tree as a flat list that it draws itself, and turns clicks, arrow
 * keys and menu choices into session commands. Two kinds of index are in use: a position in the
 * list, and an outline row, which is a position in the tree's rows; m_shownRows leads from the
 * first to the second, and the methods that act on a row take the second. A changed tree or open
 * node recomputes the shown rows through a model reset, while changed filters, counts or roots
 * only repaint. Selection is the session's folder filter, not the view's.
 */
#include "SourcesPanel.h"

#include "SymbolIcons.h"

#include "app/session/CatalogueSession.h"
#include "app/session/DisplayList.h"
#include "app/session/FolderOutline.h"
#include "app/session/FolderWatcher.h"
#include "app/session/SourceCommands.h"
#include "app/session/SourceSettings.h"

#include <QAbstractListModel>
#include <QActionGroup>
#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

namespace Trovella {

namespace {

using TreeRow = Branwick::FolderTree::Row;

constexpr int sourceIndentPerLevel = 12;
constexpr int sourceRowHeight = 22;
constexpr int chevronWidth = 12;
constexpr int spacing = 5;
constexpr int sourceIconSize = 14;

// An empty relative path means the source's own folder, as against a folder inside it; scaffold
// rows and loose groups are ruled out by their flags.
bool isSourceRow(const TreeRow& row)
{
    return !row.isPathScaffold && !row.isLooseGroup && row.term.relativePath.isEmpty();
}

// Falls back to the style's folder icon when the symbol has no picture.
QIcon iconFor(const QString& symbol, const QStyle* style)
{
    const QIcon icon = symbolIcon(symbol);
    return icon.isNull() ? style->standardIcon(QStyle::SP_DirIcon) : icon;
}

// Where the parts of a drawn row lie; the panel hit-tests clicks with the same rectangles.
struct RowGeometry {
    // Set for childless rows too, so that labels of one depth line up; users of it must check
    // hasChildren.
    QRect chevron;
    QRect icon;
    QRect label;
    // Stays null for a scaffold row, which shows no count.
    QRect count;
    // Stays null when there is no badge, which the click handling tests for.
    QRect badge;
};

// Used both to measure the badge and to draw it, so the width always fits the text.
QString badgeText(int count)
{
    return QString::number(count) + QStringLiteral(" \u2295");
}

} // namespace

// Gives "1 new file on disk" for 1 and "3 new files on disk" for 3, each followed by the hint to
// click.
QString SourcesPanel::badgeHelp(int count)
{
    return QString::number(count) + QStringLiteral(" new file") + (count == 1 ? QString() : QStringLiteral("s"))
        + QStringLiteral(" on disk \u2014 click to import");
}

namespace {

// Places the chevron and icon from the left and the badge and count from the right; the label gets
// what remains. At depth 2 in a row starting at 0, the chevron lies at 2 * 12 + 8 = 32, the icon
// at 32 + 12 + 5 = 49 and the label at 49 + 14 + 5 = 68. Drawing and hit-testing must pass the
// same badge, or the rectangles move apart.
RowGeometry geometryOf(const QRect& rect, const TreeRow& row, const QFontMetrics& metrics, std::optional<int> badge)
{
    RowGeometry geometry;
    int x = rect.left() + row.depth * sourceIndentPerLevel + 8;
    geometry.chevron = QRect(x, rect.top(), chevronWidth, rect.height());
    x += chevronWidth + spacing;
    geometry.icon = QRect(x, rect.center().y() - sourceIconSize / 2, sourceIconSize, sourceIconSize);
    x += sourceIconSize + spacing;
    int right = rect.right() - 8;
    // Laid out before the count, so the badge is outermost and the count moves left to make room.
    if (badge) {
        const int width = metrics.horizontalAdvance(badgeText(*badge)) + 8;
        geometry.badge = QRect(right - width, rect.top() + 2, width, rect.height() - 4);
        right -= width + spacing;
    }
    if (!row.isPathScaffold) {
        const int width = metrics.horizontalAdvance(QString::number(row.count)) + 4;
        geometry.count = QRect(right - width, rect.top(), width, rect.height());
        right -= width + spacing;
    }
    // A deep row in a narrow panel can use up the width; the label then shrinks to 0 instead of
    // going negative.
    geometry.label = QRect(x, rect.top(), std::max(0, right - x), rect.height());
    return geometry;
}

} // namespace

// The shown rows as a list: each knows its place in the outline.
class SourcesPanelModel : public QAbstractListModel {
public:
    SourcesPanelModel(SourcesPanel& panel, const CatalogueSession& session)
        : QAbstractListModel(&panel)
        , m_panel(panel)
        , m_session(session)
    {
    }
    // Carries the position in the whole tree, which differs from the list position as soon as a
    // closed node hides rows above.
    static constexpr int outlineRowRole = Qt::UserRole;

    int rowCount(const QModelIndex& parent = {}) const override
    {
        // A flat list has rows only under the invalid root index.
        return parent.isValid() ? 0 : int(m_panel.shownRows().size());
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= int(m_panel.shownRows().size()))
            return {};
        const int outlineRow = m_panel.shownRows()[std::size_t(index.row())];
        // The stored outline row is used unchecked against the tree, so the shown rows have to be
        // recomputed whenever the tree changes.
        const TreeRow& row = m_session.folderOutline().folderTree().rows[std::size_t(outlineRow)];
        switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return row.label;
        case Qt::ToolTipRole:
            return m_panel.helpText(row);
        case Qt::SizeHintRole:
            return QSize(100, sourceRowHeight);
        case outlineRowRole:
            return outlineRow;
        default:
            return {};
        }
    }
    // The shown rows must be replaced inside the callback, between begin and end, because rowCount
    // reads them directly. The reset also drops the view's current index, which the key handling
    // has to restore.
    void reset(const std::function<void()>& change)
    {
        beginResetModel();
        change();
        endResetModel();
    }

private:
    SourcesPanel& m_panel;
    const CatalogueSession& m_session;
};

namespace {

// Draws a whole row itself, from the tree and the panel's state; the model supplies only the
// outline row.
class SourceRowDelegate : public QStyledItemDelegate {
public:
    SourceRowDelegate(SourcesPanel& panel, const CatalogueSession& session)
        : QStyledItemDelegate(&panel)
        , m_panel(panel)
        , m_session(session)
    {
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const int outlineRow = index.data(SourcesPanelModel::outlineRowRole).toInt();
        const auto& rows = m_session.folderOutline().folderTree().rows;
        // An outline row that no longer fits the tree draws nothing.
        if (outlineRow < 0 || std::size_t(outlineRow) >= rows.size())
            return;
        const TreeRow& row = rows[std::size_t(outlineRow)];
        // Asked of the panel, because the view runs without a selection and its option state would
        // not tell.
        const bool selected = m_panel.isSelected(row);
        const QPalette& palette = option.palette;
        // One painter serves the rows in turn, so pen, brush and antialiasing are put back at the
        // end.
        painter->save();
        if (selected)
            painter->fillRect(option.rect, palette.highlight());
        else if (option.state & QStyle::State_MouseOver)
            painter->fillRect(option.rect, QColor(128, 128, 128, 16));
        const std::optional<int> badge = m_panel.newCount(row);
        const RowGeometry geometry = geometryOf(option.rect, row, option.fontMetrics, badge);
        // Selection wins over the offline grey, so that the text stays readable on the highlight.
        const QColor text = selected ? palette.highlightedText().color()
            : row.isOffline          ? palette.color(QPalette::PlaceholderText)
                                     : palette.color(QPalette::Text);
        const QColor secondary
            = selected ? palette.highlightedText().color() : palette.color(QPalette::PlaceholderText);
        if (row.hasChildren) {
            const bool open = m_panel.openNodes().contains(row.id());
            QStyleOption arrow;
            arrow.rect = geometry.chevron.adjusted(0, 4, 0, -4);
            arrow.palette = palette;
            // Both roles are set so that the arrow gets the colour whichever of the two the style
            // draws with.
            arrow.palette.setColor(QPalette::ButtonText, secondary);
            arrow.palette.setColor(QPalette::WindowText, secondary);
            m_panel.style()->drawPrimitive(
                open ? QStyle::PE_IndicatorArrowDown : QStyle::PE_IndicatorArrowRight, &arrow, painter, &m_panel);
        }
        iconFor(m_panel.symbolName(row), m_panel.style())
            .paint(painter, geometry.icon, Qt::AlignCenter, row.isOffline ? QIcon::Disabled : QIcon::Normal);
        painter->setPen(text);
        // Shortened in the middle, so that the beginning and the end of a long name remain.
        painter->drawText(geometry.label, Qt::AlignVCenter | Qt::AlignLeft,
            option.fontMetrics.elidedText(row.label, Qt::ElideMiddle, geometry.label.width()));
        if (!row.isPathScaffold) {
            painter->setPen(secondary);
            painter->drawText(geometry.count, Qt::AlignVCenter | Qt::AlignRight, QString::number(row.count));
        }
        if (badge) {
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(Qt::NoPen);
            painter->setBrush(palette.color(QPalette::Link));
            // A corner radius of half the height rounds the ends fully.
            painter->drawRoundedRect(geometry.badge, geometry.badge.height() / 2.0, geometry.badge.height() / 2.0);
            painter->setPen(palette.color(QPalette::BrightText));
            painter->drawText(geometry.badge, Qt::AlignCenter, badgeText(*badge));
        }
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        return QSize(100, sourceRowHeight);
    }

private:
    SourcesPanel& m_panel;
    const CatalogueSession& m_session;
};

} // namespace

SourcesPanel::SourcesPanel(CatalogueSession& session, QWidget* parent)
    : QWidget(parent)
    , m_session(session)
{
    setObjectName(QStringLiteral("sourcesPanel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(12, 6, 12, 6);
    header->setSpacing(6);
    auto* title = new QLabel(QStringLiteral("SOURCES"), this);
    QFont caption = title->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    caption.setWeight(QFont::DemiBold);
    title->setFont(caption);
    title->setForegroundRole(QPalette::PlaceholderText);
    header->addWidget(title);
    header->addStretch();
    auto* subfolders = new QToolButton(this);
    subfolders->setObjectName(QStringLiteral("includeSubfolders"));
    subfolders->setCheckable(true);
    subfolders->setAutoRaise(true);
    subfolders->setText(QStringLiteral("\u21B3"));
    subfolders->setToolTip(QStringLiteral("Include subfolders when a folder is selected"));
    // Set before the connection is made, so that showing the current state does not send it back
    // to the display list.
    subfolders->setChecked(session.displayList().filters().folderFilterIncludesSubfolders);
    connect(subfolders, &QToolButton::toggled, this,
        [this](bool on) { m_session.displayList().setFolderFilterIncludesSubfolders(on); });
    m_subfolders = subfolders;
    header->addWidget(subfolders);
    column->addLayout(header);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    column->addWidget(line);

    m_stack = new QStackedWidget(this);
    auto* empty = new QWidget(m_stack);
    empty->setObjectName(QStringLiteral("noSources"));
    auto* emptyColumn = new QVBoxLayout(empty);
    emptyColumn->setAlignment(Qt::AlignCenter);
    auto* symbol = new QLabel(empty);
    symbol->setPixmap(iconFor(QStringLiteral("folder"), style()).pixmap(32, 32));
    symbol->setAlignment(Qt::AlignCenter);
    auto* emptyTitle = new QLabel(QStringLiteral("No Sources"), empty);
    QFont bold = emptyTitle->font();
    bold.setBold(true);
    emptyTitle->setFont(bold);
    emptyTitle->setAlignment(Qt::AlignCenter);
    auto* description = new QLabel(QStringLiteral("Folders you import will appear here."), empty);
    description->setAlignment(Qt::AlignCenter);
    description->setWordWrap(true);
    description->setForegroundRole(QPalette::PlaceholderText);
    emptyColumn->addWidget(symbol);
    emptyColumn->addWidget(emptyTitle);
    emptyColumn->addWidget(description);
    // Added first and so page 0, with the list as page 1; refreshRows and showsPlaceholder rely on
    // this order.
    m_stack->addWidget(empty);

    m_model = new SourcesPanelModel(*this, m_session);
    m_view = new QListView(m_stack);
    m_view->setObjectName(QStringLiteral("sourcesOutline"));
    m_view->setModel(m_model);
    // The view does not take ownership of a delegate; the panel owns it as its parent.
    m_view->setItemDelegate(new SourceRowDelegate(*this, m_session));
    m_view->setUniformItemSizes(true);
    // Turns off the view's own selection only; the current index still works and marks the
    // keyboard's place.
    m_view->setSelectionMode(QAbstractItemView::NoSelection);
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setMouseTracking(true);
    // An ever-present scroll bar keeps the rows' width, and with it the counts and badges, in
    // place when nodes open and close.
    m_view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_view->setContentsMargins(0, 6, 0, 6);
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    // Both objects are watched because mouse and tooltip events reach the viewport, while key
    // presses reach the view.
    m_view->viewport()->installEventFilter(this);
    m_view->installEventFilter(this);
    connect(m_view, &QListView::customContextMenuRequested, this, [this](const QPoint& position) {
        const QModelIndex index = m_view->indexAt(position);
        if (!index.isValid())
            return;
        QMenu* menu = makeContextMenu(index.data(SourcesPanelModel::outlineRowRole).toInt(), this);
        if (!menu)
            return;
        // popup returns at once, so the menu has to delete itself when it closes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(m_view->viewport()->mapToGlobal(position));
    });
    m_stack->addWidget(m_view);
    column->addWidget(m_stack, 1);

    connect(&m_session.folderOutline(), &FolderOutline::folderTreeChanged, this, &SourcesPanel::treeChanged);
    // Enough where only marks, counts or badges change: the delegate reads them afresh at each
    // paint, and the set of rows stays the same.
    auto repaint = [this] { m_view->viewport()->update(); };
    connect(&m_session.displayList(), &DisplayList::filtersChanged, this, [this, repaint] {
        // Without the blocker, setChecked would emit toggled and set the same filter again from
        // inside its own change signal.
        const QSignalBlocker quiet(m_subfolders);
        m_subfolders->setChecked(m_session.displayList().filters().folderFilterIncludesSubfolders);
        repaint();
    });
    connect(&m_session.folderWatcher(), &FolderWatcher::newFileCountsChanged, this, repaint);
    connect(&m_session, &CatalogueSession::rootsChanged, this, repaint);
    // The signal reports later changes only, so the tree present at the start is taken in by hand.
    treeChanged();
}

SourcesPanel::~SourcesPanel() = default;

const Branwick::FolderTree& SourcesPanel::tree() const
{
    return m_session.folderOutline().folderTree();
}

// Returns outline rows in tree order, keeping a row only if all its ancestors are open. With A
// closed and A/B open, A/B/C is hidden, as the walk up reaches A; B stays in the open set and
// shows its children again once A is opened.
std::vector<int> SourcesPanel::visibleRows(const Branwick::FolderTree& tree, const QSet<QString>& openNodes)
{
    std::vector<int> shown;
    for (std::size_t i = 0; i < tree.rows.size(); ++i) {
        bool visible = true;
        // A top row has no parent, so the walk does not start and the row is shown.
        for (std::optional<int> parent = tree.rows[i].parentIndex; parent;) {
            const TreeRow& above = tree.rows[std::size_t(*parent)];
            if (!openNodes.contains(above.id())) {
                visible = false;
                break;
            }
            parent = above.parentIndex;
        }
        if (visible)
            shown.push_back(int(i));
    }
    return shown;
}

void SourcesPanel::treeChanged()
{
    // Comes before the refresh, so that newly arrived sources are already open when the rows are
    // computed.
    seedOpenNodes();
    refreshRows();
}

// Opens a node the first time its id is seen. The id is remembered apart from the open set, so a
// node the user has closed stays closed when the tree changes again.
void SourcesPanel::seedOpenNodes()
{
    for (const TreeRow& row : tree().rows) {
        // Folders inside a source are passed over and so start closed.
        if (!row.isPathScaffold && !row.term.relativePath.isEmpty())
            continue;
        const QString id = row.id();
        if (m_seededNodes.contains(id))
            continue;
        m_seededNodes.insert(id);
        m_openNodes.insert(id);
    }
}

void SourcesPanel::refreshRows()
{
    m_model->reset([this] { m_shownRows = visibleRows(tree(), m_openNodes); });
    // Judged by the whole tree, not by the shown rows.
    m_stack->setCurrentIndex(tree().rows.empty() ? 0 : 1);
}

bool SourcesPanel::showsPlaceholder() const
{
    return m_stack->currentIndex() == 0;
}

void SourcesPanel::toggleNode(const QString& id)
{
    // QSet::remove returns whether the id was there, so the one call both tests and closes.
    if (!m_openNodes.remove(id))
        m_openNodes.insert(id);
    refreshRows();
}

// --- Rows ---

QString SourcesPanel::symbolName(const TreeRow& row) const
{
    // The order of the tests decides: a loose group keeps its own symbol even when offline, and
    // being offline hides the difference between drive, source and folder.
    if (row.isLooseGroup)
        return QStringLiteral("doc.on.doc");
    if (row.isOffline)
        return QStringLiteral("externaldrive.trianglebadge.exclamationmark");
    if (row.isPathScaffold)
        return row.depth == 0 ? QStringLiteral("externaldrive") : QStringLiteral("folder");
    if (row.term.relativePath.isEmpty())
        return QStringLiteral("folder.fill");
    return QStringLiteral("folder");
}

// A folder "2024/May" in a source at "/media/photos" reads "/media/photos/2024/May", with the
// offline note added if it applies.
QString SourcesPanel::helpText(const TreeRow& row) const
{
    if (row.isLooseGroup)
        return Branwick::FolderTreeBuilder::looseGroupLabel();
    // A scaffold row's relativePath is shown alone, with no root looked up for it; the context
    // menu's reveal action uses it the same way.
    if (row.isPathScaffold)
        return row.term.relativePath;
    const auto root = m_session.rootsByID().find(row.term.rootID);
    // A root the session does not know is shown by the row's label.
    QString text = root == m_session.rootsByID().end() ? row.label : root->second.path;
    if (!row.term.relativePath.isEmpty())
        text += QLatin1Char('/') + row.term.relativePath;
    if (row.isOffline)
        text += QStringLiteral(" \u2014 offline");
    return text;
}

// Counts are kept by root, so only a source's own row gets one; a folder inside it would otherwise
// repeat the number for the whole source.
std::optional<int> SourcesPanel::newCount(const TreeRow& row) const
{
    if (!isSourceRow(row))
        return std::nullopt;
    const auto& counts = m_session.folderWatcher().newFileCounts();
    const auto found = counts.find(row.term.rootID);
    if (found == counts.end())
        return std::nullopt;
    return found->second;
}

bool SourcesPanel::isSelected(const TreeRow& row) const
{
    // Compares the whole term, so a source's row does not light up when only a folder inside it is
    // filtered.
    return m_session.displayList().filters().folderFilter.contains(row.term);
}

void SourcesPanel::activateRow(int index, bool extending)
{
    if (index < 0 || std::size_t(index) >= tree().rows.size())
        return;
    // Copied, so that the values passed on do not depend on the tree's storage while session code
    // runs.
    const TreeRow row = tree().rows[std::size_t(index)];
    // A scaffold row is not used as a filter; activating it opens or closes it instead.
    if (row.isPathScaffold) {
        toggleNode(row.id());
        return;
    }
    m_session.sourceCommands().applyFolderFilter(row.term.rootID, row.term.relativePath, extending);
}

// True means that a node was opened or closed and the rows were laid out again; false leaves the
// key to the view.
bool SourcesPanel::handleArrow(int index, bool right)
{
    if (index < 0 || std::size_t(index) >= tree().rows.size())
        return false;
    const TreeRow& row = tree().rows[std::size_t(index)];
    const bool open = m_openNodes.contains(row.id());
    if (!right && open) {
        toggleNode(row.id());
        return true;
    }
    if (right && row.hasChildren && !open) {
        toggleNode(row.id());
        return true;
    }
    return false;
}

void SourcesPanel::importNewFiles(int index)
{
    if (index < 0 || std::size_t(index) >= tree().rows.size())
        return;
    // Works on the row's root, so the import covers the source and not a single folder.
    m_session.folderWatcher().importNewFiles(tree().rows[std::size_t(index)].term.rootID, true);
}

// Returns null for an index outside the tree; otherwise the menu belongs to the given parent.
// Scaffold rows get only the reveal action and loose groups only the selection, folders add reveal
// and removal, and a source's own row also has its watch and import settings.
QMenu* SourcesPanel::makeContextMenu(int index, QWidget* parent)
{
    if (index < 0 || std::size_t(index) >= tree().rows.size())
        return nullptr;
    const TreeRow row = tree().rows[std::size_t(index)];
    auto* menu = new QMenu(parent);
    // The menu outlives this call, so its actions capture this guarded pointer with plain copies
    // of the root id and path, and do nothing once the session is gone.
    QPointer<CatalogueSession> session(&m_session);
    const std::int64_t rootID = row.term.rootID;
    const QString path = row.term.relativePath;
    // Returns the action so that the caller can set its enabled state; the object name identifies
    // an item apart from its title.
    auto add = [menu](const QString& title, const QString& name, std::function<void()> action) {
        QAction* item = menu->addAction(title);
        item->setObjectName(name);
        QObject::connect(item, &QAction::triggered, menu, std::move(action));
        return item;
    };
    if (row.isPathScaffold) {
        add(QStringLiteral("Show in File Manager"), QStringLiteral("reveal"), [session, path] {
            if (session)
                session->sourceCommands().revealPath(path);
        });
        return menu;
    }
    add(QStringLiteral("Select Media Items"), QStringLiteral("selectItems"), [session, rootID, path] {
        if (session)
            session->sourceCommands().selectItemsInFolder(rootID, path);
    });
    if (row.isLooseGroup)
        return menu;
    add(QStringLiteral("Show in File Manager"), QStringLiteral("reveal"), [session, rootID, path] {
        if (session)
            session->sourceCommands().revealSourceInFinder(rootID, path);
    });
    menu->addSeparator();
    // Read once while the menu is built; an open menu does not follow later changes.
    const bool locked = m_session.isLocked();
    const bool importing = m_session.isImporting();
    const auto root = m_session.rootsByID().find(rootID);
    // Guards each use of the iterator below, which must not be read when the root is missing.
    const bool known = root != m_session.rootsByID().end();
    if (isSourceRow(row)) {
        QMenu* watch = menu->addMenu(QStringLiteral("Watch for Changes"));
        watch->menuAction()->setObjectName(QStringLiteral("watch"));
        // Makes the intervals exclude each other; parented to the submenu, it goes away with it.
        auto* choices = new QActionGroup(watch);
        // An unknown root counts as never watched, which also leaves automatic import disabled.
        const WatchInterval current = known ? root->second.watchInterval : WatchInterval::never;
        for (WatchInterval interval : allWatchIntervals) {
            QAction* choice = watch->addAction(title(interval));
            choice->setObjectName(QStringLiteral("watch-%1").arg(rawValue(interval)));
            choice->setCheckable(true);
            choice->setChecked(interval == current);
            choices->addAction(choice);
            connect(choice, &QAction::triggered, watch, [session, rootID, interval] {
                if (session)
                    setWatchInterval(session->state(), session->folderWatcher(), interval, rootID);
            });
        }
        watch->addSeparator();
        QAction* automatic = watch->addAction(QStringLiteral("Import New Files Automatically"));
        automatic->setObjectName(QStringLiteral("autoImport"));
        automatic->setCheckable(true);
        automatic->setChecked(known && root->second.autoImportsNewFiles);
        // Automatic import depends on watching, so it is offered only with an interval other than
        // never.
        automatic->setEnabled(known && current != WatchInterval::never);
        connect(automatic, &QAction::triggered, watch, [session, rootID](bool on) {
            if (session)
                setWatchAutoImport(session->state(), session->folderWatcher(), on, rootID);
        });
        // Clearing stores no criteria at all, and is offered only if the root has some. The test
        // of known comes before the criteria are read.
        add(QStringLiteral("Clear Import Criteria"), QStringLiteral("clearCriteria"), [session, rootID] {
            if (session)
                setRootCriteria(session->state(), session->folderWatcher(), std::nullopt, rootID);
        })->setEnabled(!locked && !importing && known && root->second.criteria.has_value());
        add(QStringLiteral("Reset Folder Path\u2026"), QStringLiteral("resetFolderPath"), [session, rootID] {
            // After the menu has closed: the command puts up its own panel.
            QTimer::singleShot(0, session, [session, rootID] {
                if (session)
                    session->sourceCommands().resetFolderPath(rootID);
            });
        })->setEnabled(!locked && !importing);
    }
    // On a source's own row the path is empty, so the term names the whole source. Unlike the
    // folder reset, removal is also held back during regeneration.
    add(QStringLiteral("Remove from Catalogue\u2026"), QStringLiteral("remove"), [session, rootID, path] {
        // Put off to the next turn of the event loop, like the folder reset.
        QTimer::singleShot(0, session, [session, rootID, path] {
            if (session)
                session->sourceCommands().removeFolderFromCatalogue({ rootID, path });
        });
    })->setEnabled(!locked && !importing && !m_session.isRegenerating());
    return menu;
}

// --- Pointer and keys ---

QString SourcesPanel::toolTipAt(const QPoint& viewportPoint) const
{
    const QModelIndex index = m_view->indexAt(viewportPoint);
    if (!index.isValid())
        return {};
    const TreeRow& row = tree().rows[std::size_t(index.data(SourcesPanelModel::outlineRowRole).toInt())];
    const std::optional<int> badge = newCount(row);
    // Rebuilds the painted layout for this row; the view's font metrics have to match those the
    // delegate was given, or the badge's area would be off.
    const RowGeometry geometry = geometryOf(m_view->visualRect(index), row, m_view->fontMetrics(), badge);
    if (badge && geometry.badge.contains(viewportPoint))
        return badgeHelp(*badge);
    return helpText(row);
}

// Handles tooltips and left-button releases on the viewport, and the Left and Right keys on the
// view. True means the event is used up, false lets the view handle it.
bool SourcesPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_view->viewport() && event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString text = toolTipAt(help->pos());
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, m_view->viewport());
        // Used up even without a text, so that the view does not put up a tooltip of its own.
        return true;
    }
    if (watched == m_view->viewport() && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        const QModelIndex index = m_view->indexAt(mouse->position().toPoint());
        if (!index.isValid())
            return false;
        const int outlineRow = index.data(SourcesPanelModel::outlineRowRole).toInt();
        const TreeRow& row = tree().rows[std::size_t(outlineRow)];
        const RowGeometry geometry = geometryOf(m_view->visualRect(index), row, m_view->fontMetrics(), newCount(row));
        const QPoint at = mouse->position().toPoint();
        // Done before the action, because opening or closing a node resets the model and makes
        // this index stale.
        m_view->setCurrentIndex(index);
        // Without children the chevron's area counts as part of the row, and a click there
        // activates it.
        if (row.hasChildren && geometry.chevron.contains(at)) {
            toggleNode(row.id());
        } else if (!geometry.badge.isNull() && geometry.badge.contains(at)) {
            importNewFiles(outlineRow);
        } else {
            // Ctrl is passed on as extending, for adding to the filter.
            activateRow(outlineRow, mouse->modifiers() & Qt::ControlModifier);
        }
        return true;
    }
    if (watched == m_view && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Up and Down remain with the list view, which moves the current index.
        if (key->key() != Qt::Key_Left && key->key() != Qt::Key_Right)
            return false;
        const QModelIndex index = m_view->currentIndex();
        if (!index.isValid())
            return false;
        // Taken before the arrow is handled, since the reset invalidates the index while the id
        // stays the same.
        const QString id = tree().rows[std::size_t(index.data(SourcesPanelModel::outlineRowRole).toInt())].id();
        if (!handleArrow(index.data(SourcesPanelModel::outlineRowRole).toInt(), key->key() == Qt::Key_Right))
            return false;
        // The row keeps the keyboard's place after the rows were laid out again.
        for (int i = 0; i < m_model->rowCount(); ++i) {
            const QModelIndex candidate = m_model->index(i);
            // Opening or closing a node hides or shows only rows below it, so the row itself is
            // still in the list and is found again by its id.
            if (tree().rows[std::size_t(candidate.data(SourcesPanelModel::outlineRowRole).toInt())].id() == id) {
                m_view->setCurrentIndex(candidate);
                break;
            }
        }
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace Trovella
