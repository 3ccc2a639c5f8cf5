// Searching a folder for missing files, applying the proposals, and resetting a source's folder
// path. The removals of sources and branches and the folder actions are in SourceCommandsRemoval.cpp
// and SourceCommandsFolders.cpp.

#include "SourceCommands.h"

#include "Asker.h"
#include "BackgroundTask.h"
#include "BookmarkService.h"
#include "CatalogueCounts.h"
#include "DisplayList.h"
#include "ErrorDescription.h"
#include "FolderPicker.h"
#include "ImportJobs.h"
#include "ItemChanges.h"
#include "ItemLibrary.h"
#include "MissingFlags.h"
#include "SessionLog.h"
#include "SessionState.h"
#include "SourceAccess.h"

#include "app/import/ImportPipeline.h"

#include "Branwick/FolderScanner.h"
#include "Branwick/PathForm.h"
#include "Branwick/SourceReachability.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <map>
#include <unordered_map>

namespace Trovella {

namespace {

// Trailing slashes go first, so "/photos/trip/" gives "trip" rather than an empty name. A path
// without a slash comes back whole, and "/" alone gives an empty string.
QString lastComponent(const QString& path)
{
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    const qsizetype slash = trimmed.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? trimmed : trimmed.mid(slash + 1);
}

// Where a panel for another location of a folder opens: the first folder volumes are mounted under.
QString mountedVolumesFolder()
{
    // Reads the system's mount table directly, so a table handed to SourceAccess has no influence
    // here.
    for (const QString& root : Branwick::SourceReachability::currentMounts().roots) {
        if (QFileInfo(root).isDir())
            return root;
    }
    return QString();
}

// Where the panel choosing a source's new location opens: beside where the folder was, when that
// place is still there (a folder renamed or moved nearby), else where volumes are mounted (a
// folder now on another disk); empty when neither is, and the panel decides.
QString relinkPanelFolder(const QString& oldPath)
{
    // Starts at the parent of the old folder and climbs until a folder exists: for
    // "/home/u/pics/trip" with "pics" gone, it ends at "/home/u". The length test stops the climb
    // at "/".
    QString folder = QFileInfo(oldPath).absolutePath();
    while (folder.size() > 1 && !QFileInfo(folder).isDir())
        folder = QFileInfo(folder).absolutePath();
    // Reaching "/" counts as nothing found, since every absolute path would end there.
    if (folder.size() > 1)
        return folder;
    return mountedVolumesFolder();
}

} // namespace

// Built from the destination and the item ids in list order, for example "/photos-[3, 7]". A
// change in a proposal's target source or new path leaves it the same.
QString PathProposals::identity() const
{
    QStringList ids;
    for (const PathProposal& proposal : proposals)
        ids.append(QString::number(proposal.itemID));
    return destinationPath + QLatin1Char('-') + QLatin1Char('[') + ids.join(QStringLiteral(", ")) + QLatin1Char(']');
}

SourceCommands::SourceCommands(Parts parts, ImportJobs& imports, Services services, QObject* parent)
    : QObject(parent)
    , m_parts(parts)
    , m_state(parts.state)
    , m_access(parts.access)
    , m_services(services)
{
    // Both requests pass through lambdas because the methods also take a completion callback,
    // which the signals have no use for. With this as context, the connections end with the
    // object.
    connect(&imports, &ImportJobs::searchForMissingFilesRequested, this, [this] { searchForMissingFiles(); });
    connect(&imports, &ImportJobs::resetFolderPathRequested, this,
        [this](std::int64_t rootID) { resetFolderPath(rootID); });
}

SourceCommands::~SourceCommands() = default;

// The caller decides whether a running regeneration blocks it; resetFolderPath passes false and so
// may run beside one.
bool SourceCommands::busy(bool regenerationCounts) const
{
    return m_state.isLocked() || m_state.isImporting() || (regenerationCounts && m_state.isRegenerating());
}

void SourceCommands::setPathProposals(std::optional<PathProposals> proposals)
{
    // Equal proposals return early, so listeners hear of real changes and not of the same list set
    // again.
    if (proposals == m_pathProposals)
        return;
    m_pathProposals = std::move(proposals);
    Q_EMIT pathProposalsChanged();
}

void SourceCommands::setLastRelinkPreview(std::optional<RelinkPreview> preview)
{
    m_lastRelinkPreview = std::move(preview);
}

// --- Searching a folder for missing files ---

QString SourceCommands::searchPanelMessage(std::int64_t missingCount)
{
    // One missing file gives "file"; other counts take the plural "s".
    return QStringLiteral("Choose the folder to search for the %1 missing file%2.")
        .arg(missingCount)
        .arg(missingCount == 1 ? QString() : QStringLiteral("s"));
}

void SourceCommands::searchForMissingFiles(std::function<void()> done)
{
    // A locked or importing session counts as having no missing files, so one test below covers
    // both being busy and having nothing to search for.
    const int missing = m_state.isLocked() || m_state.isImporting() ? 0 : m_parts.counts.missingCount();
    std::optional<QString> folder;
    if (missing >= 1 && m_services.picker)
        folder = m_services.picker->chooseFolder({ QString(), searchPanelMessage(missing), QStringLiteral("Search") });
    // No missing files, no picker and a cancelled panel all end here, and done still runs.
    if (!folder) {
        if (done)
            done();
        return;
    }
    proposePaths(*folder, std::move(done));
}

// The folder must already be in canonicalFolderPath form, as the sources' paths are brought to it
// here. Sources are tried by ascending id, so with nested sources the lowest id that holds the
// folder wins, not the deepest.
std::optional<std::int64_t> SourceCommands::destinationRoot(
    const std::map<std::int64_t, ImportRoot>& roots, const QString& canonicalFolder)
{
    for (const auto& [id, root] : roots) {
        const QString path = SourceAccess::canonicalFolderPath(root.path);
        // The added slash keeps "/photos" from claiming "/photos2", while "/photos/2020" still
        // matches. "/" stays as it is, because "//" would match no canonical path.
        const QString inside = path == QLatin1String("/") ? path : path + QLatin1Char('/');
        if (path == canonicalFolder || canonicalFolder.startsWith(inside))
            return id;
    }
    return std::nullopt;
}

// Works on its arguments alone, without session state, because proposePaths runs it off the GUI
// thread.
PathProposals SourceCommands::buildPathProposals(const std::vector<MediaItem>& missingItems,
    const std::vector<Branwick::ScannedFile>& scanned, const std::vector<ImportRoot>& roots,
    std::optional<std::int64_t> destinationRootID, const QString& destinationPath, const QString& folder)
{
    QHash<QString, ImportPipeline::KnownFile> known;
    QHash<QString, MediaItem> byKey;
    for (const MediaItem& item : missingItems) {
        // The item id serves as key where the pipeline speaks of a relative path: missing items of
        // different sources can share a relative path, and one would then overwrite the other.
        const QString key = QString::number(item.id);
        known.insert(key, ImportPipeline::KnownFile { item.fileSize, item.modifiedAt, item.tags });
        MediaItem named = item;
        named.name = Branwick::PathForm::nfc(item.name); // scanned names are composed
        byKey.insert(key, named);
    }
    PathProposals result;
    result.destinationRootID = destinationRootID;
    result.destinationPath = destinationPath;
    // Set when no source covers the searched folder; applyNext then makes a source of this folder
    // for the proposals that have none.
    if (!destinationRootID)
        result.newRootFolder = folder;
    for (const ImportPipeline::MovedFile& move : ImportPipeline::detectMovedFilesByItemName(known, scanned, byKey)) {
        // oldRelativePath carries the id key given above, not a path.
        const auto item = byKey.constFind(move.oldRelativePath);
        if (item == byKey.cend())
            continue;
        // The new path is relative to the searched folder at first, which is right if that folder
        // becomes a source of its own.
        PathProposal proposal { item->id, item->name, item->relativePath, move.file.relativePath, std::nullopt };
        // A file inside an existing source is filed under that source instead, with its path
        // relative to it. The lookup is made per file, so one search can spread its proposals over
        // several sources.
        if (const auto found
            = ImportPipeline::rootAndRelativePath(ImportPipeline::resolvedPath(move.file.url), roots)) {
            proposal.rootID = found->first.id;
            proposal.newRelativePath = found->second;
        }
        result.proposals.push_back(std::move(proposal));
    }
    // Code points of the composed names, as plain Unicode strings compare.
    std::vector<std::pair<std::vector<char32_t>, std::size_t>> keys;
    keys.reserve(result.proposals.size());
    for (std::size_t i = 0; i < result.proposals.size(); ++i) {
        // QString compares UTF-16 units, which would put U+1F600 (first unit D83D) before U+FF21.
        // Comparing code points puts it after.
        const QList<uint> ucs4 = Branwick::PathForm::nfc(result.proposals[i].name).toUcs4();
        keys.push_back({ std::vector<char32_t>(ucs4.begin(), ucs4.end()), i });
    }
    std::sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
        if (a.first != b.first)
            return a.first < b.first;
        // Equal names fall back to the item id, so the order doesn't depend on how the hashes were
        // walked.
        return result.proposals[a.second].itemID < result.proposals[b.second].itemID;
    });
    std::vector<PathProposal> sorted;
    sorted.reserve(keys.size());
    for (const auto& key : keys)
        sorted.push_back(std::move(result.proposals[key.second]));
    result.proposals = std::move(sorted);
    // With 5 missing items and 3 proposals, 2 are unmatched.
    result.unmatched = std::int64_t(missingItems.size()) - std::int64_t(result.proposals.size());
    return result;
}

