#include "MissingFlags.h"

#include "BackgroundTask.h"
#include "CatalogueSession.h"
#include "ImportJobs.h"
#include "ItemLibrary.h"

#include "Branwick/PathForm.h"
#include "Branwick/SQLiteError.h"

#include <QPointer>

#include <algorithm>

namespace Trovella {

MissingFlips checkMissingFiles(const ItemLibrary& library, const std::vector<Row>& rows,
    const std::set<std::int64_t>& offlineRootIDs, const std::map<std::int64_t, QString>& access,
    const std::map<std::int64_t, QString>& rootPaths, const std::function<bool()>& stop)
{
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
            if (offlineRootIDs.contains(rootID))
                return;
            if (auto path = CatalogueSession::resolveItemURL(rootID, library.relativePath(row), access, rootPaths))
                checks.push_back({ library.ids()[row], *path, (library.flags()[row] & ItemFlag::missing) != 0 });
        },
        [&] {
            for (const Check& check : checks) {
                if (stop && stop())
                    return false;
                const bool isMissing = !Branwick::PathForm::existingSpelling(check.path).has_value();
                if (isMissing != check.wasMissing)
                    (isMissing ? flips.nowMissing : flips.nowPresent).push_back(check.id);
            }
            checks.clear();
            return !(stop && stop());
        });
    return flips;
}

MissingFlags::MissingFlags(CatalogueSession& session, QObject* parent)
    : QObject(parent)
    , m_session(session)
{
}

MissingFlags::~MissingFlags()
{
    cancel();
}

void MissingFlags::cancel()
{
    if (std::shared_ptr<Run> run = std::exchange(m_running, nullptr)) {
        run->stopped = true;
        finish(run);
    }
}

void MissingFlags::finish(const std::shared_ptr<Run>& run)
{
    for (auto& done : std::exchange(run->waiting, {})) {
        if (done)
            done();
    }
}

bool MissingFlags::refresh(std::function<void()> done)
{
    const std::shared_ptr<CatalogueStore> store = m_session.store();
    if (!store || m_session.itemCount() == 0)
        return false;
    cancel();
    auto run = std::make_shared<Run>();
    run->waiting.push_back(std::move(done));
    m_running = run;
    const auto [access, rootPaths] = m_session.rootAccessSnapshot();
    QPointer<MissingFlags> self(this);
    runDetached<MissingFlips>(
        this,
        [library = m_session.sharedLibrary(), rows = m_session.itemRows(),
            offline = m_session.importJobs().offlineRootIDs(), access = access, rootPaths = rootPaths, run] {
            return checkMissingFiles(*library, rows, offline, access, rootPaths, [run] { return run->stopped.load(); });
        },
        [self, run, store](std::future<MissingFlips> checked) {
            if (!self || run->stopped || self->m_running != run)
                return;
            self->m_running.reset();
            CatalogueSession& session = self->m_session;
            if (session.store() != store) {
                self->finish(run);
                return;
            }
            const MissingFlips flips = checked.get();
            // The flags as they stand now: another change may have turned some over meanwhile.
            const ItemLibrary& library = session.library();
            auto stillToTurn = [&](const std::vector<ItemID>& ids, bool missing, std::vector<ItemID>& turned) {
                std::vector<Row> rows(ids.size());
                library.rowsOf(ids.data(), ids.size(), rows.data());
                std::vector<Row> kept;
                for (std::size_t i = 0; i < ids.size(); ++i) {
                    if (rows[i] != noRow && ((library.flags()[rows[i]] & ItemFlag::missing) != 0) != missing) {
                        kept.push_back(rows[i]);
                        turned.push_back(ids[i]);
                    }
                }
                return kept;
            };
            std::vector<ItemID> newlyMissing;
            std::vector<ItemID> foundAgain;
            const std::vector<Row> missingRows = stillToTurn(flips.nowMissing, true, newlyMissing);
            const std::vector<Row> foundRows = stillToTurn(flips.nowPresent, false, foundAgain);
            if (newlyMissing.empty() && foundAgain.empty()) {
                self->finish(run);
                return;
            }
            // One edit of the flags themselves: no record is made per item, however many turned.
            std::vector<Row> turnedRows = missingRows;
            turnedRows.insert(turnedRows.end(), foundRows.begin(), foundRows.end());
            session.editItems(turnedRows, [&](ItemLibrary& edited) {
                ItemChange change = edited.setFlag(missingRows, ItemFlag::missing, true);
                const ItemChange found = edited.setFlag(foundRows, ItemFlag::missing, false);
                std::vector<Row> updated;
                std::merge(change.updated.begin(), change.updated.end(), found.updated.begin(), found.updated.end(),
                    std::back_inserter(updated));
                change.updated = std::move(updated);
                return change;
            });
            // The flags are a refresh: a failed write keeps the old stored ones, which the next
            // check of a freshly opened catalogue mends.
            store->post(
                [newlyMissing, foundAgain](CatalogueStore& s) {
                    try {
                        s.setMissing(newlyMissing, true);
                    } catch (const Branwick::SQLiteError&) {
                    }
                    try {
                        s.setMissing(foundAgain, false);
                    } catch (const Branwick::SQLiteError&) {
                    }
                },
                self.data(),
                [self, run, count = newlyMissing.size()](std::future<void>) {
                    if (count > 0)
                        qCInfo(sessionLog, "[session] %ld items missing on disk", long(count));
                    if (self)
                        self->finish(run);
                });
        });
    return true;
}

} // namespace Trovella
