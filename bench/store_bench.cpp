// Upserts synthetic items through the catalogue store in import-sized batches and loads them
// back, and compares both with the floor: the same rows written and read through plain prepared
// statements on a bare connection, in one transaction, with no store in between.
//
// Usage: store_bench [ITEMS]   (default 100000)

#include "app/model/CatalogueStore.h"

#include "Branwick/PendingItem.h"
#include "Branwick/ProcessSettings.h"

#include <QDir>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/resource.h>

using namespace Trovella;
using Clock = std::chrono::steady_clock;

namespace {

// 100000 items make 1563 batches: 1562 full ones and a last one of 32.
constexpr int batchSize = 64;

// Builds the same item for the same i on every run. floorRun dereferences the optional fields
// filled here without checking them, so one that is no longer set here must be handled there as
// well.
Branwick::PendingItem syntheticItem(int i, const QByteArray& jpeg, const QString& metadata)
{
    Branwick::PendingItem item;
    // The path is unique for each i, with a new folder every thousand items: 12345 gives
    // 2024/012/IMG_012345.JPG. The count check in main relies on this, since a repeated path could
    // be merged by the upsert.
    item.relativePath
        = QStringLiteral("2024/%1/IMG_%2.JPG").arg(i / 1000, 3, 10, QLatin1Char('0')).arg(i, 6, 10, QLatin1Char('0'));
    // The part after the last slash, IMG_012345.JPG in that example.
    item.name = item.relativePath.section(QLatin1Char('/'), -1);
    item.kind = Branwick::MediaKind::image;
    item.contentTypeIdentifier = QStringLiteral("public.jpeg");
    item.fileSize = 4000000 + i;
    item.createdAt = Branwick::Date { 1.7e9 + i };
    item.modifiedAt = Branwick::Date { 1.7e9 + i };
    item.pixelWidth = 4032;
    item.pixelHeight = 3024;
    item.captureDate = Branwick::Date { 1.69e9 + i };
    item.captureOffset = 3600;
    item.metadataJSON = metadata;
    // One item in ten has tags. floorRun binds these two as a fixed JSON text, so a change here
    // has to be repeated there.
    if (i % 10 == 0)
        item.tags = { { QStringLiteral("Work"), 0 }, { QStringLiteral("Red"), 6 } };
    item.thumbnail = Branwick::ThumbnailPayload { 256, 192, jpeg, 0x336699 };
    item.sampleColor = 0x336699;
    item.latitude = 45.75;
    item.longitude = 4.85;
    return item;
}

double seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The processor time of every thread of the process, user and system: the store's thread and the
// caller's together, which other programs on the machine do not inflate.
double processSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    // Adds user and system time, with the microseconds turned into fractions of a second.
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Accepts the three results that mean success for exec, prepare and step, so one helper serves
// them all. Anything else prints the connection's message and ends the process, so callers need no
// error path.
void check(int rc, sqlite3* db)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
}

// Two measures of one span: elapsed seconds and processor seconds. They part when the process
// waits, for instance on the disk, or when several threads work at once.
struct Timed {
    double wall = 0;
    double processor = 0;
};