// Runs in two detached steps with a stop on the GUI thread between them: the scan, then a copy of
// the session's items and sources, then the matching. The folder's access stays open across both.
void SourceCommands::proposePaths(const QString& folder, std::function<void()> done)
{
    const std::shared_ptr<CatalogueStore> store = m_state.store();
    if (!store) {
        if (done)
            done();
        return;
    }
    BookmarkService* bookmarks = m_services.bookmarks;
    // Remembers whether access was really opened, so that finish stops it just when there is a
    // start to balance.
    const bool started = bookmarks && bookmarks->startAccess(folder);
    // The common ending once access has been asked for. It holds the service and not this, so it
    // also works when the object is gone.
    auto finish = [bookmarks, started, folder, done] {
        if (started)
            bookmarks->stopAccess(folder);
        if (done)
            done();
    };
    const QString destinationPath = SourceAccess::canonicalFolderPath(folder);
    const std::optional<std::int64_t> destination = destinationRoot(m_state.rootsByID(), destinationPath);
    QPointer<SourceCommands> self(this);
    runDetached<std::vector<Branwick::ScannedFile>>(
        this, [folder] { return Branwick::FolderScanner::scan(folder, true, {}); },
        [self, store, folder, destination, destinationPath, finish](
            std::future<std::vector<Branwick::ScannedFile>> scan) {
            // Another store means another catalogue was opened during the scan; its items must not
            // be matched against this result.
            if (!self || self->m_state.store() != store) {
                finish();
                return;
            }
            // The items as they are now: the scan may have taken a while.
            const ItemLibrary& library = self->m_state.library();
            std::vector<MediaItem> missing;
            for (Row row : self->m_state.itemRows()) {
                if (library.flags()[row] & ItemFlag::missing)
                    missing.push_back(library.item(row));
            }
            // Copied here because the matching runs off the GUI thread and must not read the
            // session's map.
            std::vector<ImportRoot> roots;
            for (const auto& [id, root] : self->m_state.rootsByID())
                roots.push_back(root);
            runDetached<PathProposals>(
                self.data(),
                [missing = std::move(missing), scanned = scan.get(), roots = std::move(roots), destination,
                    destinationPath, folder] {
                    return buildPathProposals(missing, scanned, roots, destination, destinationPath, folder);
                },
                [self, store, finish](std::future<PathProposals> built) {
                    // Proposals for a catalogue that was closed meanwhile are dropped, but finish
                    // still releases the folder.
                    if (self && self->m_state.store() == store)
                        self->setPathProposals(built.get());
                    finish();
                });
        });
}

