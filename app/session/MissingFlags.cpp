/*
 * Compares stored missing flags with what is on disk and turns the ones that differ. refresh()
 * starts checkMissingFiles on another thread with copies of its inputs, and the resulting id lists
 * come back to applySlice, which edits the library, posts the same ids to the store and
 * reschedules itself until both lists are used up. A shared Run carries the progress and the
 * waiting callbacks through these steps. A run counts as current while m_running points to it, so
 * each later step compares the two before touching anything.
 */
#include "MissingFlags.h"

#include "BackgroundTask.h"
#include "ItemChanges.h"
#include "ItemLibrary.h"
#include "SessionLog.h"
#include "SessionState.h"
#include "SourceAccess.h"

#include "Branwick/PathForm.h"
#include "Branwick/SQLiteError.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace Trovella {

MissingFlips checkMissingFiles(const ItemLibrary& library, const std::vector<Row>& rows,
    const std::set<std::int64_t>& offlineRootIDs, const std::map<std::int64_t, QString>& access,
    const std::map<std::int64_t, QString>& rootPaths, const std::function<bool()>& stop)
{
    // Holds everything the disk test needs, copied while the read lock is held. The id is kept
    // instead of the row because rows can shift before the result is applied.
    struct Check {
        ItemID id = 0;
        QString path;
        bool wasMissing = false;
    };
    MissingFlips flips;
    std::vector<Check> checks;
    // Paths are resolved under the library's read lock, files looked at without it.
    readRowsInSlices(
        library, rows,
        [&](Row row) {
            const std::int64_t rootID = library.rootIDs()[row];
            // Skipping these before any disk test leaves their stored flag as it is, in neither
            // list.
            if (offlineRootIDs.contains(rootID))
                return;
            if (auto path = SourceAccess::resolveItemURL(rootID, library.relativePath(row), access, rootPaths))
                checks.push_back({ library.ids()[row], *path, (library.flags()[row] & ItemFlag::missing) != 0 });
        },
        [&] {
            for (const Check& check : checks) {
                // Asked before every file, since a single look at a slow disk can take long; the
                // flips found up to here are still returned.
                if (stop && stop())
                    return false;
                const bool isMissing = !Branwick::PathForm::existingSpelling(check.path).has_value();
                // Only differences are recorded: a file that is gone but was already flagged
                // missing adds nothing.
                if (isMissing != check.wasMissing)
                    (isMissing ? flips.nowMissing : flips.nowPresent).push_back(check.id);
            }
            // The list is reused for the next slice, so ids left in it would be tested and
            // reported twice. Returning false ends the reading of further slices.
            checks.clear();
            return !(stop && stop());
        });
    return flips;
}

MissingFlags::MissingFlags(const SessionState& state, ItemChanges& changes, const SourceAccess& access, QObject* parent)
    : QObject(parent)
    , m_state(state)
    , m_changes(changes)
    , m_access(access)
{
}

MissingFlags::~MissingFlags()
{
    cancel();
}

// m_running is emptied before the callbacks run, so a callback that asks isChecking() gets false.
// The stopped flag is what the worker thread polls.
void MissingFlags::cancel()
{
    if (std::shared_ptr<Run> run = std::exchange(m_running, nullptr)) {
        run->stopped = true;
        finish(run);
    }
}

// The callbacks are moved out first, so each runs at most once even if finish() is reached again
// for the same run. Empty ones are allowed, as refresh() defaults to one.
void MissingFlags::finish(const std::shared_ptr<Run>& run)
{
    for (auto& done : std::exchange(run->waiting, {})) {
        if (done)
            done();
    }
}

