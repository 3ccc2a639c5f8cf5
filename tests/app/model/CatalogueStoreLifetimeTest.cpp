// The store's life when its last reference is released by work or callbacks of its own executor.

#include "TemporaryFolder.h"

#include "app/model/CatalogueStore.h"

#include <QObject>
#include <QTest>

#include <gtest/gtest.h>

#include <future>
#include <memory>

using namespace Trovella;

namespace {

class StoreLifetime : public testing::Test {
protected:
    QString databasePath() const { return folder.file(QStringLiteral("Test.trovella/catalog.sqlite")); }

    std::shared_ptr<CatalogueStore> openStore() { return CatalogueStore::open(databasePath()); }

    // What a fresh store on the same file reads, once the old one has gone.
    std::optional<QString> storedInfo(const QString& key)
    {
        return openStore()->submit([&](CatalogueStore& s) { return s.infoValue(key); }).get();
    }

    // Turns the main thread's queued calls and deferred deletions, where a released store may die.
    static bool waitUntilExpired(const std::weak_ptr<CatalogueStore>& weak)
    {
        return QTest::qWaitFor([&] { return weak.expired(); }, 5000);
    }

    TemporaryFolder folder;
};

// Work on the executor holds the last reference (a caller let go while it was queued): the store is
// destroyed on its own thread, finishes the writes queued behind, and the process goes on.
TEST_F(StoreLifetime, LastReferenceReleasedByItsOwnWorkFinishesTheQueue)
{
    auto store = openStore();
    std::promise<void> opened;
    auto gate = opened.get_future().share();
    store->post([gate, keep = store](CatalogueStore&) { gate.wait(); });
    store->post([](CatalogueStore& s) { s.setInfo(QStringLiteral("comments"), QStringLiteral("queued behind")); });
    const std::weak_ptr<CatalogueStore> weak = store;
    store.reset();
    opened.set_value();
    ASSERT_TRUE(waitUntilExpired(weak));
    // The closing store finishes its queue on its detached thread after the last reference has
    // gone, so a fresh store may read before that write begins: the write must land, in time.
    std::optional<QString> stored;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            stored = storedInfo(QStringLiteral("comments"));
            return stored == QStringLiteral("queued behind");
        },
        5000))
        << "last read: " << stored.value_or(QStringLiteral("nothing")).toStdString();
}

// A window closes while a load is on its way: the callback (which holds the store) is never called
// and must release the store on the main thread, not inside the executor's own work.
TEST_F(StoreLifetime, CallbackHoldingTheLastReferenceOfAClosedWindow)
{
    auto store = openStore();
    auto window = std::make_unique<QObject>();
    std::promise<void> opened;
    auto gate = opened.get_future().share();
    bool called = false;
    store->post(
        [gate](CatalogueStore& s) {
            gate.wait();
            return s.thumbMaxPx();
        },
        window.get(), [&called, keep = store](std::future<int>) { called = true; });
    const std::weak_ptr<CatalogueStore> weak = store;
    store.reset();
    window.reset();
    opened.set_value();
    ASSERT_TRUE(waitUntilExpired(weak));
    EXPECT_FALSE(called);
}

} // namespace