// --- Applying proposals ---

struct SourceCommands::Apply {
    // The store the run began with; the relocations are posted to it.
    std::shared_ptr<CatalogueStore> store;
    // A copy of the proposals as the run began. Its newRootID is filled in when the run adds a
    // source, and finishApply publishes what remains of it.
    PathProposals snapshot;
    std::vector<PathProposal> given;
    // Index of the next proposal to start; it moves on before the attempt, so a failed one isn't
    // tried again in this run.
    std::size_t next = 0;
    // The proposals the store accepted, each with its rootID filled in, which finishApply relies
    // on.
    std::vector<PathProposal> applied;
    std::function<void(int)> done;
};

void SourceCommands::applyPathProposals(const std::vector<PathProposal>& proposals, std::function<void(int)> done)
{
    // Without published proposals there is no snapshot to work from, so the call ends with a count
    // of 0, as it does for a locked session or an empty list.
    if (m_state.isLocked() || !m_state.store() || !m_pathProposals || proposals.empty()) {
        if (done)
            done(0);
        return;
    }
    auto apply = std::make_shared<Apply>();
    apply->store = m_state.store();
    apply->snapshot = *m_pathProposals;
    apply->given = proposals;
    apply->done = std::move(done);
    applyNext(apply);
}

// Handles one proposal at a time: it posts the relocation and returns, and the reply calls it
// again for the next. The loop itself goes round just for proposals that have no source and no
// folder to make one from.
void SourceCommands::applyNext(const std::shared_ptr<Apply>& apply)
{
    QPointer<SourceCommands> self(this);
    while (apply->next < apply->given.size()) {
        const PathProposal proposal = apply->given[apply->next++];
        auto relocate = [self, apply, proposal](std::int64_t rootID) {
            // The item's name follows its new path: "2020/a/x.jpg" gives "x.jpg", and a path
            // without a slash is the name itself.
            const qsizetype slash = proposal.newRelativePath.lastIndexOf(QLatin1Char('/'));
            const QString name = slash < 0 ? proposal.newRelativePath : proposal.newRelativePath.mid(slash + 1);
            apply->store->post(
                [proposal, rootID, name](CatalogueStore& s) {
                    return s.relocateItem(proposal.itemID, proposal.newRelativePath, name, rootID);
                },
                self.data(),
                [self, apply, proposal, rootID](std::future<bool> relocated) {
                    bool done = false;
                    try {
                        // get() rethrows what the store threw. An exception and a plain false are
                        // treated alike: the proposal isn't counted as applied.
                        done = relocated.get();
                    } catch (...) {
                        // This proposal stays listed; the others go on.
                    }
                    if (done) {
                        PathProposal applied = proposal;
                        applied.rootID = rootID;
                        apply->applied.push_back(applied);
                    }
                    if (self)
                        self->applyNext(apply);
                });
        };
        if (proposal.rootID) {
            relocate(*proposal.rootID);
            return;
        }
        // Once the run has added a source, later proposals without one reuse it instead of adding
        // the folder again.
        if (apply->snapshot.newRootID) {
            relocate(*apply->snapshot.newRootID);
            return;
        }
        if (apply->snapshot.newRootFolder) {
            addRootForFolder(*apply->snapshot.newRootFolder, [self, apply, relocate](std::optional<std::int64_t> id) {
                if (!self)
                    return;
                // Kept in the snapshot for the proposals that follow. If adding failed it stays
                // empty, and the next proposal without a source tries again.
                apply->snapshot.newRootID = id;
                if (self->m_state.store() != apply->store) {
                    if (apply->done)
                        apply->done(0);
                    return;
                }
                // Without a source this proposal is passed over and the run goes on with the next.
                if (id)
                    relocate(*id);
                else
                    self->applyNext(apply);
            });
            return;
        }
    }
    finishApply(apply);
}