// The floor: one transaction of plain inserts into items and thumbs, then a plain read of every row.
std::pair<Timed, Timed> floorRun(
    const QString& path, const std::vector<Branwick::PendingItem>& items, std::int64_t rootID)
{
    sqlite3* db = nullptr;
    // Opened without the create flag, so the catalogue and its tables must already exist; main has
    // the store make them first.
    check(sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr), db);
    // The store's own connection settings, so that both sides sync alike.
    const std::string settings = "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;"
                                 "PRAGMA cache_size=-65536; PRAGMA wal_autocheckpoint="
        + std::to_string(CatalogueStore::writerCheckpointPages) + ";";
    check(sqlite3_exec(db, settings.c_str(), nullptr, nullptr, nullptr), db);
    sqlite3_stmt* insert = nullptr;
    sqlite3_stmt* thumb = nullptr;
    check(sqlite3_prepare_v2(db,
              "INSERT INTO items(root_id, rel_path, name, kind, uti, file_size, created, modified, pixel_w, pixel_h,"
              " duration, capture_date, missing, metadata, tags, content_hash, pixel_hash, sample_color, latitude,"
              " longitude, capture_offset) "
              "VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,0,?13,?14,?15,?16,?17,?18,?19,?20)",
              -1, &insert, nullptr),
        db);
    check(sqlite3_prepare_v2(db, "INSERT INTO thumbs(item_id, w, h, jpeg) VALUES(?1, ?2, ?3, ?4)", -1, &thumb, nullptr),
        db);
    // The clock starts once the connection is set up and the statements are prepared, so the span
    // holds the rows and the transaction alone.
    const auto start = Clock::now();
    const double processorStart = processSeconds();
    // Takes the write lock at once instead of at the first insert. A single transaction covers all
    // rows, where the store is given them batch by batch.
    check(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), db);
    for (const auto& item : items) {
        // The conversion to UTF-8 is inside the timed span, so the floor pays for it as part of
        // writing a row.
        const QByteArray rel = item.relativePath.toUtf8(), name = item.name.toUtf8(),
                         uti = item.contentTypeIdentifier->toUtf8(), metadata = item.metadataJSON->toUtf8();
        // A stepped statement must be reset before it can be bound again. Resetting keeps the old
        // bindings, so all twenty parameters are bound anew for each row.
        sqlite3_reset(insert);
        sqlite3_bind_int64(insert, 1, rootID);
        // The length of -1 makes SQLite read up to the terminating zero, which QByteArray
        // supplies, and SQLITE_TRANSIENT makes it copy the text.
        sqlite3_bind_text(insert, 2, rel.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, name.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert, 4, 0);
        sqlite3_bind_text(insert, 5, uti.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert, 6, *item.fileSize);
        sqlite3_bind_double(insert, 7, item.createdAt->secondsSince1970);
        sqlite3_bind_double(insert, 8, item.modifiedAt->secondsSince1970);
        sqlite3_bind_int64(insert, 9, *item.pixelWidth);
        sqlite3_bind_int64(insert, 10, *item.pixelHeight);
        sqlite3_bind_null(insert, 11);
        sqlite3_bind_double(insert, 12, item.captureDate->secondsSince1970);
        sqlite3_bind_text(insert, 13, metadata.constData(), -1, SQLITE_TRANSIENT);
        // The null has to be bound explicitly, or an untagged row would inherit the tags of the
        // tagged row before it.
        if (item.tags.empty())
            sqlite3_bind_null(insert, 14);
        else
            sqlite3_bind_text(insert, 14, "[\"Work\",\"Red\\n6\"]", -1, SQLITE_TRANSIENT);
        sqlite3_bind_null(insert, 15);
        sqlite3_bind_null(insert, 16);
        sqlite3_bind_int64(insert, 17, *item.sampleColor);
        sqlite3_bind_double(insert, 18, *item.latitude);
        sqlite3_bind_double(insert, 19, *item.longitude);
        sqlite3_bind_int64(insert, 20, *item.captureOffset);
        check(sqlite3_step(insert), db);
        // Read between the two inserts, since the insert into thumbs can change the connection's
        // last row id. It ties the thumbnail to its item.
        const auto id = sqlite3_last_insert_rowid(db);
        sqlite3_reset(thumb);
        sqlite3_bind_int64(thumb, 1, id);
        sqlite3_bind_int64(thumb, 2, item.thumbnail->width);
        sqlite3_bind_int64(thumb, 3, item.thumbnail->height);
        // A blob may contain zero bytes, so its size is passed instead of being found from a
        // terminator.
        sqlite3_bind_blob(
            thumb, 4, item.thumbnail->jpegData.constData(), int(item.thumbnail->jpegData.size()), SQLITE_TRANSIENT);
        check(sqlite3_step(thumb), db);
    }
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    // Taken after COMMIT, so the cost of committing counts as part of the write.
    const Timed write { seconds(start), processSeconds() - processorStart };
    sqlite3_finalize(insert);
    sqlite3_finalize(thumb);

    // Reading: the same columns the store loads, into the same records, without the store.
    sqlite3_stmt* select = nullptr;
    // The id breaks ties between names that are equal without regard to case, which makes the
    // order definite. Rows are stepped after the clock starts, so any sorting falls into the read
    // time.
    check(sqlite3_prepare_v2(db,
              "SELECT id, root_id, rel_path, name, kind, uti, file_size, created, modified, pixel_w, pixel_h, duration,"
              " capture_date, missing, rotation, tags, hidden, content_hash, pixel_hash, sample_color, latitude,"
              " longitude, capture_offset FROM items ORDER BY name COLLATE NOCASE, id",
              -1, &select, nullptr),
        db);
    const auto readStart = Clock::now();
    const double readProcessorStart = processSeconds();
    std::vector<MediaItem> loaded;
    // Room for all rows is reserved up front, so the vector does not move its records while it
    // grows.
    loaded.reserve(items.size());
    while (sqlite3_step(select) == SQLITE_ROW) {
        MediaItem item;
        // Result columns count from 0, whereas the bound parameters above count from 1. These
        // numbers follow the SELECT list, so a column inserted there shifts every later one.
        item.id = sqlite3_column_int64(select, 0);
        item.rootID = sqlite3_column_int64(select, 1);
        // SQLite's text pointer is good only until the next step, and fromUtf8 copies the text
        // into the QString before that.
        item.relativePath = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(select, 2)));
        item.name = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(select, 3)));
        item.contentTypeIdentifier = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(select, 5)));
        item.fileSize = sqlite3_column_int64(select, 6);
        item.createdAt = Branwick::Date { sqlite3_column_double(select, 7) };
        item.modifiedAt = Branwick::Date { sqlite3_column_double(select, 8) };
        item.pixelWidth = sqlite3_column_int64(select, 9);
        item.pixelHeight = sqlite3_column_int64(select, 10);
        item.captureDate = Branwick::Date { sqlite3_column_double(select, 12) };
        item.sampleColor = sqlite3_column_int64(select, 19);
        item.latitude = sqlite3_column_double(select, 20);
        item.longitude = sqlite3_column_double(select, 21);
        item.captureOffset = sqlite3_column_int64(select, 22);
        loaded.push_back(std::move(item));
    }
    // Read while loaded is still alive, so freeing the records is not part of the time.
    const Timed read { seconds(readStart), processSeconds() - readProcessorStart };
    sqlite3_finalize(select);
    sqlite3_close_v2(db);
    return { write, read };
}

} // namespace

