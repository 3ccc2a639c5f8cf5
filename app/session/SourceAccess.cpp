/*
 * Turns the stored bookmarks of the catalogue's sources into held folder access and builds file
 * paths from the result. resolveRootAccess is the centre: it walks the sources, starts access
 * where a bookmark resolves, follows folders that have moved, and sorts the rest into offline and
 * grant lost. The held paths, keyed by source id, take precedence over the catalogue's paths
 * wherever a file or folder is looked up. Re-authorising makes new bookmarks under a folder the
 * user picks and runs the same pass again. Changes go to the session state first and to the store
 * by posted writes, so memory may be ahead of the catalogue.
 */
#include "SourceAccess.h"

#include "Asker.h"
#include "BookmarkService.h"
#include "CatalogueCounts.h"
#include "ErrorDescription.h"
#include "FolderPicker.h"
#include "ItemLibrary.h"
#include "ItemPatches.h"
#include "SessionLog.h"
#include "SessionState.h"

#include "Branwick/PathForm.h"
#include "Branwick/SourceReachability.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

namespace Trovella {

namespace {

// Links resolved, NFC, no trailing "/" (so "/" itself becomes empty and every absolute path
// lies below it).
QString normalizedSourceFolderPath(const QString& path)
{
    QString normalized = Branwick::PathForm::canonicalPath(QDir::cleanPath(path));
    while (normalized.endsWith(QLatin1Char('/')))
        normalized.chop(1);
    return normalized;
}

} // namespace

namespace {

// An empty path counts as absent.
bool existsAt(const QString& path)
{
    return !path.isEmpty() && QFileInfo::exists(path);
}

// Standardised as the session compares paths: "." and ".." resolved, no trailing "/".
QString standardized(const QString& path)
{
    return QDir::cleanPath(path);
}

} // namespace

SourceAccess::SourceAccess(SessionState& state, ItemChanges& changes, CatalogueCounts& counts,
    BookmarkService* bookmarks, Asker* asker, FolderPicker* picker,
    std::function<Branwick::SourceReachability::Mounts()> mountTable, QObject* parent)
    : QObject(parent)
    , m_state(state)
    , m_changes(changes)
    , m_counts(counts)
    , m_bookmarks(bookmarks)
    , m_asker(asker)
    , m_picker(picker)
    , m_mountTable(std::move(mountTable))
{
    // Held access is keyed by source id alone. Were it kept over a reset, resolveRootAccess would
    // take a source of the next catalogue with the same id as already open.
    connect(&m_state, &SessionState::catalogueResetting, this, &SourceAccess::releaseRootAccess);
}

SourceAccess::~SourceAccess() = default;

// Unlike normalizedSourceFolderPath this keeps "/" as it is, since the last character is never
// removed. resolveRootAccess compares places in this form, and followMove uses it for the prefixes
// of removed files.
QString SourceAccess::canonicalFolderPath(const QString& path)
{
    QString canonical = Branwick::PathForm::canonicalPath(path);
    while (canonical.size() > 1 && canonical.endsWith(QLatin1Char('/')))
        canonical.chop(1);
    return canonical;
}

std::optional<QString> SourceAccess::fileURL(std::int64_t rootID, const QString& relativePath) const
{
    // The map gets one entry at most, just enough for the shared resolver. An id unknown to both
    // maps gives no path.
    std::map<std::int64_t, QString> paths;
    if (const auto root = m_state.rootsByID().find(rootID); root != m_state.rootsByID().end())
        paths.emplace(rootID, root->second.path);
    return resolveItemURL(rootID, relativePath, m_activeRootAccess, paths);
}

std::optional<QString> SourceAccess::fileURL(const MediaItem& item) const
{
    return fileURL(item.rootID, item.relativePath);
}

// The held path comes first because a bookmark can resolve to another place than the stored path.
// A path returned here does not mean that the folder can be opened: the fallback is the
// catalogue's path, with no access behind it.
std::optional<QString> SourceAccess::folderURL(std::int64_t rootID) const
{
    if (const auto access = m_activeRootAccess.find(rootID); access != m_activeRootAccess.end())
        return access->second;
    if (const auto root = m_state.rootsByID().find(rootID); root != m_state.rootsByID().end())
        return root->second.path;
    return std::nullopt;
}

// Copies for use with the static resolveItemURL, which needs nothing else from this object. The
// held paths are first and the catalogue's second, as that method takes them; both have the same
// type, so the compiler would not notice a swap.
std::pair<std::map<std::int64_t, QString>, std::map<std::int64_t, QString>> SourceAccess::rootAccessSnapshot() const
{
    std::map<std::int64_t, QString> paths;
    for (const auto& [id, root] : m_state.rootsByID())
        paths.emplace(id, root.path);
    return { m_activeRootAccess, paths };
}

std::optional<QString> SourceAccess::resolveItemURL(const MediaItem& item,
    const std::map<std::int64_t, QString>& accessMap, const std::map<std::int64_t, QString>& rootPaths)
{
    return resolveItemURL(item.rootID, item.relativePath, accessMap, rootPaths);
}

// The row must be one of this library's, as it indexes the root ids directly.
std::optional<QString> SourceAccess::resolveItemURL(const ItemLibrary& library, Row row,
    const std::map<std::int64_t, QString>& accessMap, const std::map<std::int64_t, QString>& rootPaths)
{
    return resolveItemURL(library.rootIDs()[row], library.relativePath(row), accessMap, rootPaths);
}

std::optional<QString> SourceAccess::resolveItemURL(std::int64_t rootID, const QString& relativePath,
    const std::map<std::int64_t, QString>& accessMap, const std::map<std::int64_t, QString>& rootPaths)
{
    // A path read from the catalogue that would lead outside its source names no file of it.
    if (!Branwick::PathForm::isContainedRelativePath(relativePath))
        return std::nullopt;
    // Adds a separator only where the base lacks one: "/Photos" and "a.jpg" give "/Photos/a.jpg",
    // "/" and "a.jpg" give "/a.jpg". An empty relative path stands for the source itself.
    auto join = [&relativePath](const QString& base) {
        if (relativePath.isEmpty())
            return base;
        return base.endsWith(QLatin1Char('/')) ? base + relativePath : base + QLatin1Char('/') + relativePath;
    };
    if (auto access = accessMap.find(rootID); access != accessMap.end())
        return join(access->second);
    if (auto root = rootPaths.find(rootID); root != rootPaths.end())
        return join(root->second);
    return std::nullopt;
}

Branwick::SourceReachability::Mounts SourceAccess::mounts() const
{
    // A table function given to the constructor replaces the system's own table.
    return m_mountTable ? m_mountTable() : Branwick::SourceReachability::currentMounts();
}

int SourceAccess::offlineItemCount() const
{
    return m_counts.itemCountOfRoots(m_offlineRootIDs);
}

void SourceAccess::setItemsRootPath(const QString& path, std::int64_t rootID)
{
    patchRootPath(m_state, m_changes, rootID, path);
}

// Replaces the old prefix of each path at a folder boundary and passes other paths through
// unchanged. With the old prefix "/a/b" and the new one "/c", "/a/b/x.jpg" becomes "/c/x.jpg",
// while "/a/bc/x.jpg" stays. The first matching prefix wins and a QSet has no fixed order, so the
// prefixes should not contain one another. Two paths that end up equal merge into one.
QSet<QString> SourceAccess::rerootRemovedPaths(
    const QSet<QString>& oldPrefixes, const QString& newPrefix, const QSet<QString>& tombstones)
{
    QSet<QString> result;
    result.reserve(tombstones.size());
    for (const QString& path : tombstones) {
        QString moved = path;
        for (const QString& prefix : oldPrefixes) {
            if (path == prefix || path.startsWith(prefix + QLatin1Char('/'))) {
                moved = newPrefix + path.mid(prefix.size());
                break;
            }
        }
        result.insert(moved);
    }
    return result;
}

// Replaces the whole set, so callers that mean to remove one source pass a reduced copy. The
// signal goes out only on a real difference.
void SourceAccess::setGrantLost(std::set<std::int64_t> ids)
{
    if (ids == m_grantLostRootIDs)
        return;
    m_grantLostRootIDs = std::move(ids);
    Q_EMIT grantLostRootIDsChanged();
}

void SourceAccess::writeBookmark(std::int64_t rootID, const QByteArray& bookmark)
{
    // A failed write keeps the old bookmark stored; the one in memory still serves this window.
    if (const std::shared_ptr<CatalogueStore>& store = m_state.store())
        store->post([rootID, bookmark](CatalogueStore& s) { s.setRootBookmark(rootID, bookmark); });
}

// Gives the source its new path in memory at once, then posts the change to the store and takes it
// back if the store refuses. The paths held by the items are not touched here on the way forward:
// resolveRootAccess sets them after its loop. The way back restores both.
void SourceAccess::followMove(std::int64_t rootID, const QString& oldPath, const QString& newPath)
{
    qCInfo(sessionLog, "[session] root %lld moved: %s \u2192 %s", static_cast<long long>(rootID),
        qUtf8Printable(oldPath), qUtf8Printable(newPath));
    m_state.modifyRoots([&](std::map<std::int64_t, ImportRoot>& roots) { roots[rootID].path = newPath; });
    const std::shared_ptr<CatalogueStore> store = m_state.store();
    if (!store)
        return;
    QPointer<SourceAccess> self(this);
    // The files removed from the source were recorded under its old place: they move with it in
    // the same trip to the store, before any rescan can read them, or they would come back.
    const QSet<QString> oldPrefixes { canonicalFolderPath(oldPath) };
    const QString newPrefix = canonicalFolderPath(newPath);
    store->post(
        [rootID, newPath, oldPrefixes, newPrefix](CatalogueStore& s) {
            // A refused relink leaves the list of removed files as it was.
            if (!s.relinkRoot(rootID, newPath, std::nullopt))
                return false;
            try {
                // Only the differences are written. The new paths are added before the old ones
                // are forgotten, so a failure in between leaves an entry under both places rather
                // than under neither.
                const QSet<QString> stored = s.loadRemovedPaths();
                const QSet<QString> rerooted = rerootRemovedPaths(oldPrefixes, newPrefix, stored);
                if (const QSet<QString> added = rerooted - stored; !added.isEmpty())
                    s.addRemovedFiles(std::vector<QString>(added.begin(), added.end()));
                if (const QSet<QString> gone = stored - rerooted; !gone.isEmpty())
                    s.forgetRemovedFiles(std::vector<QString>(gone.begin(), gone.end()));
            } catch (...) {
                // The relink has already been made, so a failure here is logged and the result
                // stays true; false would make the completion put the old path back.
                qCCritical(sessionLog).noquote() << "[session] the removed files of root" << rootID
                                                 << "could not follow it:" << describeError(std::current_exception());
            }
            return true;
        },
        this,
        [self, store, rootID, oldPath, newPath](std::future<bool> stored) {
            // Only an explicit false from the store counts as a refusal; an exception leaves this
            // at false.
            bool refused = false;
            try {
                refused = !stored.get();
            } catch (...) {
                // The stored path stays the old one until a later relink; memory keeps the new one,
                // which is where the folder is.
            }
            // Another source is that folder: the catalogue keeps the old path, and so does memory.
            if (!self || !refused || self->m_state.store() != store)
                return;
            // The source may have been removed or moved again while the write was on its way. The
            // old path is put back only if the path set by this move is still in place.
            const auto& roots = self->m_state.rootsByID();
            const auto root = roots.find(rootID);
            if (root == roots.end() || root->second.path != newPath)
                return;
            self->m_state.modifyRoots([&](std::map<std::int64_t, ImportRoot>& all) { all[rootID].path = oldPath; });
            self->setItemsRootPath(oldPath, rootID);
        });
}

// Tries every source that holds no access yet and checks again whether the held ones are on a
// mounted volume. The grant-lost set is replaced by what this pass finds, whereas the offline set
// is only adjusted. A caller may pass a mount table; otherwise it is read at the first need and
// reused for the rest of the pass.
void SourceAccess::resolveRootAccess(std::optional<Branwick::SourceReachability::Mounts> table)
{
    // Reading the system's table parses every mount: not done when no source needs it.
    auto offline = [&](const QString& path) {
        if (!table)
            table = mounts();
        return Branwick::SourceReachability::isVolumeOffline(path, *table);
    };
    std::set<std::int64_t> foundOffline;
    std::set<std::int64_t> grantLost;
    std::vector<std::int64_t> moved;

    // Copied: the pass changes the sources it walks.
    const std::map<std::int64_t, ImportRoot> roots = m_state.rootsByID();
    for (const auto& [id, root] : roots) {
        // Access already held is neither started again nor stopped when the volume is gone; the
        // source is just marked offline.
        if (m_activeRootAccess.contains(id)) {
            if (offline(root.path))
                foundOffline.insert(id);
            continue;
        }
        // Without a bookmark there is no grant to lose: the source enters neither set, and an
        // earlier offline mark stays.
        if (!root.bookmark) {
            qCCritical(sessionLog, "[session] no bookmark stored for root %s", qUtf8Printable(root.path));
            continue;
        }
        std::optional<BookmarkService::Resolved> resolved
            = m_bookmarks ? m_bookmarks->resolve(*root.bookmark) : std::nullopt;
        // The folder an unmounted volume leaves behind is no source: opening it, or renewing the
        // bookmark from it, would take every item for missing and lose the volume's identity.
        if (resolved && offline(resolved->path)) {
            foundOffline.insert(id);
            qCCritical(sessionLog, "[session] root unreachable: %s", qUtf8Printable(root.path));
            continue;
        }
        if (resolved && m_bookmarks->startAccess(resolved->path)) {
            m_activeRootAccess[id] = resolved->path;
            foundOffline.erase(id);
            // A move needs both signs: the bookmark leads elsewhere and nothing is left at the old
            // path. While the old folder still exists the catalogue keeps its path, and only the
            // held access points to the new place. Comparing canonical forms keeps two spellings
            // of one folder from passing as a move.
            if (canonicalFolderPath(resolved->path) != canonicalFolderPath(root.path) && !existsAt(root.path)) {
                followMove(id, root.path, resolved->path);
                moved.push_back(id);
            }
            // The bookmark still resolved but should be made anew. If that fails, the old one
            // stays in use.
            if (resolved->isStale) {
                if (const std::optional<QByteArray> renewed = m_bookmarks->createBookmark(resolved->path)) {
                    m_state.modifyRoots([&](std::map<std::int64_t, ImportRoot>& all) { all[id].bookmark = *renewed; });
                    writeBookmark(id, *renewed);
                }
            }
            continue;
        }
        // The folder is there but its bookmark gave no access, so the grant is what is missing.
        // Only a folder that is absent is checked for an unmounted volume; one that is absent from
        // a mounted volume is logged and enters neither set.
        if (existsAt(root.path)) {
            grantLost.insert(id);
            qCCritical(sessionLog, "[session] grant lost for root %s \u2014 File \u25B8 Re-authorize Sources\u2026",
                qUtf8Printable(root.path));
        } else if (offline(root.path)) {
            foundOffline.insert(id);
        }
        qCCritical(sessionLog, "[session] root unreachable: %s", qUtf8Printable(root.path));
    }
    // The items follow once the walk is over. The path is read from the state again, and a source
    // no longer there is skipped.
    for (std::int64_t id : moved) {
        const auto root = m_state.rootsByID().find(id);
        if (root != m_state.rootsByID().end())
            setItemsRootPath(root->second.path, id);
    }
    setGrantLost(std::move(grantLost));
    // Only sources with held access on a mounted volume lose their offline mark. Say 1 is held and
    // mounted, 2 is held but unmounted, and 3 has no bookmark: 1 is removed from the set, 2 is
    // added, and 3 keeps whatever mark it had.
    std::set<std::int64_t> reachable;
    for (const auto& [id, root] : m_state.rootsByID()) {
        if (!foundOffline.contains(id) && m_activeRootAccess.contains(id))
            reachable.insert(id);
    }
    updateOfflineRootIDs(foundOffline, reachable);
}

bool SourceAccess::holdAccess(std::int64_t rootID, const QString& path)
{
    // The new access is started before the old one is stopped, so a failure leaves the source with
    // the access it had.
    if (!m_bookmarks || !m_bookmarks->startAccess(path))
        return false;
    if (const auto held = m_activeRootAccess.find(rootID); held != m_activeRootAccess.end())
        m_bookmarks->stopAccess(held->second);
    m_activeRootAccess[rootID] = path;
    return true;
}

// Does nothing for a source without held access, so stopAccess is called only for a path that was
// started.
void SourceAccess::dropAccess(std::int64_t rootID)
{
    const auto held = m_activeRootAccess.find(rootID);
    if (held == m_activeRootAccess.end())
        return;
    if (m_bookmarks)
        m_bookmarks->stopAccess(held->second);
    m_activeRootAccess.erase(held);
}

// Clears the three records kept here for the source: held access, offline mark and lost grant. The
// source in the session state and in the catalogue is left to the caller.
void SourceAccess::forgetSource(std::int64_t rootID)
{
    dropAccess(rootID);
    updateOfflineRootIDs({}, { rootID });
    std::set<std::int64_t> lost = m_grantLostRootIDs;
    lost.erase(rootID);
    setGrantLost(std::move(lost));
}

// An id in both arguments ends up removed, since removal comes second. From {1, 2}, adding {3} and
// removing {2} gives {1, 3}, announced by a single signal; a call that changes nothing is silent.
void SourceAccess::updateOfflineRootIDs(const std::set<std::int64_t>& added, const std::set<std::int64_t>& removed)
{
    std::set<std::int64_t> next = m_offlineRootIDs;
    next.insert(added.begin(), added.end());
    for (std::int64_t id : removed)
        next.erase(id);
    if (next == m_offlineRootIDs)
        return;
    m_offlineRootIDs = std::move(next);
    Q_EMIT offlineRootIDsChanged();
}

void SourceAccess::releaseRootAccess()
{
    setGrantLost({});
    for (const auto& [id, path] : m_activeRootAccess) {
        if (m_bookmarks)
            m_bookmarks->stopAccess(path);
    }
    m_activeRootAccess.clear();
    // The member is passed as its own removal list. That works because updateOfflineRootIDs edits
    // a copy and has finished reading the list when it assigns the member.
    updateOfflineRootIDs({}, m_offlineRootIDs);
}

// --- Re-authorisation ---

QString SourceAccess::lostGrantMessage(int n)
{
    return QStringLiteral("Access to %1 source%2 was lost.").arg(n).arg(n == 1 ? QString() : QStringLiteral("s"));
}

void SourceAccess::presentLostGrantAlert()
{
    if (!m_asker || m_grantLostRootIDs.empty())
        return;
    const Question question { lostGrantMessage(int(m_grantLostRootIDs.size())),
        QStringLiteral("Their security grant no longer resolves \u2014 typical after a network share reconnects. "
                       "Everything stays browsable from the catalogue, but originals can't be opened until you "
                       "re-authorize."),
        { QStringLiteral("Re-authorize\u2026"), QStringLiteral("Later") } };
    // 0 stands for the first answer in the list above, so the order of the two answers matters.
    if (m_asker->ask(question) == 0)
        reauthorizeSources();
}

// Finds the deepest folder shared by all the paths, comparing whole components, with "/" as the
// first component of an absolute path. "/Volumes/A/x" and "/Volumes/A/y" give "/Volumes/A". The
// result is meant to lie above each source, hence the step up to the parent below.
std::optional<QString> SourceAccess::commonAncestorPath(const std::vector<QString>& paths)
{
    if (paths.empty())
        return std::nullopt;
    auto components = [](const QString& path) {
        const QString clean = standardized(path);
        QStringList parts = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (clean.startsWith(QLatin1Char('/')))
            parts.prepend(QStringLiteral("/"));
        return parts;
    };
    QStringList common = components(paths.front());
    for (std::size_t i = 1; i < paths.size(); ++i) {
        const QStringList parts = components(paths[i]);
        qsizetype equal = 0;
        while (equal < common.size() && equal < parts.size() && common[equal] == parts[equal])
            ++equal;
        common = common.mid(0, equal);
    }
    // Exactly one path, or a path that is itself the common folder: propose its parent.
    bool equalsOne = paths.size() == 1;
    // The common part is a prefix of each path, so an equal number of components means that the
    // path is the common folder itself: "/a/b" and "/a/b/c" share "/a/b", and "/a" is proposed.
    for (const QString& path : paths)
        equalsOne = equalsOne || components(path).size() == common.size();
    if (equalsOne && !common.isEmpty())
        common.removeLast();
    // The file system root alone is no useful proposal: "/a" and "/b" share only "/" and give
    // none.
    if (common.size() < 2)
        return std::nullopt;
    // A leading "/" starts as an empty string, because the loop puts a separator before each
    // further component.
    QString joined = common.front() == QLatin1String("/") ? QString() : common.front();
    for (qsizetype i = 1; i < common.size(); ++i)
        joined += QLatin1Char('/') + common[i];
    return joined;
}

void SourceAccess::reauthorizeSources()
{
    if (m_grantLostRootIDs.empty() || !m_state.store())
        return;
    std::vector<QString> paths;
    for (std::int64_t id : m_grantLostRootIDs) {
        if (const auto root = m_state.rootsByID().find(id); root != m_state.rootsByID().end())
            paths.push_back(root->second.path);
    }
    // With no common folder to propose the picker is not opened at all.
    const std::optional<QString> suggested = commonAncestorPath(paths);
    if (!suggested || !m_picker)
        return;
    const std::optional<QString> chosen = m_picker->chooseFolder({ *suggested,
        QStringLiteral(
            "Select the folder containing your sources (the suggested one covers them all) to restore access."),
        QStringLiteral("Re-authorize") });
    if (!chosen)
        return;
    reauthorizeRoots(*chosen);
    if (!m_grantLostRootIDs.empty())
        qCInfo(sessionLog, "[session] re-authorization left %ld root(s) unresolved", long(m_grantLostRootIDs.size()));
}

// Makes new bookmarks for the lost sources at or below the folder, then lets resolveRootAccess
// open them. The count is of bookmarks made, not of sources opened; the sources still without
// access afterwards are those left in m_grantLostRootIDs.
int SourceAccess::reauthorizeRoots(const QString& folder)
{
    const bool started = m_bookmarks && m_bookmarks->startAccess(folder);
    const QString chosen = standardized(Branwick::PathForm::canonicalPath(folder));
    int count = 0;
    const std::set<std::int64_t> lost = m_grantLostRootIDs;
    for (std::int64_t id : lost) {
        const auto root = m_state.rootsByID().find(id);
        if (root == m_state.rootsByID().end())
            continue;
        const QString path = standardized(root->second.path);
        // The separator keeps "/Volumes/AB" from passing as inside "/Volumes/A". "/" already ends
        // in one, and a second would match nothing.
        const QString inside = chosen == QLatin1String("/") ? chosen : chosen + QLatin1Char('/');
        if (path != chosen && !path.startsWith(inside))
            continue;
        if (!existsAt(path) || !m_bookmarks)
            continue;
        const std::optional<QByteArray> bookmark = m_bookmarks->createBookmark(path);
        if (!bookmark)
            continue;
        // resolveRootAccess reads the bookmark from the session state, so it must be set there
        // before the call below; the posted write may finish later.
        m_state.modifyRoots([&](std::map<std::int64_t, ImportRoot>& all) { all[id].bookmark = *bookmark; });
        writeBookmark(id, *bookmark);
        ++count;
    }
    qCInfo(sessionLog, "[session] re-authorized %ld root%s under %s", long(count), count == 1 ? "" : "s",
        qUtf8Printable(chosen));
    resolveRootAccess();
    // Access to the chosen folder is held until the new bookmarks have been made and resolved, and
    // stopped only if it was started here.
    if (started)
        m_bookmarks->stopAccess(folder);
    return count;
}

// Finds the sources strictly below the folder and returns their normalised paths, not the stored
// ones. For "/a" the prefix is "/a/", which leaves out "/a" itself and "/ab". For "/" the
// normalised path is empty and the prefix "/", so sources anywhere below it match. leaveOut skips
// one source, whatever its path.
QSet<QString> SourceAccess::nestedRootPaths(const QString& folderPath, std::optional<std::int64_t> leaveOut) const
{
    const QString prefix = normalizedSourceFolderPath(folderPath) + QLatin1Char('/');
    QSet<QString> nested;
    for (const auto& [id, root] : m_state.rootsByID()) {
        if (leaveOut && id == *leaveOut)
            continue;
        const QString path = normalizedSourceFolderPath(root.path);
        if (path.startsWith(prefix))
            nested.insert(path);
    }
    return nested;
}

} // namespace Trovella