void SourceCommands::finishApply(const std::shared_ptr<Apply>& apply)
{
    if (apply->applied.empty()) {
        // Published even though nothing moved, because the snapshot may have gained a newRootID
        // that a later attempt can use.
        setPathProposals(apply->snapshot);
        if (apply->done)
            apply->done(0);
        return;
    }
    std::unordered_map<ItemID, const PathProposal*> byItem;
    for (const PathProposal& proposal : apply->applied)
        byItem.emplace(proposal.itemID, &proposal); // the first entry of an item counts
    const ItemLibrary& library = m_state.library();
    std::vector<MediaItem> moved;
    for (const auto& [id, proposal] : byItem) {
        std::optional<MediaItem> item = library.item(id);
        // The item may have left the library since it was proposed.
        if (!item)
            continue;
        // The dereference holds because applyNext sets rootID on each entry it puts in applied.
        item->rootID = *proposal->rootID;
        if (const auto root = m_state.rootsByID().find(item->rootID); root != m_state.rootsByID().end())
            item->rootPath = root->second.path;
        item->relativePath = proposal->newRelativePath;
        const qsizetype slash = proposal->newRelativePath.lastIndexOf(QLatin1Char('/'));
        item->name = slash < 0 ? proposal->newRelativePath : proposal->newRelativePath.mid(slash + 1);
        item->isMissing = false;
        moved.push_back(std::move(*item));
    }
    if (!moved.empty())
        m_parts.changes.mergeImportedItems(std::move(moved));
    PathProposals remaining = apply->snapshot;
    // Removes by item, so a second proposal for an item that was moved goes too.
    std::erase_if(remaining.proposals, [&](const PathProposal& p) { return byItem.contains(p.itemID); });
    // The proposals left over take the source added in this run, so applying them later goes
    // straight to it.
    if (remaining.newRootID) {
        for (PathProposal& p : remaining.proposals) {
            if (!p.rootID)
                p.rootID = remaining.newRootID;
        }
    }
    if (remaining.proposals.empty())
        setPathProposals(std::nullopt);
    else
        setPathProposals(remaining);
    const int count = int(apply->applied.size());
    // The reload's error is ignored for the count, since the relocations are already in the store.
    // done waits until the reload has ended.
    m_parts.changes.reloadFromStore([apply, count](std::exception_ptr) {
        qCInfo(sessionLog, "[relink] re-pointed %ld file(s)", long(count));
        if (apply->done)
            apply->done(count);
    });
}