int main(int argc, char** argv)
{
    // Stands first in main, before there is any work that a relaunch would throw away.
    Branwick::relaunchWithHugePageHeaps(argv);
    Branwick::configureProcess();
    const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
    // Holds both catalogues and is removed with its contents when main returns.
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/store-bench-XXXXXX"));
    // Filler bytes instead of a real picture; the floor writes them as a blob without decoding
    // them.
    const QByteArray jpeg(6000, '\x5a');
    const QString metadata
        = QStringLiteral(R"({"{Exif}":{"ExposureTime":0.008,"FNumber":2.8,"ISOSpeedRatings":[100],)"
                         R"("LensModel":"24-70mm f/2.8"},"{TIFF}":{"Make":"Camera","Model":"Model X"}})");

    // All items are built before any clock starts, and both sides write this same list.
    std::vector<Branwick::PendingItem> items;
    items.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
        items.push_back(syntheticItem(i, jpeg, metadata));

    // Through the store, as an import writes: one batch per executor round trip.
    Timed storeWrite, storeRead;
    std::int64_t rootID = 0;
    {
        // The block limits the store's life, so it is closed before the floor is measured.
        auto store = CatalogueStore::open(folder.filePath(QStringLiteral("Store.trovella/catalog.sqlite")));
        // Waiting on the result with get() is what lets the lambda capture locals by reference.
        // The root is added before the clock starts because the items need its id.
        rootID = store->submit([&](CatalogueStore& s) { return s.addRoot(folder.path(), std::nullopt).id; }).get();
        const auto start = Clock::now();
        const double processorStart = processSeconds();
        for (size_t first = 0; first < items.size(); first += batchSize) {
            const size_t last = std::min(items.size(), first + batchSize);
            // Copying the batch out of the list is inside the timed span and so counts against the
            // store.
            std::vector<Branwick::PendingItem> batch(items.begin() + long(first), items.begin() + long(last));
            // Waiting here keeps batch alive while the store reads it by reference, and means the
            // next batch is sent only after this one is done.
            store->submit([&](CatalogueStore& s) { return s.upsertItems(batch, rootID); }).get();
        }
        storeWrite = { seconds(start), processSeconds() - processorStart };
        const auto readStart = Clock::now();
        const double readProcessorStart = processSeconds();
        const auto loaded = store->submit([](CatalogueStore& s) { return s.loadItems(); }).get();
        storeRead = { seconds(readStart), processSeconds() - readProcessorStart };
        // Rates would mean nothing if items had been dropped or merged, so a differing count ends
        // the run with status 1.
        if (loaded.size() != items.size()) {
            std::fprintf(stderr, "loaded %zu of %zu items\n", loaded.size(), items.size());
            return 1;
        }
    }

    // The floor, on a fresh catalogue with the same schema.
    std::int64_t floorRoot = 0;
    const QString floorPath = folder.filePath(QStringLiteral("Floor.trovella/catalog.sqlite"));
    {
        // Opening through the store creates the file and its schema, and the root gives the
        // floor's rows an id to refer to. The store is gone at the end of the block, before
        // floorRun opens its bare connection.
        auto store = CatalogueStore::open(floorPath);
        floorRoot = store->submit([&](CatalogueStore& s) { return s.addRoot(folder.path(), std::nullopt).id; }).get();
    }
    const auto [floorWrite, floorRead] = floorRun(floorPath, items, floorRoot);

    std::printf("items: %d, batches of %d, thumbnail %lld bytes\n", count, batchSize, qlonglong(jpeg.size()));
    // The ratio is store time over floor time, so lower is better: 3 s against 2 s for 100000
    // items prints 33333 and 50000 items/s and a ratio of 1.50, just within the goal.
    std::printf("upsert: store %.0f items/s, floor %.0f items/s, ratio %.2f (goal <= 1.5); processor time store "
                "%.2f s, floor %.2f s, ratio %.2f\n",
        count / storeWrite.wall, count / floorWrite.wall, storeWrite.wall / floorWrite.wall, storeWrite.processor,
        floorWrite.processor, storeWrite.processor / floorWrite.processor);
    // The same figures for reading, with no goal attached.
    std::printf("load:   store %.0f items/s, floor %.0f items/s, ratio %.2f; processor time store %.2f s, floor %.2f "
                "s, ratio %.2f\n",
        count / storeRead.wall, count / floorRead.wall, storeRead.wall / floorRead.wall, storeRead.processor,
        floorRead.processor, storeRead.processor / floorRead.processor);
    // Missing the upsert goal does not change the exit status; only a failed statement or a wrong
    // item count gives 1.
    return 0;
}
