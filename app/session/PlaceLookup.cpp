#include "PlaceLookup.h"

#include "BackgroundTask.h"
#include "CatalogueSession.h"
#include "SessionClock.h"

#include "app/model/CatalogueStore.h"

#include "Branwick/PlaceGeocoder.h"
#include "Branwick/ReverseGeocoder.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

namespace Trovella {

PlaceLookup::PlaceLookup(
    PlaceLookupAccess access, std::shared_ptr<Branwick::ReverseGeocoder> geocoder, SessionClock& clock, QObject* parent)
    : QObject(parent)
    , m_access(std::move(access))
    , m_geocoder(std::move(geocoder))
    , m_clock(clock)
{
}

PlaceLookup::~PlaceLookup()
{
    m_stop.request_stop();
}

void PlaceLookup::lookUpPlaces()
{
    const bool wasRequested = m_requested;
    m_requested = true;
    if (m_running)
        return;
    const std::shared_ptr<CatalogueStore> store = m_access.store();
    if (!store)
        return;
    if (!wasRequested)
        store->post([](CatalogueStore& s) {
            try {
                s.setInfo(startedKey, QStringLiteral("1"));
            } catch (const std::exception&) {
                // Without the marker the catalogue only waits to be asked again after reopening.
            }
        });
    std::vector<QString> cells = m_access.wantedCells();
    setUnresolved(int(cells.size()));
    if (cells.empty() || !m_geocoder)
        return;

    const std::uint64_t pass = ++m_pass;
    m_stop = std::stop_source();
    m_passStore = store;
    setRunning(true);
    QPointer<PlaceLookup> self(this);
    // Results travel as queued calls to the main thread, where the guard is read: none arrives once
    // this object is gone, and the pass number drops those of a pass stopped meanwhile.
    workPool().start([self, pass, cells = std::move(cells), geocoder = m_geocoder, stop = m_stop.get_token()] {
        const Branwick::PlaceGeocoder::Outcome outcome = Branwick::PlaceGeocoder::resolve(
            cells, *geocoder,
            [&](const QString& cell, const Branwick::PlaceGeocoder::Resolved& result) {
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [self, pass, cell, result] {
                        if (self)
                            self->cellResolved(pass, cell, result.country, result.city);
                    },
                    Qt::QueuedConnection);
            },
            stop);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, pass, outcome] {
                if (self)
                    self->passFinished(pass, outcome.resolved, outcome.throttled);
            },
            Qt::QueuedConnection);
    });
}

void PlaceLookup::cellResolved(
    std::uint64_t pass, const QString& cell, const std::optional<QString>& country, const std::optional<QString>& city)
{
    if (pass != m_pass || !m_running)
        return;
    m_access.recordCell(cell, country, city);
    setUnresolved(std::max(0, m_unresolved - 1));
    if (m_passStore)
        m_passStore->post([cell, country, city](CatalogueStore& s) {
            try {
                s.savePlaceCell(cell, country, city);
            } catch (const std::exception&) {
                // The cell stays resolved for this session and is looked up again after reopening.
            }
        });
}

void PlaceLookup::passFinished(std::uint64_t pass, std::int64_t resolved, bool throttled)
{
    if (pass != m_pass || !m_running)
        return;
    m_passStore.reset();
    setRunning(false);
    m_access.passEnded();
    if (!throttled)
        return;
    if (resolved <= 0) {
        qCInfo(sessionLog, "[place] paused by the geocoder; use Look Up More to continue");
        return;
    }
    m_resumePending = true;
    // The alarm goes with this object and with reset(), so this is alive when it rings. It is kept
    // after ringing: an alarm may not be destroyed from its own ring.
    m_resume = std::shared_ptr<SessionClock::Alarm>(m_clock.after(resumeDelay, [this] {
        m_resumePending = false;
        if (m_access.store())
            lookUpPlaces();
    }));
}

void PlaceLookup::reset()
{
    m_stop.request_stop();
    ++m_pass;
    m_passStore.reset();
    m_resume.reset();
    m_resumePending = false;
    setRunning(false);
    m_requested = false;
    setUnresolved(0);
}

void PlaceLookup::setUnresolved(int count)
{
    count = std::max(0, count);
    if (count == m_unresolved)
        return;
    m_unresolved = count;
    Q_EMIT unresolvedPlaceCountChanged();
}

void PlaceLookup::setRunning(bool running)
{
    if (running == m_running)
        return;
    m_running = running;
    Q_EMIT runningChanged();
}

} // namespace Trovella