void SourceCommands::addRootForFolder(const QString& folder, std::function<void(std::optional<std::int64_t>)> done)
{
    const std::shared_ptr<CatalogueStore> store = m_state.store();
    if (!store) {
        done(std::nullopt);
        return;
    }
    BookmarkService* bookmarks = m_services.bookmarks;
    // A missing bookmark doesn't stop the source from being added; it just gets no access below.
    const std::optional<QByteArray> bookmark = bookmarks ? bookmarks->createBookmark(folder) : std::nullopt;
    // cleanPath tidies the text, such as doubled slashes and "..", but doesn't resolve links.
    const QString path = QDir::cleanPath(folder);
    QPointer<SourceCommands> self(this);
    store->post([path, bookmark](CatalogueStore& s) { return s.addRoot(path, bookmark); }, this,
        [self, store, bookmark, bookmarks, done](std::future<ImportRoot> added) {
            ImportRoot root;
            try {
                root = added.get();
            } catch (...) {
                done(std::nullopt);
                return;
            }
            if (!self || self->m_state.store() != store) {
                done(std::nullopt);
                return;
            }
            // Entered before done runs, so that finishApply finds the source's path for the moved
            // items.
            self->m_state.modifyRoots([&](std::map<std::int64_t, ImportRoot>& roots) { roots[root.id] = root; });
            if (bookmark && bookmarks) {
                // Access is opened on the path the bookmark resolves to, which need not be spelled
                // like the chosen folder.
                if (const auto resolved = bookmarks->resolve(*bookmark))
                    self->m_access.holdAccess(root.id, resolved->path);
            }
            done(root.id);
        });
}

