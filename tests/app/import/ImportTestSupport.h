#pragma once

// Shared fixture of the import tests: a fresh catalogue in a temporary folder, imports run on a
// background thread while the test's main thread turns its event loop (as the session's would),
// a recorder of the batches the pipeline hands over and of its log lines, and a file processor
// that reads nothing, for tests about pacing rather than content.

#include "LogCapture.h"
#include "TemporaryFolder.h"

#include "app/import/ImportPipeline.h"
#include "app/model/CatalogueStore.h"

#include "Branwick/PendingItem.h"
#include "Branwick/ScannedFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace ImportTestSupport {

struct Batch {
    std::vector<Trovella::MediaItem> items;
    std::int64_t processed = 0;
    std::int64_t total = 0;
};

// Runs work on another thread and turns the main thread's event loop until it is done; returns its
// result or rethrows its error.
template <class Work> auto offMainThread(Work&& work)
{
    auto future = std::async(std::launch::async, std::forward<Work>(work));
    while (future.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return future.get();
}

// The import log lines recorded so far, in order.
inline QStringList importLines(const LogCapture& log)
{
    QStringList lines;
    for (const LogCapture::Line& line : log.lines(QStringLiteral("fr.korrin.Trovella.import"))) {
        if (line.type == QtInfoMsg)
            lines.append(line.message);
    }
    return lines;
}

// An item made of the scanned fields alone, so that hundreds of files cost nothing to process.
inline Branwick::PendingItem scannedOnly(const Branwick::ScannedFile& file, int)
{
    Branwick::PendingItem item;
    item.relativePath = file.relativePath;
    item.name = file.name;
    item.kind = file.kind;
    item.contentTypeIdentifier = file.contentTypeIdentifier;
    item.fileSize = file.fileSize;
    item.modifiedAt = file.modifiedAt;
    item.createdAt = file.createdAt;
    item.tags = file.tags;
    return item;
}

// Bytes the scanner takes for a JPEG by name and content; nothing decodes them.
inline const QByteArray tinyJPEG("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00\xFF\xD9", 22);

class ImportTest : public testing::Test {
protected:
    void SetUp() override
    {
        base = QFileInfo(folder.path()).canonicalFilePath();
        store = Trovella::CatalogueStore::open(base + QStringLiteral("/Test.trovella/catalog.sqlite"));
    }

    QString path(const QString& relative) const { return base + QLatin1Char('/') + relative; }

    QString makeFolder(const QString& relative) const
    {
        QDir().mkpath(path(relative));
        return path(relative);
    }

    void write(const QString& relative, const QByteArray& bytes) const
    {
        QDir().mkpath(QFileInfo(path(relative)).path());
        QFile file(path(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << relative.toStdString();
        file.write(bytes);
    }

    template <class Work> auto run(Work&& work) { return store->submit(std::forward<Work>(work)).get(); }

    // The batch callback: records every call and checks that calls run on the main thread one at a
    // time.
    Trovella::ImportPipeline::BatchCallback recorder()
    {
        return [this](const std::vector<Trovella::MediaItem>& items, std::int64_t processed, std::int64_t total) {
            EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
            EXPECT_FALSE(inCallback.exchange(true));
            batches.push_back({ items, processed, total });
            if (onEachBatch)
                onEachBatch(batches.back());
            inCallback = false;
        };
    }

    std::vector<std::int64_t> batchSizes() const
    {
        std::vector<std::int64_t> sizes;
        for (const Batch& batch : batches)
            sizes.push_back(std::int64_t(batch.items.size()));
        return sizes;
    }

    std::vector<Trovella::MediaItem> storedItems()
    {
        return run([](Trovella::CatalogueStore& s) { return s.loadItems(); });
    }

    TemporaryFolder folder;
    QString base; // the temporary folder, symbolic links resolved
    std::unique_ptr<Trovella::CatalogueStore> store;
    std::vector<Batch> batches;
    std::function<void(const Batch&)> onEachBatch;
    std::atomic<bool> inCallback { false };
    LogCapture log;
};

} // namespace ImportTestSupport
