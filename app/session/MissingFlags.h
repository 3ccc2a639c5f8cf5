#pragma once

// The items' missing flags, kept in line with the disk: a check tests every item of the reachable
// sources off the main thread and turns over the flags of the items whose file went or came back,
// in memory first and then in the catalogue. Items of offline sources are not tested, so an
// unplugged disk never makes its items missing. A file whose name is spelled in another Unicode
// normalisation form on disk than in the catalogue counts as present.
//
// One check at a time: a new one stops the one running, and a check whose catalogue was closed or
// replaced meanwhile changes nothing more. A check that turns over many flags (a whole source gone)
// applies them a slice per turn of the event loop, so the window never waits for all of them.
//
// Thread affinity: GUI thread only; the files are tested on the thread pool, reading the library
// under its read lock a slice at a time. Owner: the catalogue session. The flags change through
// the item changes it is given.

#include "ItemRow.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace Trovella {

class CatalogueStore;
class ItemChanges;
class ItemLibrary;
class SessionState;
class SourceAccess;

// The items whose missing flag a look at the disk turns over.
struct MissingFlips {
    std::vector<ItemID> nowMissing;
    std::vector<ItemID> nowPresent;
    bool operator==(const MissingFlips&) const = default;
};

// Tests the files of the rows (their sources' access paths, else their stored paths) and returns
// the items whose flag differs from what the disk says; rows of offline sources and rows without a
// file path are left alone. Stops, with what it found so far, once stop() answers true. Any thread.
MissingFlips checkMissingFiles(const ItemLibrary& library, const std::vector<Row>& rows,
    const std::set<std::int64_t>& offlineRootIDs, const std::map<std::int64_t, QString>& access,
    const std::map<std::int64_t, QString>& rootPaths, const std::function<bool()>& stop);

class MissingFlags : public QObject {
    Q_OBJECT

public:
    // Flags turned over in one turn of the event loop at most: a slice looks its ids up, turns the
    // flags and updates the display and smart albums: about a millisecond per thousand flags in a
    // catalogue of a million items.
    static constexpr std::size_t flipsPerTurn = 8192;

    MissingFlags(
        const SessionState& state, ItemChanges& changes, const SourceAccess& access, QObject* parent = nullptr);
    ~MissingFlags() override;

    // Starts a check (stopping the one running) and returns at once; false when none starts: the
    // session has no store or no items. done runs when the check has applied its result or was
    // stopped.
    bool refresh(std::function<void()> done = {});
    // Stops the running check; its result is dropped.
    void cancel();
    bool isChecking() const { return m_running != nullptr; }

private:
    struct Run {
        std::atomic<bool> stopped { false };
        std::vector<std::function<void()>> waiting;
        std::shared_ptr<CatalogueStore> store;
        MissingFlips flips;
        std::size_t nextMissing = 0; // how far each list has been applied
        std::size_t nextPresent = 0;
        std::size_t turnedMissing = 0;
        bool wrote = false;
    };
    void finish(const std::shared_ptr<Run>& run);
    void applySlice(const std::shared_ptr<Run>& run);

    const SessionState& m_state;
    ItemChanges& m_changes;
    const SourceAccess& m_access;
    std::shared_ptr<Run> m_running;
};

} // namespace Trovella
