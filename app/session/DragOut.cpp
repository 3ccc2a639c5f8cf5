/*
 * Turns library items into file URLs for dragging out of the window or revealing in the Finder,
 * and later recognises such a drag when it comes back over the window. Drag entry points for lists
 * and for the focused item end in dragOutURLs, which hands out either a URL for each requested
 * item or none, with a refusal text. That call also records the dragged ids and paths, and
 * isOwnDrag compares incoming data with them, so it must run before the drag is tested. Grid drags
 * instead exchange URL strings, made from the selection and later mapped back to items.
 */
#include "DragOut.h"

#include "DisplayList.h"
#include "ItemLibrary.h"
#include "Revealer.h"
#include "SelectionModel.h"
#include "SessionState.h"
#include "SourceAccess.h"

#include <QDir>
#include <QLocale>
#include <QMimeData>

#include <algorithm>
#include <map>
#include <unordered_set>

namespace Trovella {

namespace {
// Both the recorded paths and the incoming ones pass through here, so spelling differences do not
// matter: /a/./b//c.jpg becomes /a/b/c.jpg. Symbolic links are not resolved.
QString standardPath(const QUrl& url)
{
    return QDir::cleanPath(url.toLocalFile());
}
} // namespace

QString DragOut::sourceMimeType()
{
    return QStringLiteral("application/x-trovella-drag-source");
}

DragOut::DragOut(const SessionState& state, const DisplayList& display, const SelectionModel& selection,
    const SourceAccess& access, QUuid identity, Revealer* revealer, QObject* parent)
    : QObject(parent)
    , m_state(state)
    , m_display(display)
    , m_selectionModel(selection)
    , m_access(access)
    , m_identity(identity)
    , m_revealer(revealer)
{
    // A refusal describes the items last asked for, so it is withdrawn as soon as the selection or
    // the focus moves on.
    connect(&state, &SessionState::selectionChanged, this, [this] { setDragRefusal(std::nullopt); });
    connect(&state, &SessionState::focusedItemIDChanged, this, [this] { setDragRefusal(std::nullopt); });
}

DragOut::~DragOut() = default;

void DragOut::setDragRefusal(const std::optional<QString>& text)
{
    // Repeating the same text, or clearing an empty one, emits no signal.
    if (m_dragRefusal == text)
        return;
    m_dragRefusal = text;
    Q_EMIT dragRefusalChanged();
}

std::optional<QUrl> DragOut::fileURL(ItemID id) const
{
    const ItemLibrary& library = m_state.library();
    const Row row = library.rowOf(id);
    if (row == noRow)
        return std::nullopt;
    const auto [access, roots] = m_access.rootAccessSnapshot();
    const auto path = SourceAccess::resolveItemURL(library, row, access, roots);
    if (!path)
        return std::nullopt;
    return QUrl::fromLocalFile(*path);
}

// Items whose path cannot be resolved are skipped and the rest are still revealed, unlike a drag,
// which is refused as a whole. The URLs follow the order of the session's item rows.
void DragOut::revealInFinder(const ItemSelection& items) const
{
    if (!m_revealer || items.empty())
        return;
    const ItemLibrary& library = m_state.library();
    // One snapshot serves the whole loop, so each path is resolved against the same state of the
    // roots.
    const auto [access, roots] = m_access.rootAccessSnapshot();
    QList<QUrl> urls;
    for (Row row : m_state.itemRows()) {
        if (!items.containsRow(row))
            continue;
        if (const auto path = SourceAccess::resolveItemURL(library, row, access, roots))
            urls.append(QUrl::fromLocalFile(*path));
    }
    if (!urls.isEmpty())
        m_revealer->reveal(urls);
}

void DragOut::revealItem(ItemID id) const
{
    const ItemLibrary& library = m_state.library();
    const Row row = library.rowOf(id);
    if (!m_revealer || row == noRow)
        return;
    const auto [access, roots] = m_access.rootAccessSnapshot();
    if (const auto path = SourceAccess::resolveItemURL(library, row, access, roots))
        m_revealer->reveal({ QUrl::fromLocalFile(*path) });
}

// Zero counts are left out, and three zeros give no message. In an English locale 2, 1 and 0 give
// "Nothing was dragged out: 2 missing and 1 on an offline source."
std::optional<QString> DragOut::refusalMessage(int missing, int offline, int reauthorise)
{
    QStringList parts;
    if (missing > 0)
        parts << QStringLiteral("%1 missing").arg(missing);
    if (offline > 0)
        parts << QStringLiteral("%1 on an offline source").arg(offline);
    if (reauthorise > 0)
        parts << QStringLiteral("%1 on a source needing re-authorisation").arg(reauthorise);
    if (parts.isEmpty())
        return std::nullopt;
    return QStringLiteral("Nothing was dragged out: ") + QLocale().createSeparatedList(parts) + QLatin1Char('.');
}

// All or nothing: one item that cannot be handed out refuses the whole drag. unresolved is the
// number of items the caller already dropped, counted here as missing so that they refuse it too.
QList<QUrl> DragOut::dragOutURLs(const std::vector<ItemID>& ids, int unresolved)
{
    // The new number retires the verdict isOwnDrag cached for the previous drag. With the records
    // cleared as well, a refused drag leaves nothing that could be taken for its own.
    ++m_dragCount;
    m_draggedItemIDs.clear();
    m_draggedPaths.clear();
    int missing = unresolved;
    int offline = 0;
    int reauthorise = 0;
    const ItemLibrary& library = m_state.library();
    const auto [access, roots] = m_access.rootAccessSnapshot();
    const std::set<std::int64_t>& offlineRoots = m_access.offlineRootIDs();
    QList<QUrl> urls;
    std::vector<ItemID> dragged;
    for (ItemID id : ids) {
        const Row row = library.rowOf(id);
        if (row == noRow) {
            ++missing;
            continue;
        }
        // An unmounted volume explains a file that cannot be found, so it counts first.
        if (offlineRoots.contains(library.rootIDs()[row])) {
            ++offline;
            continue;
        }
        if (library.flags()[row] & ItemFlag::missing) {
            ++missing;
            continue;
        }
        const auto path = SourceAccess::resolveItemURL(library, row, access, roots);
        if (!path) {
            // The source is online and the file is not flagged missing, so an unresolved path is
            // put down to access to its source.
            ++reauthorise;
            continue;
        }
        urls.append(QUrl::fromLocalFile(*path));
        dragged.push_back(id);
    }
    if (const auto message = refusalMessage(missing, offline, reauthorise)) {
        setDragRefusal(message);
        return {};
    }
    setDragRefusal(std::nullopt);
    // ids and URLs were appended in pairs, so position i in one matches position i in the other;
    // listDragURLs relies on this.
    m_draggedItemIDs = std::move(dragged);
    for (const QUrl& url : urls)
        m_draggedPaths.insert(standardPath(url));
    return urls;
}

QList<QUrl> DragOut::dragOutURLsForIDs(const std::vector<ItemID>& ids)
{
    std::vector<ItemID> known;
    for (ItemID id : ids) {
        if (m_state.library().contains(id))
            known.push_back(id);
    }
    // With five ids of which two are unknown, three are passed on with 2 unresolved, and the drag
    // is refused.
    return dragOutURLs(known, int(ids.size() - known.size()));
}

std::optional<QUrl> DragOut::listDragURLs(ItemID row)
{
    ItemSelection targets = m_selectionModel.contextMenuTargets(row);
    const auto now = std::chrono::steady_clock::now();
    // While the targets stay the same and the answer is recent, calls for other rows of the same
    // drag are served from it, without resolving paths again or starting a new drag count.
    if (m_listAnswer && m_listAnswer->selection == targets
        && now - m_listAnswer->stamp < std::chrono::seconds(listAnswerSeconds)) {
        const auto& ordered = m_listAnswer->ordered;
        if (const auto at = std::find(ordered.begin(), ordered.end(), row); at != ordered.end())
            return m_listAnswer->urls[at - ordered.begin()];
    }
    std::vector<ItemID> ordered;
    if (targets.size() == 1) {
        ordered.push_back(row);
    } else {
        const auto& ids = m_state.library().ids();
        // Walking the displayed rows puts the files in display order and leaves out targets that
        // are not displayed.
        for (Row displayed : m_display.rows()) {
            if (targets.containsRow(displayed))
                ordered.push_back(ids[displayed]);
        }
    }
    const QList<QUrl> urls = dragOutURLsForIDs(ordered);
    const auto at = std::find(m_draggedItemIDs.begin(), m_draggedItemIDs.end(), row);
    if (urls.isEmpty() || at == m_draggedItemIDs.end()) {
        // Without this, an answer from an earlier drag could still be served after a refusal.
        m_listAnswer.reset();
        return std::nullopt;
    }
    const QUrl url = urls[at - m_draggedItemIDs.begin()];
    m_listAnswer = ListAnswer { std::move(targets), m_draggedItemIDs, urls, now };
    return url;
}

QList<QUrl> DragOut::listDragBatch(ItemID row)
{
    if (!listDragURLs(row))
        return {};
    // A URL from listDragURLs means m_listAnswer is set, either just now or by the earlier call it
    // reused.
    return m_listAnswer->urls;
}

std::optional<QUrl> DragOut::focusedItemDragURL()
{
    const std::optional<ItemID> focus = m_state.focusedItemID();
    if (!focus)
        return std::nullopt;
    // Goes the same way as a list drag, so it replaces the recorded drag and sets or clears the
    // refusal.
    const QList<QUrl> urls = dragOutURLsForIDs({ *focus });
    if (urls.isEmpty())
        return std::nullopt;
    return urls.front();
}

const QStringList& DragOut::gridDragIdentifiers()
{
    const std::uint64_t selection = m_state.selectionGeneration();
    const std::uint64_t items = m_state.itemsGeneration();
    // Either generation moving on makes the list stale. The returned reference points into this
    // cache and holds until a later call rebuilds it.
    if (m_identifiers && m_identifiers->selection == selection && m_identifiers->items == items)
        return m_identifiers->ids;
    const ItemLibrary& library = m_state.library();
    const ItemSelection& selected = m_state.selection();
    const auto [access, roots] = m_access.rootAccessSnapshot();
    QStringList ids;
    if (!selected.empty()) {
        for (Row row : m_state.itemRows()) {
            if (!selected.containsRow(row))
                continue;
            if (const auto path = SourceAccess::resolveItemURL(library, row, access, roots))
                ids << QUrl::fromLocalFile(*path).toString();
        }
    }
    m_identifiers = IdentifierCache { selection, items, std::move(ids) };
    return m_identifiers->ids;
}

// The result follows the order of identifiers; those matching no item are dropped, and a repeated
// one yields its item again.
std::vector<ItemID> DragOut::itemsForDragIdentifiers(const QStringList& identifiers) const
{
    const QSet<QString> wanted(identifiers.begin(), identifiers.end());
    std::map<QString, ItemID> found;
    const ItemLibrary& library = m_state.library();
    const auto snapshot = m_access.rootAccessSnapshot();
    const auto& access = snapshot.first;
    const auto& roots = snapshot.second;
    auto identifierOf = [&](Row row) -> std::optional<QString> {
        const auto path = SourceAccess::resolveItemURL(library, row, access, roots);
        return path ? std::optional<QString>(QUrl::fromLocalFile(*path).toString()) : std::nullopt;
    };
    // The selection is tried first: it is usually far smaller than the catalogue, and a selected
    // item wins over an unselected one with the same URL.
    for (ItemID id : m_state.selection()) {
        const Row row = library.rowOf(id);
        if (row == noRow)
            continue;
        if (const auto text = identifierOf(row); text && wanted.contains(*text))
            found[*text] = id;
    }
    // Only identifiers still unmatched cost a pass over the item rows, which stops once each has
    // an item.
    if (found.size() < std::size_t(wanted.size())) {
        for (Row row : m_state.itemRows()) {
            const auto text = identifierOf(row);
            if (text && wanted.contains(*text) && !found.contains(*text))
                found.emplace(*text, library.ids()[row]);
            if (found.size() == std::size_t(wanted.size()))
                break;
        }
    }
    std::vector<ItemID> items;
    for (const QString& identifier : identifiers) {
        if (const auto item = found.find(identifier); item != found.end())
            items.push_back(item->second);
    }
    return items;
}

QMimeData* DragOut::makeMimeData(const QList<QUrl>& urls) const
{
    auto* data = new QMimeData;
    data->setUrls(urls);
    // The identity marks the data as coming from this object; isOwnDrag checks it before comparing
    // paths.
    data->setData(sourceMimeType(), m_identity.toByteArray());
    return data;
}

bool DragOut::isOwnDrag(const QMimeData* data) const
{
    if (m_draggedPaths.isEmpty() || !data)
        return false;
    if (data->data(sourceMimeType()) != m_identity.toByteArray())
        return false;
    // A drag asks on every move over the window, with the same data each time; the paths of a
    // large drag are compared once.
    if (m_ownDragVerdict && m_ownDragVerdict->data == data && m_ownDragVerdict->drag == m_dragCount)
        return m_ownDragVerdict->own;
    QSet<QString> paths;
    bool own = true;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile()) {
            own = false;
            break;
        }
        paths.insert(standardPath(url));
    }
    // Sets are compared, so order and repeats do not count, but the files must match exactly: two
    // of three dragged files are not the same drag.
    own = own && !paths.isEmpty() && paths == m_draggedPaths;
    m_ownDragVerdict = OwnDragVerdict { data, m_dragCount, own };
    return own;
}

} // namespace Trovella
