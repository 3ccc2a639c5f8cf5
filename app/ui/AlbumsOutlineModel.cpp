/*
 * Presents the session's album tree to a Qt item view as one column of rows, with "All Albums"
 * first and the albums and folders after it. The tree is flattened into m_nodes, and each model
 * index carries its node's position there, so m_nodes, m_roots and m_nodeOf must change together.
 * Session signals lead to sync, which rebuilds the nodes and either resets the model or reports
 * only the changed rows, or to updateCounts, which touches badges alone. Edits and drops go the
 * other way: they call the session and leave the nodes as they are until its signals come back.
 * While a drag hovers, validateDrop decides what is offered, and acceptDrop carries the drop out.
 */
#include "AlbumsOutlineModel.h"

#include "SymbolIcons.h"

#include "app/model/AlbumIDsTransfer.h"
#include "app/session/AlbumMembership.h"
#include "app/session/AlbumTree.h"
#include "app/session/CatalogueSession.h"
#include "app/session/DragOut.h"
#include "app/session/ImportJobs.h"

#include <QMimeData>
#include <QUrl>

#include <set>
#include <utility>

namespace Trovella {

namespace {

using Kind = OutlineItem::Kind;

// Anything that is not a folder becomes an album entry, so callers must rule out "All Albums"
// first, as mimeData does.
SidebarEntryID entryOf(const OutlineItem& item)
{
    return item.kind == Kind::folder ? SidebarEntryID::folder(item.id) : SidebarEntryID::album(item.id);
}

} // namespace

// The nodes and their lookups are built before any signal is connected, so each handler finds a
// complete model.
AlbumsOutlineModel::AlbumsOutlineModel(CatalogueSession& session, QObject* parent)
    : QAbstractItemModel(parent)
    , m_session(session)
{
    m_nodes = buildNodes();
    indexNodes();
    m_locked = session.isLocked();
    connect(&session.albumTree(), &AlbumTree::albumCountsChanged, this, &AlbumsOutlineModel::updateCounts);
    // When updateCounts has already brought the badges up to date, the full rebuild is skipped.
    // Reading the flag also clears it, so one count update spares one sync at most.
    connect(&session, &CatalogueSession::albumsChanged, this, [this] {
        if (!std::exchange(m_countsCurrent, false))
            sync();
    });
    connect(&session, &CatalogueSession::foldersChanged, this, &AlbumsOutlineModel::sync);
    connect(&session, &CatalogueSession::isLockedChanged, this, [this] {
        // Stored before dataChanged goes out, because flags() answers from this copy when the view
        // asks again.
        m_locked = m_session.isLocked();
        // Flags changed: editing and dragging follow the lock.
        if (!m_nodes.empty())
            Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, 0));
    });
}

AlbumsOutlineModel::~AlbumsOutlineModel() = default;

// --- The tree ---

std::vector<AlbumsOutlineModel::Node> AlbumsOutlineModel::buildNodes() const
{
    // Nodes are laid down depth first, each parent before its children. Two builds of an unchanged
    // tree therefore give the same order, which lets sync compare them position by position.
    const AlbumTree& tree = m_session.albumTree();
    const std::map<std::int64_t, int> counts = tree.recursiveAlbumCounts();
    std::vector<Node> nodes;
    // "All Albums" has no parent and takes row 0, and its badge is the number of albums.
    nodes.push_back(Node { OutlineItem { Kind::allAlbums, 0 }, -1, 0, {}, QStringLiteral("All Albums"),
        QStringLiteral("square.grid.2x2"), int(tree.albums().size()) });
    // A folder is expanded only the first time it is met, so a folder that turned up inside itself
    // could not make the recursion endless.
    std::set<std::int64_t> visited;
    std::function<void(FolderID, int)> add = [&](FolderID parent, int parentNode) {
        // Top-level entries start at row 1, after "All Albums"; entries inside a folder start at
        // 0. acceptDrop takes this 1 off again when it turns a row into a position in the tree.
        int row = parentNode < 0 ? 1 : 0;
        for (const SidebarEntry& entry : tree.sidebarChildren(parent)) {
            Node n;
            n.parent = parentNode;
            n.row = row++;
            if (const Album* album = std::get_if<Album>(&entry.payload)) {
                n.item = OutlineItem { Kind::album, album->id };
                n.name = album->name;
                n.symbol = album->isSmart() ? QStringLiteral("gearshape") : QStringLiteral("rectangle.stack");
                n.badge = album->count;
            } else {
                const AlbumFolder& folder = std::get<AlbumFolder>(entry.payload);
                n.item = OutlineItem { Kind::folder, folder.id };
                n.name = folder.name;
                n.symbol = QStringLiteral("folder");
                const auto count = counts.find(folder.id);
                n.badge = count == counts.end() ? 0 : count->second;
            }
            const int at = int(nodes.size());
            nodes.push_back(std::move(n));
            if (parentNode >= 0)
                nodes[std::size_t(parentNode)].children.push_back(at);
            // The node is looked up by position each time, since the push_back calls in the
            // recursion can move the vector's storage and would leave a reference dangling.
            if (nodes[std::size_t(at)].item.kind == Kind::folder
                && visited.insert(nodes[std::size_t(at)].item.id).second)
                add(nodes[std::size_t(at)].item.id, at);
        }
    };
    add(std::nullopt, -1);
    return nodes;
}

