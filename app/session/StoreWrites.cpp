/*
 * Parks the newest work of each store and key in a table shared with the executor, and posts one
 * task per waiting slot. The task takes what its slot holds when it starts, so a later write only
 * swaps the work in the table. The outcome comes back to this object, where an exception goes to
 * report() and then to onFailure.
 */
#include "StoreWrites.h"

#include "ErrorDescription.h"
#include "app/model/CatalogueStore.h"

#include "Branwick/SQLiteError.h"

#include <QLoggingCategory>

#include <map>
#include <mutex>
#include <utility>

Q_DECLARE_LOGGING_CATEGORY(sessionLog)

namespace Trovella {

// The newest work per (store, key) not yet started; shared with the executor's tasks.
struct StoreWrites::Waiting {
    std::mutex lock;
    std::map<std::pair<const CatalogueStore*, QString>, std::function<void(CatalogueStore&)>> work;
};

StoreWrites::StoreWrites(QObject* parent)
    : QObject(parent)
    , m_waiting(std::make_shared<Waiting>())
{
}

StoreWrites::~StoreWrites() = default;

void StoreWrites::report(const QString& what, std::exception_ptr error)
{
    qCWarning(sessionLog).noquote() << "[session]" << QStringLiteral("Couldn't save %1:").arg(what)
                                    << describeError(error);
    Q_EMIT failed(QStringLiteral("Couldn't save %1: %2").arg(what, plainErrorDescription(error)));
}

void StoreWrites::append(const std::shared_ptr<CatalogueStore>& store, const QString& what,
    std::function<void(CatalogueStore&)> work, std::function<void()> onFailure)
{
    // A key no other write shares: nothing replaces it.
    write(store, QStringLiteral("\u0001%1").arg(++m_appended), what, std::move(work), std::move(onFailure));
}

void StoreWrites::write(const std::shared_ptr<CatalogueStore>& store, const QString& key, const QString& what,
    std::function<void(CatalogueStore&)> work, std::function<void()> onFailure)
{
    if (!store)
        return;
    const auto slot = std::make_pair(static_cast<const CatalogueStore*>(store.get()), key);
    {
        std::lock_guard guard(m_waiting->lock);
        // When work is already waiting, only the work is replaced: the what and onFailure of the
        // call that queued the task stay in use, and m_pending does not rise.
        auto [entry, inserted] = m_waiting->work.insert_or_assign(slot, std::move(work));
        if (!inserted)
            return; // the task already queued for this key runs the newer work
    }
    ++m_pending;
    store->post(
        [waiting = m_waiting, slot](CatalogueStore& s) {
            std::function<void(CatalogueStore&)> newest;
            {
                std::lock_guard guard(waiting->lock);
                auto entry = waiting->work.find(slot);
                if (entry == waiting->work.end())
                    return;
                newest = std::move(entry->second);
                // Emptied before the work runs, so a write arriving meanwhile posts its own task.
                // Running outside the lock keeps the GUI thread from waiting for the store.
                waiting->work.erase(entry);
            }
            newest(s);
        },
        this,
        [this, what, onFailure = std::move(onFailure)](std::future<void> result) {
            // Lowered first, so a handler of failed() no longer counts this write.
            --m_pending;
            try {
                result.get();
            } catch (...) {
                report(what, std::current_exception());
                if (onFailure)
                    onFailure();
            }
        });
}

} // namespace Trovella