void MissingFlags::applySlice(const std::shared_ptr<Run>& run)
{
    // Nothing is finished here: cancel() has already run the callbacks of a stopped run.
    if (run->stopped || m_running != run)
        return;
    const std::shared_ptr<CatalogueStore>& store = run->store;
    // The ids belong to the store the check started with; applied to another catalogue they could
    // hit unrelated items.
    if (m_state.store() != store) {
        m_running.reset();
        finish(run);
        return;
    }
    // The flags as they stand now: another change may have turned some over meanwhile.
    const ItemLibrary& library = m_state.library();
    // One budget is shared by both lists. With 10000 ids gone and 500 back, the first turn takes
    // 8192 of the gone ones and none of the others; the second takes the remaining 1808 and then
    // all 500.
    std::size_t room = flipsPerTurn;
    auto stillToTurn
        = [&](const std::vector<ItemID>& all, std::size_t& next, bool missing, std::vector<ItemID>& turned) {
              const std::size_t count = std::min(room, all.size() - next);
              const ItemID* ids = all.data() + next;
              next += count;
              room -= count;
              std::vector<Row> rows(count);
              library.rowsOf(ids, count, rows.data());
              std::vector<Row> kept;
              kept.reserve(count);
              turned.reserve(count);
              for (std::size_t i = 0; i < count; ++i) {
                  // Drops ids that no longer have a row and flags that already have the wanted
                  // value. kept and turned stay parallel: rows for the library edit, ids for the
                  // store.
                  if (rows[i] != noRow && ((library.flags()[rows[i]] & ItemFlag::missing) != 0) != missing) {
                      kept.push_back(rows[i]);
                      turned.push_back(ids[i]);
                  }
              }
              return kept;
          };
    std::vector<ItemID> newlyMissing;
    std::vector<ItemID> foundAgain;
    const std::vector<Row> missingRows = stillToTurn(run->flips.nowMissing, run->nextMissing, true, newlyMissing);
    const std::vector<Row> foundRows = stillToTurn(run->flips.nowPresent, run->nextPresent, false, foundAgain);
    // Judged by how far the lists were read, not by what was turned, so a slice whose ids were all
    // dropped still moves the run forward.
    const bool last
        = run->nextMissing == run->flips.nowMissing.size() && run->nextPresent == run->flips.nowPresent.size();
    if (!newlyMissing.empty() || !foundAgain.empty()) {
        // One edit of the flags themselves: no record is made per item, however many turned.
        std::vector<Row> turnedRows = missingRows;
        turnedRows.insert(turnedRows.end(), foundRows.begin(), foundRows.end());
        m_changes.editItems(turnedRows, [&](ItemLibrary& edited) {
            ItemChange change = edited.setFlag(missingRows, ItemFlag::missing, true);
            const ItemChange found = edited.setFlag(foundRows, ItemFlag::missing, false);
            std::vector<Row> updated;
            updated.reserve(change.updated.size() + found.updated.size());
            // Merging keeps the combined rows in ascending order provided both inputs are; plain
            // appending would not.
            std::merge(change.updated.begin(), change.updated.end(), found.updated.begin(), found.updated.end(),
                std::back_inserter(updated));
            change.updated = std::move(updated);
            return change;
        });
        // Counted before the vectors are moved into the store task below, which leaves them empty.
        run->turnedMissing += newlyMissing.size();
        run->wrote = true;
        // The flags are a refresh: a failed write keeps the old stored ones, which the next
        // check of a freshly opened catalogue mends.
        store->post([newlyMissing = std::move(newlyMissing), foundAgain = std::move(foundAgain)](CatalogueStore& s) {
            // Two separate tries, so a failure to store the missing flags does not keep the found
            // ones from being stored.
            try {
                s.setMissing(newlyMissing, true);
            } catch (const Branwick::SQLiteError&) {
            }
            try {
                s.setMissing(foundAgain, false);
            } catch (const Branwick::SQLiteError&) {
            }
        });
    }
    if (!last) {
        // The timer is bound to this object, so it does not fire after destruction; the captured
        // run keeps the lists and positions alive between turns.
        QTimer::singleShot(0, this, [this, run] { applySlice(run); });
        return;
    }
    // From here isChecking() answers false and cancel() no longer reaches this run, although its
    // callbacks may still be waiting for the store.
    m_running.reset();
    releaseInBackground(std::make_shared<MissingFlips>(std::move(run->flips)));
    // With nothing posted there is no write to wait for, so the callbacks run at once.
    if (!run->wrote) {
        finish(run);
        return;
    }
    // The queue keeps its order: once this lands, every slice's flags are stored.
    QPointer<MissingFlags> self(this);
    store->post([](CatalogueStore&) {}, this,
        [self, run](std::future<void>) {
            if (run->turnedMissing > 0)
                qCInfo(sessionLog, "[session] %ld items missing on disk", long(run->turnedMissing));
            if (self)
                self->finish(run);
        });
}

bool MissingFlags::refresh(std::function<void()> done)
{
    const std::shared_ptr<CatalogueStore> store = m_state.store();
    if (!store || m_state.itemCount() == 0)
        return false;
    // Comes after the refusal above, so a call that returns false leaves a running check alone.
    // The callbacks of the stopped check run here, before the new run exists.
    cancel();
    auto run = std::make_shared<Run>();
    run->waiting.push_back(std::move(done));
    m_running = run;
    const auto [access, rootPaths] = m_access.rootAccessSnapshot();
    QPointer<MissingFlags> self(this);
    runDetached<MissingFlips>(
        this,
        [library = m_state.sharedLibrary(), rows = m_state.itemRows(), offline = m_access.offlineRootIDs(),
            access = access, rootPaths = rootPaths, run] {
            return checkMissingFiles(*library, rows, offline, access, rootPaths, [run] { return run->stopped.load(); });
        },
        [self, run, store](std::future<MissingFlips> checked) {
            // A run stopped in the meantime has had its callbacks from cancel(), so its result is
            // simply dropped.
            if (!self || run->stopped || self->m_running != run)
                return;
            // This is the store as it was when the check began, which lets applySlice notice a
            // replacement.
            run->store = store;
            run->flips = checked.get();
            self->applySlice(run);
        });
    return true;
}

} // namespace Trovella