void AlbumsOutlineModel::setHeld(bool held)
{
    // The flag must change before sync runs, as sync returns at once while it is set. Changes that
    // arrive during the hold are not queued; the rebuild on release picks them all up.
    m_held = held;
    if (!held)
        sync();
}

void AlbumsOutlineModel::sync()
{
    if (m_held)
        return;
    std::vector<Node> fresh = buildNodes();
    // The shape is the same when each position holds the same item under the same parent at the
    // same row; names, symbols and badges do not count. The sizes are compared first because
    // std::equal reads m_nodes as far as fresh reaches.
    const bool sameShape = fresh.size() == m_nodes.size()
        && std::equal(fresh.begin(), fresh.end(), m_nodes.begin(),
            [](const Node& a, const Node& b) { return a.item == b.item && a.parent == b.parent && a.row == b.row; });
    if (!sameShape) {
        // A reset makes the view drop its indexes, so it is kept for changes of shape. The lookups
        // are rebuilt inside it, before the view can ask for rows again.
        beginResetModel();
        m_nodes = std::move(fresh);
        indexNodes();
        endResetModel();
        Q_EMIT synced(true);
        return;
    }
    for (std::size_t i = 0; i < fresh.size(); ++i) {
        if (fresh[i] == m_nodes[i])
            continue;
        m_nodes[i] = std::move(fresh[i]);
        // With the shape unchanged, position i still means the same item, so existing indexes stay
        // valid and a rename costs a repaint of one row.
        const QModelIndex changed = createIndex(m_nodes[i].row, 0, quintptr(i));
        Q_EMIT dataChanged(changed, changed);
    }
    Q_EMIT synced(false);
}

void AlbumsOutlineModel::updateCounts(const std::vector<std::int64_t>& albumIDs)
{
    // Held, the model catches up in full when released.
    if (m_held)
        return;
    const AlbumTree& tree = m_session.albumTree();
    for (std::int64_t id : albumIDs) {
        // Albums without a node, or no longer in the tree, are passed over; a change of shape is
        // left to sync.
        const auto found = m_nodeOf.find(std::make_pair(int(Kind::album), id));
        const Album* album = tree.album(id);
        if (found == m_nodeOf.end() || !album)
            continue;
        Node& n = m_nodes[std::size_t(found->second)];
        if (n.badge == album->count)
            continue;
        n.badge = album->count;
        const QModelIndex changed = createIndex(n.row, 0, quintptr(found->second));
        Q_EMIT dataChanged(changed, changed, { BadgeRole });
    }
    // Tells the albumsChanged handler that the counts are done. It is not set while the model is
    // held, since the early return comes first.
    m_countsCurrent = true;
}

const AlbumsOutlineModel::Node* AlbumsOutlineModel::node(const QModelIndex& index) const
{
    // Turns an index back into its node, or null for an invalid index, one from another model or
    // one past the end. The pointer lasts only until m_nodes is next replaced.
    if (!index.isValid() || index.model() != this || index.internalId() >= m_nodes.size())
        return nullptr;
    return &m_nodes[index.internalId()];
}

OutlineItem AlbumsOutlineModel::item(const QModelIndex& index) const
{
    const Node* n = node(index);
    return n ? n->item : OutlineItem {};
}

void AlbumsOutlineModel::indexNodes()
{
    // Top-level nodes are met in row order, so m_roots[row] is the node whose row is that number.
    // For an item that occurs twice, emplace keeps the first position.
    m_roots.clear();
    m_nodeOf.clear();
    for (std::size_t i = 0; i < m_nodes.size(); ++i) {
        if (m_nodes[i].parent < 0)
            m_roots.push_back(int(i));
        m_nodeOf.emplace(std::make_pair(int(m_nodes[i].item.kind), m_nodes[i].item.id), int(i));
    }
}