// --- Resetting a source's folder path ---

RelinkPreview SourceCommands::previewOf(const std::vector<Branwick::ScannedFile>& scanned,
    const QHash<QString, ImportPipeline::KnownFile>& known, const QSet<QString>& tombstones)
{
    // Both sides use paths relative to their folder, so the old catalogue can be compared with a
    // scan of another place. With 100 known files of which 8 vanish, matched is 92.
    const ImportPipeline::RescanPlan plan = ImportPipeline::makeRescanPlan(scanned, known, tombstones);
    RelinkPreview preview;
    preview.wouldGoMissing = plan.vanishedPaths.size();
    preview.matched = known.size() - preview.wouldGoMissing;
    preview.newHere = plan.addedCount;
    return preview;
}

// With 92 matched, 8 going missing and 3 new, the text reads "92 of 100" and then "8 would be
// marked missing and 3 new files".
std::pair<QString, QString> SourceCommands::relinkQuestion(const RelinkPreview& preview)
{
    return { QStringLiteral("%1 of %2 catalogued files found here.")
                 .arg(preview.matched)
                 .arg(preview.matched + preview.wouldGoMissing),
        QStringLiteral("%1 would be marked missing and %2 new file%3 would appear on the next rescan. Use this "
                       "folder anyway?")
            .arg(preview.wouldGoMissing)
            .arg(preview.newHere)
            .arg(preview.newHere == 1 ? QString() : QStringLiteral("s")) };
}

// Asks for a folder, previews what a rescan would find there, asks again if files would go
// missing, then relinks. end runs on each way out before applyRelink, which takes it over.
void SourceCommands::resetFolderPath(std::int64_t rootID, std::function<void()> done)
{
    auto end = [done] {
        if (done)
            done();
    };
    const auto root = m_state.rootsByID().find(rootID);
    if (busy(false) || root == m_state.rootsByID().end() || !m_services.picker) {
        end();
        return;
    }
    const std::optional<QString> folder = m_services.picker->chooseFolder({ relinkPanelFolder(root->second.path),
        QStringLiteral("Choose the new location of \u201C%1\u201D.").arg(lastComponent(root->second.path)),
        QStringLiteral("Reset Path") });
    if (!folder) {
        end();
        return;
    }
    QPointer<SourceCommands> self(this);
    relinkPreview(rootID, *folder, [self, rootID, folder = *folder, end](RelinkPreview preview) {
        if (!self) {
            end();
            return;
        }
        // Stored before the question, so the figures remain available if the answer is to cancel.
        self->setLastRelinkPreview(preview);
        // New files alone raise no question. Without an attached window or an asker, the relink
        // goes ahead unasked.
        if (preview.wouldGoMissing > 0 && self->m_state.isWindowAttached() && self->m_services.asker) {
            const auto [message, informative] = relinkQuestion(preview);
            // The answer is the button's index: 0 is "Reset Path", and other values leave the
            // source as it was.
            if (self->m_services.asker->ask(
                    { message, informative, { QStringLiteral("Reset Path"), QStringLiteral("Cancel") } })
                != 0) {
                end();
                return;
            }
        }
        self->applyRelink(rootID, folder, end);
    });
}

