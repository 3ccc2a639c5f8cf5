#pragma once

// Turns the coordinates of the catalogue's items into place names, one place cell at a time: the
// cells no resolved name covers yet are handed to the place geocoder on a worker thread, each
// result lands in the session's resolved cells and the catalogue's place_cells table as it comes,
// and a pass that the geocoder throttled after some progress tries again by itself a minute later
// (one throttled at once waits for the user). Once asked, a catalogue is marked with the info key
// "placeLookupStarted" so that reopening it looks up by itself.
//
// Every pass and resume belongs to one catalogue: reset() stops them, and results still in flight
// from a stopped pass are dropped (a number per pass), so they never reach another catalogue.
//
// Thread affinity: GUI thread only; the geocoder runs on a pool thread, one request at a time.
// Owner: the catalogue session, whose resolved cells and wanted cells it reads and fills.

#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace Branwick {
class ReverseGeocoder;
}

namespace Trovella {

class CatalogueStore;
class SessionClock;

// What the look-up needs of its session.
struct PlaceLookupAccess {
    std::function<std::shared_ptr<CatalogueStore>()> store;
    // The cells of geotagged items that have no resolved name, in ascending order.
    std::function<std::vector<QString>()> wantedCells;
    std::function<void(const QString& cell, const std::optional<QString>& country, const std::optional<QString>& city)>
        recordCell;
    // The display list and its facets take in the new names.
    std::function<void()> passEnded;
};

class PlaceLookup : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::seconds resumeDelay { 60 };

    // Without a geocoder no pass starts; the counts and the marker still follow the requests.
    PlaceLookup(PlaceLookupAccess access, std::shared_ptr<Branwick::ReverseGeocoder> geocoder, SessionClock& clock,
        QObject* parent = nullptr);
    ~PlaceLookup() override;

    // Starts a pass over the wanted cells unless one runs. Safe to call at any time.
    void lookUpPlaces();
    // Stops the pass and a pending resume, and forgets the requests: another catalogue comes.
    void reset();

    bool placeLookupRequested() const { return m_requested; }
    // The cells the current pass still has to look up; never below 0.
    int unresolvedPlaceCount() const { return m_unresolved; }
    bool isRunning() const { return m_running; }
    bool isResumePending() const { return m_resumePending; }

    static inline const QString startedKey = QStringLiteral("placeLookupStarted");

Q_SIGNALS:
    void unresolvedPlaceCountChanged();
    void runningChanged();

private:
    void setUnresolved(int count);
    void setRunning(bool running);
    void cellResolved(std::uint64_t pass, const QString& cell, const std::optional<QString>& country,
        const std::optional<QString>& city);
    void passFinished(std::uint64_t pass, std::int64_t resolved, bool throttled);

    PlaceLookupAccess m_access;
    std::shared_ptr<Branwick::ReverseGeocoder> m_geocoder;
    SessionClock& m_clock;
    bool m_requested = false;
    int m_unresolved = 0;
    bool m_running = false;
    std::uint64_t m_pass = 0; // the current pass's number; moves at every start and reset
    std::stop_source m_stop;
    std::shared_ptr<CatalogueStore> m_passStore; // the store the running pass writes to
    // The pending resume's alarm (a SessionClock::Alarm), kept as its base so this header stays
    // readable by moc.
    std::shared_ptr<void> m_resume;
    bool m_resumePending = false;
};

} // namespace Trovella
