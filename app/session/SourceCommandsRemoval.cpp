// Removing a source with its items, or the items of one folder branch with tombstones.

#include "SourceCommands.h"

#include "Asker.h"
#include "CatalogueCounts.h"
#include "DisplayList.h"
#include "ErrorDescription.h"
#include "FolderWatcher.h"
#include "ItemChanges.h"
#include "ItemLibrary.h"
#include "SessionLog.h"
#include "SessionState.h"
#include "SourceAccess.h"
#include "ThumbnailMaintenance.h"

#include "app/import/ImportPipeline.h"

#include "Branwick/ThumbnailProvider.h"

#include <QPointer>

namespace Trovella {

namespace {

// Empty parts are skipped, so a trailing slash does not matter: "/Photos/Rome/" gives "Rome". "/"
// has no parts and comes back whole.
QString lastComponentOf(const QString& path)
{
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return parts.isEmpty() ? path : parts.last();
}

// Thumbnails of removed items are dropped from the reader's cache and every view loads its own again.
void refreshThumbnails(const SessionState& state, ThumbnailMaintenance& maintenance)
{
    // Blocks until the reload has run. The generation goes up only afterwards, so views that ask
    // again do not meet the old cache. Without a provider only the generation changes.
    if (const auto& thumbnails = state.thumbnails())
        thumbnails->submit([](Branwick::ThumbnailProvider& t) { t.reloadSettings(); }).wait();
    maintenance.bumpThumbnailGeneration();
}

} // namespace

QString SourceCommands::removeSourceText(std::int64_t itemCount)
{
    return QStringLiteral("Its %1 catalogued item%2 leave the catalogue \u2014 albums keep their other members, and "
                          "the files on disk are untouched. This can't be undone.")
        .arg(itemCount)
        .arg(itemCount == 1 ? QString() : QStringLiteral("s"));
}

void SourceCommands::removeSource(std::int64_t rootID)
{
    const auto root = m_state.rootsByID().find(rootID);
    // The iterator is compared with end() before anything reads through it; the question below
    // needs the source's path.
    if (busy(true) || root == m_state.rootsByID().end() || !m_services.asker)
        return;
    const auto& counts = m_parts.counts.itemCountsByRoot();
    const auto count = counts.find(rootID);
    // A source that has no entry in the counts is asked about with 0 items.
    const std::int64_t items = count == counts.end() ? 0 : count->second;
    const Question question { QStringLiteral("Remove source \u201C%1\u201D?").arg(lastComponentOf(root->second.path)),
        removeSourceText(items), { QStringLiteral("Remove"), QStringLiteral("Cancel") } };
    // The answer is the index of the button, so 0 means Remove only as long as that label stays
    // first in the question. The command called next tests its conditions again and relies on
    // nothing checked before the question.
    if (m_services.asker->ask(question) == 0)
        performRemoveSource(rootID);
}

// Deletes in the store first and touches the state in memory only once that has succeeded: access
// and watch are forgotten, the thumbnails refreshed, then the catalogue is reloaded. A refusal or
// failure still runs done; only when this object is gone before the store answers is done left
// out.
void SourceCommands::performRemoveSource(std::int64_t rootID, std::function<void()> done)
{
    const std::shared_ptr<CatalogueStore> store = m_state.store();
    if (busy(true) || !store || !m_state.rootsByID().contains(rootID)) {
        if (done)
            done();
        return;
    }
    // Holds a bare this, so the callbacks below may call it only after testing self.
    auto fail = [this](std::exception_ptr error) {
        qCCritical(sessionLog).noquote() << "[session] remove source failed:" << describeError(error);
        const QString description = plainErrorDescription(error);
        m_state.reportError(QStringLiteral("Couldn't remove the source: ") + description);
    };
    // The store's answer and the reload both come back later, when this object may have been
    // destroyed; the pointer turns null then.
    QPointer<SourceCommands> self(this);
    store->post([rootID](CatalogueStore& s) { s.removeRoot(rootID); }, this,
        [self, rootID, fail, done](std::future<void> removed) {
            if (!self)
                return;
            try {
                // get rethrows what removeRoot threw. Leaving here keeps the source's access and
                // watch, which it still needs because it was not removed.
                removed.get();
            } catch (...) {
                fail(std::current_exception());
                if (done)
                    done();
                return;
            }
            self->m_access.forgetSource(rootID);
            self->m_parts.watcher.forgetSource(rootID);
            refreshThumbnails(self->m_state, self->m_parts.thumbnails);
            // Until this reload the library in memory still holds the rows of the removed source.
            // The follow-up comes back separately, so self is tested once more.
            self->m_parts.changes.reloadFromStore([self, rootID, fail, done](std::exception_ptr error) {
                if (self) {
                    if (error)
                        fail(error);
                    else
                        qCInfo(sessionLog, "[session] removed source %lld", static_cast<long long>(rootID));
                }
                if (done)
                    done();
            });
        });
}

void SourceCommands::removeFolderFromCatalogue(const Branwick::FolderTerm& term)
{
    if (busy(true))
        return;
    // Without a window there is nobody to ask, and the removal goes ahead at once.
    if (!m_state.isWindowAttached()) {
        performRemoveFolder(term);
        return;
    }
    // Counts hidden and filtered items too, so the number in the question is what will really go,
    // which can be more than the list shows.
    const std::size_t count = itemIDsInFolder(term.rootID, term.relativePath).size();
    if (count == 0 || !m_services.asker)
        return;
    // The general wording remains when the path is empty and the id belongs to no known source.
    // Otherwise the last component is used: "2023/Rome" is asked about as "Rome".
    QString name = QStringLiteral("this source");
    if (!term.relativePath.isEmpty())
        name = lastComponentOf(term.relativePath);
    else if (const auto root = m_state.rootsByID().find(term.rootID); root != m_state.rootsByID().end())
        name = lastComponentOf(root->second.path);
    const Question question { QStringLiteral("Remove %1 item%2 in \u201C%3\u201D?")
                                  .arg(count)
                                  .arg(count == 1 ? QString() : QStringLiteral("s"))
                                  .arg(name),
        QStringLiteral("They leave the catalogue; the files on disk are untouched. A later rescan won't bring them "
                       "back \u2014 import the folder again if you change your mind."),
        { QStringLiteral("Remove"), QStringLiteral("Cancel") } };
    // As with a source, index 0 is the Remove button, so the order of the labels matters.
    if (m_services.asker->ask(question) == 0)
        performRemoveFolder(term);
}

// Collects the items and their tombstones from the library in memory, deletes in one store job,
// then refreshes the thumbnails and reloads. A term that covers a whole source is handed to the
// removal of that source instead.
void SourceCommands::performRemoveFolder(const Branwick::FolderTerm& term, std::function<void()> done)
{
    auto end = [done] {
        if (done)
            done();
    };
    const std::shared_ptr<CatalogueStore> store = m_state.store();
    if (busy(true) || !store) {
        end();
        return;
    }
    const ItemIDSet ids = itemIDsInFolder(term.rootID, term.relativePath);
    if (ids.empty()) {
        end();
        return;
    }
    const ItemLibrary& library = m_state.library();
    // The group's id stands for several sources at once, so there is no one source to remove and
    // its items go one by one with tombstones.
    if (term.rootID != Branwick::FolderTerm::looseGroupRootID) {
        // Looks for an item of the source outside the set. If all 10 items lie under "2023",
        // removing "2023" removes the source; with an eleventh item at the top level only the
        // branch goes.
        const bool wholeSource = std::none_of(m_state.itemRows().begin(), m_state.itemRows().end(),
            [&](Row row) { return library.rootIDs()[row] == term.rootID && !ids.contains(library.ids()[row]); });
        if (wholeSource) {
            // Passes done along instead of calling end, so that it runs once, after the source
            // removal.
            performRemoveSource(term.rootID, done);
            return;
        }
    }
    std::vector<QString> tombstones;
    // The paths must be gathered now, while the rows still exist; after the deletion and reload
    // the library can no longer supply them.
    for (Row row : m_state.itemRows()) {
        if (!ids.contains(library.ids()[row]))
            continue;
        // An item for which no path can be formed adds no tombstone but stays in the list to
        // delete.
        if (const auto path = m_access.fileURL(library.rootIDs()[row], library.relativePath(row)))
            tombstones.push_back(ImportPipeline::resolvedPath(*path));
    }
    auto fail = [this](std::exception_ptr error) {
        qCCritical(sessionLog).noquote() << "[session] remove branch failed:" << describeError(error);
        const QString description = plainErrorDescription(error);
        m_state.reportError(QStringLiteral("Couldn't remove the folder: ") + description);
    };
    QPointer<SourceCommands> self(this);
    // The ids and paths are copied into the job, which runs on the store's queue and must not read
    // the library. Both changes share one job, and if the deletion throws, no tombstones are
    // added.
    store->post(
        [list = std::vector<ItemID>(ids.begin(), ids.end()), tombstones](CatalogueStore& s) {
            s.deleteItems(list);
            s.addRemovedFiles(tombstones);
        },
        this,
        [self, fail, end, count = ids.size()](std::future<void> removed) {
            if (!self)
                return;
            try {
                removed.get();
            } catch (...) {
                fail(std::current_exception());
                end();
                return;
            }
            // The source itself stays in the catalogue with its other items, so unlike a source
            // removal this leaves its access and watch alone.
            refreshThumbnails(self->m_state, self->m_parts.thumbnails);
            self->m_parts.changes.reloadFromStore([self, fail, end, count](std::exception_ptr error) {
                if (self) {
                    if (error)
                        fail(error);
                    else
                        qCInfo(sessionLog, "[session] removed branch of %ld items", long(count));
                }
                // Stands outside the test of self because end captures only done, not this; the
                // caller hears back even if this object has gone during the reload.
                end();
            });
        });
}

} // namespace Trovella