void SourceCommands::relinkPreview(std::int64_t rootID, const QString& folder, std::function<void(RelinkPreview)> done)
{
    const auto found = m_state.rootsByID().find(rootID);
    if (found == m_state.rootsByID().end()) {
        done({});
        return;
    }
    // A copy, because the work below runs after this call has returned and the map may have
    // changed.
    const ImportRoot root = found->second;
    QPointer<SourceCommands> self(this);
    // Shared by both ways in: with the tombstones read from the store, or with none when there is
    // no store.
    auto withTombstones = [self, root, folder, done](QSet<QString> tombstones) {
        if (!self) {
            done({});
            return;
        }
        BookmarkService* bookmarks = self->m_services.bookmarks;
        const bool started = bookmarks && bookmarks->startAccess(folder);
        QHash<QString, ImportPipeline::KnownFile> known;
        const ItemLibrary& library = self->m_state.library();
        // Takes the source's items whether or not they are flagged missing, so files missing
        // already count in the preview too.
        for (Row row : self->m_state.itemRows()) {
            if (library.rootIDs()[row] != root.id)
                continue;
            const MediaItem item = library.item(row);
            known.insert(item.relativePath, ImportPipeline::KnownFile { item.fileSize, item.modifiedAt, item.tags });
        }
        // The stored path and the path access was opened on can differ when a folder has moved,
        // and tombstones may lie under either.
        QSet<QString> oldPrefixes { SourceAccess::canonicalFolderPath(root.path) };
        if (const auto access = self->m_access.activeRootAccess().find(root.id);
            access != self->m_access.activeRootAccess().end())
            oldPrefixes.insert(SourceAccess::canonicalFolderPath(access->second));
        // A tombstone "/old/a.jpg" becomes "/new/a.jpg", so a file the user removed isn't counted
        // as new in the new place.
        const QSet<QString> rerooted
            = SourceAccess::rerootRemovedPaths(oldPrefixes, SourceAccess::canonicalFolderPath(folder), tombstones);
        runDetached<RelinkPreview>(
            self.data(),
            [folder, known = std::move(known), rerooted] {
                return previewOf(Branwick::FolderScanner::scan(folder, true, {}), known, rerooted);
            },
            [bookmarks, started, folder, done](std::future<RelinkPreview> preview) {
                if (started)
                    bookmarks->stopAccess(folder);
                done(preview.get());
            });
    };
    const std::shared_ptr<CatalogueStore> store = m_state.store();
    if (!store) {
        withTombstones({});
        return;
    }
    store->post([](CatalogueStore& s) { return s.loadRemovedPaths(); }, this,
        [withTombstones](std::future<QSet<QString>> read) {
            QSet<QString> tombstones;
            try {
                tombstones = read.get();
            } catch (...) {
                // Read as none: the preview counts tombstoned files as new.
            }
            withTombstones(std::move(tombstones));
        });
}