QModelIndex AlbumsOutlineModel::indexOf(const OutlineItem& item) const
{
    const auto found = m_nodeOf.find(std::make_pair(int(item.kind), item.id));
    if (found == m_nodeOf.end())
        return {};
    // The row is counted within the parent, while the internal id is the position in m_nodes. For
    // the first entry of a folder stored at position 5, these are row 0 and id 6.
    return createIndex(m_nodes[std::size_t(found->second)].row, 0, quintptr(found->second));
}

QModelIndex AlbumsOutlineModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || row < 0)
        return {};
    const std::vector<int>& rows = parent.isValid() ? node(parent)->children : m_roots;
    if (row >= int(rows.size()))
        return {};
    return createIndex(row, 0, quintptr(rows[std::size_t(row)]));
}

QModelIndex AlbumsOutlineModel::parent(const QModelIndex& child) const
{
    const Node* n = node(child);
    if (!n || n->parent < 0)
        return {};
    return createIndex(m_nodes[std::size_t(n->parent)].row, 0, quintptr(n->parent));
}

int AlbumsOutlineModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return int(m_roots.size());
    const Node* n = node(parent);
    return n ? int(n->children.size()) : 0;
}

int AlbumsOutlineModel::columnCount(const QModelIndex&) const
{
    return 1;
}

bool AlbumsOutlineModel::hasChildren(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return !m_roots.empty();
    // A folder shows its disclosure control also when it is empty.
    const Node* n = node(parent);
    return n && n->item.kind == Kind::folder;
}

QVariant AlbumsOutlineModel::data(const QModelIndex& index, int role) const
{
    const Node* n = node(index);
    if (!n)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return n->name;
    case Qt::DecorationRole:
        return symbolIcon(n->symbol);
    case Qt::ToolTipRole:
        return n->name;
    case BadgeRole:
        // A count of zero gives an empty text instead of "0".
        return n->badge > 0 ? QString::number(n->badge) : QString();
    case SymbolRole:
        return n->symbol;
    case KindRole:
        return int(n->item.kind);
    case IDRole:
        return qint64(n->item.id);
    default:
        return {};
    }
}

bool AlbumsOutlineModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    const Node* n = node(index);
    // The node keeps its old name here; the new one arrives when sync rebuilds. True means the
    // edit was handed to the session, not that the name changed.
    if (!n || role != Qt::EditRole)
        return false;
    // The session trims the name and ignores an empty, unchanged or locked one.
    if (n->item.kind == Kind::album)
        m_session.albumTree().setAlbumName(n->item.id, value.toString());
    else if (n->item.kind == Kind::folder)
        m_session.albumTree().setFolderName(n->item.id, value.toString());
    else
        return false;
    return true;
}

Qt::ItemFlags AlbumsOutlineModel::flags(const QModelIndex& index) const
{
    const Node* n = node(index);
    // The invalid index stands for the top level, which must take drops so that rows can be moved
    // between the top rows.
    if (!n)
        return Qt::ItemIsDropEnabled;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDropEnabled;
    if (n->item.kind != Kind::allAlbums && !m_locked)
        flags |= Qt::ItemIsEditable | Qt::ItemIsDragEnabled;
    return flags;
}

// --- Dragging rows ---

