#pragma once

// Shared fixture of the catalogue store tests: a real catalogue file in a fresh temporary folder,
// and small helpers that run work and raw SQL on the store's executor.

#include "TemporaryFolder.h"

#include "app/model/CatalogueStore.h"

#include "Branwick/PendingItem.h"
#include "Branwick/Statement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

class StoreTest : public testing::Test {
protected:
    void SetUp() override { store = Trovella::CatalogueStore::open(databasePath()); }

    QString databasePath() const { return folder.file(QStringLiteral("Test.trovella/catalog.sqlite")); }

    // Runs work(store) on the store's executor and returns its result (rethrowing its error).
    template <class Work>
    auto run(Work&& work)
    {
        return store->submit(std::forward<Work>(work)).get();
    }

    void exec(const QString& sql)
    {
        run([&](Trovella::CatalogueStore& s) { s.database().execute(sql); });
    }

    // First column of the first row, or none.
    std::optional<QString> text(const QString& sql)
    {
        return run([&](Trovella::CatalogueStore& s) -> std::optional<QString> {
            auto statement = s.database().prepare(sql);
            return statement->step() ? statement->columnText(0) : std::nullopt;
        });
    }

    std::optional<std::int64_t> integer(const QString& sql)
    {
        return run([&](Trovella::CatalogueStore& s) -> std::optional<std::int64_t> {
            auto statement = s.database().prepare(sql);
            return statement->step() ? statement->columnInt64(0) : std::nullopt;
        });
    }

    std::int64_t addSource(const QString& name = QStringLiteral("Photos"))
    {
        const QString path = folder.makeFolder(name);
        return run([&](Trovella::CatalogueStore& s) { return s.addRoot(path, std::nullopt).id; });
    }

    static Branwick::PendingItem pending(const QString& relativePath)
    {
        Branwick::PendingItem item;
        item.relativePath = relativePath;
        item.name = relativePath.section(QLatin1Char('/'), -1);
        item.contentTypeIdentifier = QStringLiteral("public.jpeg");
        item.fileSize = 1000;
        return item;
    }

    // Stores pending items under the source and returns their records.
    std::vector<Trovella::MediaItem> upsert(std::int64_t rootID, std::vector<Branwick::PendingItem> items)
    {
        return run([&](Trovella::CatalogueStore& s) { return s.upsertItems(items, rootID); });
    }

    // Stores count items "img0.jpg"… under the default source and returns their ids in ascending order.
    std::vector<Trovella::ItemID> items(int count)
    {
        std::vector<Branwick::PendingItem> pendingItems;
        for (int i = 0; i < count; ++i)
            pendingItems.push_back(pending(QStringLiteral("img%1.jpg").arg(i)));
        std::vector<Trovella::ItemID> ids;
        for (const Trovella::MediaItem& item : upsert(addSource(), pendingItems))
            ids.push_back(item.id);
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    TemporaryFolder folder;
    std::unique_ptr<Trovella::CatalogueStore> store;
};