// The order is: read the tombstones, switch the session to the new folder, write the source row,
// move the tombstones, reload. The session changes before the store answers, so a refusal has to
// be undone by relinkRefused.
void SourceCommands::applyRelink(std::int64_t rootID, const QString& folder, std::function<void()> done)
{
    const auto found = m_state.rootsByID().find(rootID);
    const std::shared_ptr<CatalogueStore> store = m_state.store();
    if (m_state.isLocked() || found == m_state.rootsByID().end() || !store) {
        if (done)
            done();
        return;
    }
    // Kept whole, since relinkRefused restores the path and the bookmark from it.
    const ImportRoot old = found->second;
    const QString newPath = Branwick::PathForm::canonicalPath(folder);
    const std::optional<QByteArray> bookmark
        = m_services.bookmarks ? m_services.bookmarks->createBookmark(folder) : std::nullopt;
    QPointer<SourceCommands> self(this);
    store->post([](CatalogueStore& s) { return s.loadRemovedPaths(); }, this,
        [self, store, rootID, folder, old, newPath, bookmark, done](std::future<QSet<QString>> read) {
            QSet<QString> stored;
            try {
                stored = read.get();
            } catch (...) {
                // No tombstones move.
            }
            if (!self) {
                if (done)
                    done();
                return;
            }
            // Has to come before dropAccess, which forgets the access path read here.
            QSet<QString> oldPrefixes { SourceAccess::canonicalFolderPath(old.path) };
            if (const auto access = self->m_access.activeRootAccess().find(rootID);
                access != self->m_access.activeRootAccess().end())
                oldPrefixes.insert(SourceAccess::canonicalFolderPath(access->second));
            const QSet<QString> rerooted
                = SourceAccess::rerootRemovedPaths(oldPrefixes, SourceAccess::canonicalFolderPath(folder), stored);
            // resolveRootAccess passes over sources that have access, so without this the source
            // would stay open on its old folder.
            self->m_access.dropAccess(rootID);
            self->m_state.modifyRoots([&](std::map<std::int64_t, ImportRoot>& roots) {
                roots[rootID].path = newPath;
                roots[rootID].bookmark = bookmark;
            });
            self->m_access.setItemsRootPath(newPath, rootID);
            store->post(
                [rootID, newPath, bookmark](CatalogueStore& s) { return s.relinkRoot(rootID, newPath, bookmark); },
                self.data(),
                [self, store, rootID, old, newPath, stored, rerooted, done](std::future<bool> relinked) {
                    if (!self)
                        return;
                    try {
                        // False means the store refused the path, and the change in memory is
                        // taken back. An exception goes to failRelink instead.
                        if (!relinked.get()) {
                            self->relinkRefused(rootID, old, done);
                            return;
                        }
                    } catch (...) {
                        self->failRelink(std::current_exception(), done);
                        return;
                    }
                    // Two differences leave unrelated tombstones untouched: from {/old/a,
                    // /other/b} to {/new/a, /other/b}, "/new/a" is added and "/old/a" forgotten.
                    // If the read failed, both sets are empty.
                    const QSet<QString> toAdd = rerooted - stored;
                    const QSet<QString> toForget = stored - rerooted;
                    // Posted after the row was accepted, so a refused relink leaves the stored
                    // tombstones as they were.
                    store->post(
                        [toAdd, toForget](CatalogueStore& s) {
                            if (!toAdd.isEmpty())
                                s.addRemovedFiles(std::vector<QString>(toAdd.begin(), toAdd.end()));
                            if (!toForget.isEmpty())
                                s.forgetRemovedFiles(std::vector<QString>(toForget.begin(), toForget.end()));
                        },
                        self.data(),
                        [self, rootID, newPath, done](std::future<void> moved) {
                            try {
                                moved.get();
                            } catch (...) {
                                self->failRelink(std::current_exception(), done);
                                return;
                            }
                            self->m_parts.changes.reloadFromStore(
                                [self, rootID, newPath, done](std::exception_ptr error) {
                                    if (!self)
                                        return;
                                    if (error) {
                                        self->failRelink(error, done);
                                        return;
                                    }
                                    qCInfo(sessionLog, "[session] relinked root %lld to %s",
                                        static_cast<long long>(rootID), qUtf8Printable(newPath));
                                    self->relinkEnded(done);
                                });
                        });
                });
        });
}

void SourceCommands::relinkRefused(std::int64_t rootID, const ImportRoot& old, std::function<void()> done)
{
    m_state.modifyRoots([&](std::map<std::int64_t, ImportRoot>& roots) {
        // The source may have gone meanwhile, and operator[] would create an empty one in its
        // place.
        if (roots.contains(rootID)) {
            roots[rootID].path = old.path;
            roots[rootID].bookmark = old.bookmark;
        }
    });
    m_access.setItemsRootPath(old.path, rootID);
    m_state.reportError(QStringLiteral("Another source already points at that folder."));
    // applyRelink dropped the access; this opens it again from the restored bookmark.
    m_access.resolveRootAccess();
    if (done)
        done();
}

void SourceCommands::relinkEnded(std::function<void()> done)
{
    m_access.resolveRootAccess();
    // When refresh returns false, done is called here; otherwise it is left to refresh.
    if (!m_parts.missingFlags.refresh(done) && done)
        done();
}

void SourceCommands::failRelink(std::exception_ptr error, std::function<void()> done)
{
    // The log gets the detailed description, the user the plain one.
    qCCritical(sessionLog).noquote() << "[session] relink failed:" << describeError(error);
    const QString description = plainErrorDescription(error);
    m_state.reportError(QStringLiteral("Couldn't reset the folder path: ") + description);
    // Ends like a successful relink, so the access that applyRelink dropped is resolved again
    // after a failure too.
    relinkEnded(std::move(done));
}

} // namespace Trovella
