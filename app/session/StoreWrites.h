#pragma once

// Writes of the window's ordering state (the sort, manual orders, manual sources) to the catalogue
// store. Each write runs as one task on the store's FIFO executor, so a write issued after another
// lands after it; a write still waiting in the queue is replaced by a newer one of the same key
// (it keeps its place), so rapid moves cost one write and an older order never lands after a newer
// one. A failed write is reported through failed(), never dropped silently.
//
// Thread affinity: GUI thread only; the queued work runs on the store's executor and hands its
// outcome back here. Owner: the catalogue session. Writes still queued when it is destroyed run,
// but nobody hears of their outcome.

#include <QObject>
#include <QString>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

namespace Trovella {

class CatalogueStore;

class StoreWrites : public QObject {
    Q_OBJECT

public:
    explicit StoreWrites(QObject* parent = nullptr);
    ~StoreWrites() override;

    // Queues work on store under key. what names the state in a failure message ("the sort order").
    // onFailure, when given, runs here after failed() (for example to show what the store holds).
    void write(const std::shared_ptr<CatalogueStore>& store, const QString& key, const QString& what,
        std::function<void(CatalogueStore&)> work, std::function<void()> onFailure = {});
    // The same for work that no later write replaces: each call runs.
    void append(const std::shared_ptr<CatalogueStore>& store, const QString& what,
        std::function<void(CatalogueStore&)> work, std::function<void()> onFailure = {});
    // Reports a failure of work done elsewhere the way a failed write is reported.
    void report(const QString& what, std::exception_ptr error);
    // Writes queued and not yet finished.
    int pendingCount() const { return m_pending; }

Q_SIGNALS:
    // A write failed: message reads "Couldn't save WHAT: REASON".
    void failed(const QString& message);

private:
    struct Waiting;
    std::shared_ptr<Waiting> m_waiting;
    int m_pending = 0;
    std::uint64_t m_appended = 0;
};

} // namespace Trovella