QString AlbumsOutlineModel::sidebarEntryText(const SidebarEntryID& entry, const QUuid& source)
{
    // The text has the form kind:id:source, for instance "folder:12:" followed by the session's
    // identity in capitals without braces. readSidebarEntry takes it apart again, so the two must
    // change together.
    const QString kind
        = entry.kind == SidebarEntryID::Kind::folder ? QStringLiteral("folder") : QStringLiteral("album");
    return kind + QLatin1Char(':') + QString::number(entry.id) + QLatin1Char(':')
        + source.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<SidebarEntryID> AlbumsOutlineModel::readSidebarEntry(const QMimeData* data) const
{
    if (!data || !data->hasFormat(QString::fromLatin1(PasteboardType::sidebarEntry)))
        return std::nullopt;
    const QString text = QString::fromUtf8(data->data(QString::fromLatin1(PasteboardType::sidebarEntry)));
    // At most two splits, empty pieces left out.
    QStringList pieces;
    qsizetype start = 0;
    while (start <= text.size()) {
        // After two pieces the rest is taken whole. "album:5:X" gives "album", "5" and "X";
        // "album:5:" leaves only two pieces and is refused below.
        const qsizetype colon = pieces.size() < 2 ? text.indexOf(QLatin1Char(':'), start) : -1;
        const QString piece = text.mid(start, colon < 0 ? -1 : colon - start);
        if (!piece.isEmpty())
            pieces.append(piece);
        if (colon < 0)
            break;
        start = colon + 1;
    }
    if (pieces.size() != 3)
        return std::nullopt;
    bool isNumber = false;
    const std::int64_t id = pieces[1].toLongLong(&isNumber);
    if (!isNumber)
        return std::nullopt;
    const QUuid source = QUuid::fromString(pieces[2]);
    // A row is accepted only from the session it was dragged in, because the id means nothing in
    // another catalogue.
    if (source.isNull() || source != m_session.dragSourceIdentity())
        return std::nullopt;
    if (pieces[0] == QLatin1String("folder"))
        return SidebarEntryID::folder(id);
    if (pieces[0] == QLatin1String("album"))
        return SidebarEntryID::album(id);
    return std::nullopt;
}

QStringList AlbumsOutlineModel::mimeTypes() const
{
    // The view checks a drag against these formats before it asks canDropMimeData, so a format
    // missing here would not reach classify through the view.
    return { QString::fromLatin1(PasteboardType::sidebarEntry), QStringLiteral("text/uri-list"),
        QString::fromLatin1(PasteboardType::albumIDs) };
}

QMimeData* AlbumsOutlineModel::mimeData(const QModelIndexList& indexes) const
{
    // One row is dragged at a time, as the text holds a single entry. Without data, the view
    // starts no drag.
    if (m_locked || indexes.size() != 1)
        return nullptr;
    const OutlineItem dragged = item(indexes.front());
    if (dragged.kind == Kind::allAlbums)
        return nullptr;
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(PasteboardType::sidebarEntry),
        sidebarEntryText(entryOf(dragged), m_session.dragSourceIdentity()).toUtf8());
    return data;
}

Qt::DropActions AlbumsOutlineModel::supportedDropActions() const
{
    return Qt::CopyAction | Qt::MoveAction;
}

Qt::DropActions AlbumsOutlineModel::supportedDragActions() const
{
    return Qt::MoveAction;
}

// --- Drops ---

AlbumsOutlineModel::DropKind AlbumsOutlineModel::classify(const QMimeData* data) const
{
    if (!data)
        return DropKind::none;
    // The order matters: the session's own drag is recognised first, so that items dragged from it
    // are added to an album and not imported as files, even if they carry URLs.
    if (m_session.dragOut().isOwnDrag(data))
        return DropKind::ownItems;
    if (data->hasUrls())
        return DropKind::files;
    if (data->hasFormat(QString::fromLatin1(PasteboardType::albumIDs)))
        return DropKind::albumTiles;
    if (readSidebarEntry(data))
        return DropKind::sidebarRow;
    return DropKind::none;
}

std::optional<OutlineItem> AlbumsOutlineModel::targetOf(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return std::nullopt;
    return item(parent);
}

Qt::DropAction AlbumsOutlineModel::validateDrop(const QMimeData* data, const QModelIndex& parent, int row) const
{
    if (m_locked)
        return Qt::IgnoreAction;
    // No target means the top level. A row of -1 means the drop is on the target itself, or on
    // empty space when there is none; any other row is a gap between rows.
    const std::optional<OutlineItem> target = targetOf(parent);
    const AlbumTree& tree = m_session.albumTree();
    const bool ontoFolder = target && target->kind == Kind::folder;
    switch (classify(data)) {
    case DropKind::none:
        return Qt::IgnoreAction;
    case DropKind::ownItems: {
        const Album* album = target && target->kind == Kind::album && row == -1 ? tree.album(target->id) : nullptr;
        return album && !album->isSmart() ? Qt::CopyAction : Qt::IgnoreAction;
    }
    case DropKind::files:
        return Qt::CopyAction; // anywhere: the whole outline takes it
    case DropKind::albumTiles:
        return ontoFolder && row == -1 ? Qt::MoveAction : Qt::IgnoreAction;
    case DropKind::sidebarRow:
        break;
    }
    // Reading the entry again cannot fail, since classify returns sidebarRow only after the same
    // data was read successfully.
    const SidebarEntryID entry = *readSidebarEntry(data);
    const bool betweenTopRows = !target && row != -1;
    // An album may go onto a folder, between its rows or between top rows, but not onto empty
    // space, where there is no target and the row is -1.
    if (entry.kind == SidebarEntryID::Kind::album)
        return ontoFolder || betweenTopRows ? Qt::MoveAction : Qt::IgnoreAction;
    if (betweenTopRows)
        return Qt::MoveAction;
    if (!ontoFolder)
        return Qt::IgnoreAction;
    if (tree.canMoveFolder(entry.id, target->id))
        return Qt::MoveAction;
    // Between its own siblings it reorders.
    return row >= 0 && tree.parentOf(entry) == target->id ? Qt::MoveAction : Qt::IgnoreAction;
}

bool AlbumsOutlineModel::acceptDrop(const QMimeData* data, const QModelIndex& parent, int row)
{
    if (m_locked)
        return false;
    const std::optional<OutlineItem> target = targetOf(parent);
    AlbumTree& tree = m_session.albumTree();
    const std::optional<std::int64_t> folder
        = target && target->kind == Kind::folder ? std::optional<std::int64_t>(target->id) : std::nullopt;
    switch (classify(data)) {
    case DropKind::none:
        return false;
    case DropKind::ownItems: {
        const Album* album = target && target->kind == Kind::album ? tree.album(target->id) : nullptr;
        if (!album || album->isSmart() || row != -1)
            return false;
        const std::vector<ItemID>& dragged = m_session.dragOut().draggedItemIDs();
        if (dragged.empty())
            return false;
        return m_session.albumMembershipEdits().addItemsToAlbum(ItemIDSet(dragged.begin(), dragged.end()), album->id);
    }
    case DropKind::files: {
        QStringList paths;
        for (const QUrl& url : data->urls()) {
            // One URL that is not a local file refuses the whole drop, so nothing is imported in
            // part.
            if (!url.isLocalFile())
                return false;
            paths.append(url.toLocalFile());
        }
        if (paths.isEmpty())
            return false;
        m_session.importJobs().enqueueImport(paths, std::nullopt, std::nullopt, std::nullopt, true);
        return true;
    }
    case DropKind::albumTiles: {
        if (!folder)
            return false;
        const std::optional<AlbumIDsTransfer> transfer
            = AlbumIDsTransfer::fromJSON(data->data(QString::fromLatin1(PasteboardType::albumIDs)));
        if (!transfer)
            return false;
        bool moved = false;
        // The move stands before the "or" so that it runs for each album, even after an earlier
        // one has succeeded. The drop counts as taken when at least one album moved.
        for (std::int64_t id : tree.albumIDsFromTransfers({ *transfer }))
            moved = tree.moveAlbum(id, *folder) || moved;
        return moved;
    }
    case DropKind::sidebarRow:
        break;
    }
    const SidebarEntryID entry = *readSidebarEntry(data);
    // Above or just below "All Albums" means the start of the top level.
    const int j = !target && row != -1 && row < 2 ? 1 : row;
    const FolderID current = tree.parentOf(entry);
    const bool isAlbum = entry.kind == SidebarEntryID::Kind::album;
    // A drop the session refuses (the entry is there already, a folder too deep) is not taken.
    if (!target && j != -1) {
        // An entry without a parent folder is reordered within the top level. One that comes out
        // of a folder is moved there instead, with no folder as its destination.
        if (!current) {
            const std::optional<std::size_t> k = tree.topLevelIndex(entry);
            return k && tree.reorderTopLevel({ *k }, std::size_t(j - 1));
        }
        return isAlbum ? tree.moveAlbum(entry.id, std::nullopt, j - 1) : tree.moveFolder(entry.id, std::nullopt, j - 1);
    }
    if (!folder)
        return false;
    // Dropped on the folder itself, the entry is moved without a position.
    if (j == -1)
        return isAlbum ? tree.moveAlbum(entry.id, *folder) : tree.moveFolder(entry.id, *folder);
    // Within the same folder the entry is only reordered; validateDrop lets this through although
    // canMoveFolder may refuse the folder it is already in.
    if (current == folder)
        return tree.reorderEntry(entry, folder, j);
    return isAlbum ? tree.moveAlbum(entry.id, *folder, j) : tree.moveFolder(entry.id, *folder, j);
}

bool AlbumsOutlineModel::canDropMimeData(
    const QMimeData* data, Qt::DropAction, int row, int, const QModelIndex& parent) const
{
    // The proposed action is ignored, since the kind of data and the target alone decide. Hovering
    // and dropping share the same parent and row, with -1 for a drop directly on a row.
    return validateDrop(data, parent, row) != Qt::IgnoreAction;
}

bool AlbumsOutlineModel::dropMimeData(const QMimeData* data, Qt::DropAction, int row, int, const QModelIndex& parent)
{
    return acceptDrop(data, parent, row);
}

} // namespace Trovella
