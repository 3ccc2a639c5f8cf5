// Opening a large catalogue: a synthetic catalogue writer and the timed opening against the
// plain-read floor. Subcommands of trovella-bench (see open_bench.h).

#include "open_bench.h"

#include "bench_support.h"

#include <vips/vips.h>

#include "app/model/CatalogueStore.h"
#include "app/model/StoredItemReader.h"
#include "app/session/CatalogueSession.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <thread>

namespace Trovella::Bench {

namespace {

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Resident memory of this process now (VmRSS), in bytes.
std::int64_t residentBytes()
{
    // The status figure is in KiB, so it is widened to 64 bits first and then multiplied: 2048 KiB
    // gives 2097152 bytes.
    return std::int64_t(procStatusKiB("VmRSS")) * 1024;
}

// Both the writer and the timed opening get the database path from here, so the file name is fixed
// in one place.
QString databaseOf(const QString& catalogueDir)
{
    return QDir(catalogueDir).filePath(QStringLiteral("catalog.sqlite"));
}

// Names of the kinds people keep: camera counters, exports, screenshots, accented and mixed-case
// names, numbers that sort by value.
QString syntheticName(std::mt19937_64& random, long index, Branwick::MediaKind kind)
{
    // One form has accented letters, so the chosen form must be decoded as UTF-8 below and not as
    // Latin-1.
    static const char* const imageForms[] = { "IMG_%1.JPG", "DSC%1.NEF", "Holiday %1.jpg", "Screenshot %1.png",
        "P%1.HEIC", "scan-%1.tiff", "\u00C9t\u00E9 \u00E0 Paris %1.jpg", "photo (%1).jpeg" };
    static const char* const videoForms[] = { "MOV_%1.MOV", "clip %1.mp4", "VID%1.mkv" };
    static const char* const audioForms[] = { "Track %1.m4a", "memo-%1.wav", "Interview %1.mp3" };
    const char* form = nullptr;
    switch (kind) {
    case Branwick::MediaKind::image:
        form = imageForms[random() % std::size(imageForms)];
        break;
    case Branwick::MediaKind::video:
        form = videoForms[random() % std::size(videoForms)];
        break;
    case Branwick::MediaKind::audio:
        form = audioForms[random() % std::size(audioForms)];
        break;
    }
    // The number is the index below 100000 plus 0, 100000 or 200000: index 123456 with a draw of 2
    // gives 223456. Two items can get the same name here; the caller puts the full index in front.
    return QString::fromUtf8(form).arg(index % 100000 + long(random() % 3) * 100000);
}

// Joins four 64-bit draws as hexadecimal, each padded with zeros to 16 digits, so the text is
// always 64 characters long. A draw of 255 becomes fourteen zeros and "ff"; without the padding
// the length would vary.
QString hexHash(std::mt19937_64& random)
{
    QString text;
    text.reserve(64);
    for (int i = 0; i < 4; ++i)
        text += QStringLiteral("%1").arg(quint64(random()), 16, 16, QLatin1Char('0'));
    return text;
}

} // namespace

namespace {
// One small JPEG stands for every item's thumbnail: the grid reads and decodes each all the same.
Branwick::ThumbnailPayload sampleThumbnail()
{
    // All three pointers start null because the chain below stops at the first failing step, and
    // the cleanup must be able to tell what was made.
    VipsImage* black = nullptr;
    VipsImage* tinted = nullptr;
    void* buffer = nullptr;
    size_t length = 0;
    Branwick::ThumbnailPayload payload;
    // A black image of three bands has 120 added to each value, which gives an even grey, and is
    // then encoded as a JPEG in memory.
    if (vips_black(&black, 256, 192, "bands", 3, nullptr) == 0 && vips_linear1(black, &tinted, 1.0, 120.0, nullptr) == 0
        && vips_jpegsave_buffer(tinted, &buffer, &length, "Q", 80, nullptr) == 0) {
        // This constructor copies the bytes, so the buffer from vips can be freed just below.
        payload.jpegData = QByteArray(static_cast<const char*>(buffer), qsizetype(length));
        payload.width = 256;
        payload.height = 192;
    }
    // g_free accepts null, while g_object_unref does not, hence the checks on the two images.
    g_free(buffer);
    if (tinted)
        g_object_unref(tinted);
    if (black)
        g_object_unref(black);
    // A failure in any of the three vips steps leaves the payload empty. The throw waits until
    // here so that the images and the buffer are released first.
    if (payload.jpegData.isEmpty())
        throw std::runtime_error("could not make the sample thumbnail");
    return payload;
}
} // namespace

// Fills a new catalogue in batches: each batch is built on this thread, then handed to the store,
// which writes the items and afterwards the labels, ratings, keywords and annotations that need
// the stored ids. The albums come last because they pick from the ids of all batches.
int runMakeCatalogue(const QString& catalogueDir, long count, bool thumbnails)
{
    if (count < 0)
        throw std::invalid_argument("the item count must not be negative");
    // Checked before the store is opened, so an existing catalogue is refused without being
    // touched.
    const QString database = databaseOf(catalogueDir);
    if (QFileInfo::exists(database))
        throw std::invalid_argument("a catalogue already exists there");
    const auto start = Clock::now();
    auto store = CatalogueStore::open(database);
    // The fixed seed gives the same sequence of draws on each run. Adding, removing or reordering
    // a draw changes all the data generated after it.
    std::mt19937_64 random(20240501);
    const std::vector<Branwick::FinderTag> tagChoices { { QStringLiteral("Work"), 0 }, { QStringLiteral("Red"), 6 },
        { QStringLiteral("Family"), 2 }, { QStringLiteral("To print"), 0 }, { QStringLiteral("Archive"), 4 } };
    const char* const types[] = { "public.jpeg", "public.png", "public.heic", "public.tiff", "com.nikon.raw-image" };
    const char* const videoTypes[] = { "com.apple.quicktime-movie", "public.mpeg-4" };
    const char* const audioTypes[] = { "public.mpeg-4-audio", "com.microsoft.waveform-audio", "public.mp3" };
    // One root more than the number of full 50000s, at most eight: 120000 items give 3 roots, a
    // million would give 21 and is cut to 8, and an empty catalogue still gets one.
    const long rootCount = std::max(1L, std::min(8L, count / 50000 + 1));
    std::vector<std::int64_t> roots;
    // The work refers to local variables of this function, so get() must wait for it before they
    // are used or go away.
    store
        ->submit([&](CatalogueStore& s) {
            for (long r = 0; r < rootCount; ++r)
                roots.push_back(s.addRoot(QStringLiteral("/media/photos/Library %1").arg(r), std::nullopt).id);
        })
        .get();

    // Encoded once here and copied into each item, so making the thumbnail does not add to the
    // cost per item.
    const std::optional<Branwick::ThumbnailPayload> thumbnail
        = thumbnails ? std::optional(sampleThumbnail()) : std::nullopt;
    static const char* const keywords[]
        = { "holiday", "beach", "mountain", "family", "birthday", "sunset", "city", "forest" };
    static const char* const events[] = { "Summer holiday", "Wedding", "Conference", "Birthday party" };
    static const char* const cities[] = { "Lisbon", "Lyon", "Kyoto", "Montr\u00E9al" };
    std::vector<ItemID> allIDs;
    const long batchSize = 10000;
    // Only one batch of pending items is held at a time. A count of 25000 gives two batches of
    // 10000 and a last one of 5000; a count of zero skips the loop.
    for (long first = 0; first < count; first += batchSize) {
        const long last = std::min(count, first + batchSize);
        std::vector<Branwick::PendingItem> batch;
        batch.reserve(std::size_t(last - first));
        for (long i = first; i < last; ++i) {
            Branwick::PendingItem item;
            if (thumbnails)
                item.thumbnail = thumbnail;
            // Rolls 0 to 81 are images (82 in 100), 82 to 94 videos (13) and 95 to 99 audio (5).
            const auto roll = random() % 100;
            item.kind = roll < 82 ? Branwick::MediaKind::image
                                  : (roll < 95 ? Branwick::MediaKind::video : Branwick::MediaKind::audio);
            item.name = syntheticName(random, i, item.kind);
            const int year = 2005 + int(random() % 20);
            const QString folder
                = QStringLiteral("%1/%2-%3").arg(year).arg(year).arg(1 + random() % 12, 2, 10, QLatin1Char('0'));
            // The path takes the name before the next statement puts the index in front of it; in
            // the other order the index would stand in the path twice. Item 42 may get the path
            // "2010/2010-03/42 IMG_42.JPG" and the name "42 IMG_42.JPG". The index keeps paths
            // distinct even where the generated names repeat.
            item.relativePath = QStringLiteral("%1/%2 %3").arg(folder).arg(i).arg(item.name);
            item.name = QStringLiteral("%1 %2").arg(i).arg(item.name);
            switch (item.kind) {
            case Branwick::MediaKind::image:
                item.contentTypeIdentifier = QString::fromLatin1(types[random() % std::size(types)]);
                item.pixelWidth = 4000 + std::int64_t(random() % 2000);
                item.pixelHeight = 3000 + std::int64_t(random() % 1000);
                // About half of the images become portrait.
                if (random() % 2)
                    std::swap(item.pixelWidth, item.pixelHeight);
                break;
            case Branwick::MediaKind::video:
                item.contentTypeIdentifier = QString::fromLatin1(videoTypes[random() % std::size(videoTypes)]);
                item.pixelWidth = 1920;
                item.pixelHeight = 1080;
                item.duration = double(random() % 600000) / 100.0;
                break;
            case Branwick::MediaKind::audio:
                item.contentTypeIdentifier = QString::fromLatin1(audioTypes[random() % std::size(audioTypes)]);
                item.duration = double(random() % 360000) / 100.0;
                break;
            }
            item.fileSize = std::int64_t(50000 + random() % 60000000);
            // The year drawn for the folder also sets the base, so an item's dates agree roughly
            // with its path. The creation, modification and capture dates all start from this one
            // value.
            const double base = 1104537600.0 + double(year - 2005) * 31557600.0 + double(random() % 31557600);
            item.createdAt = Branwick::Date { base + 60 };
            item.modifiedAt = Branwick::Date { base + double(random() % 864000) };
            // Audio gets no capture date, and neither does about one in ten of the images and
            // videos, so items without the date are present too.
            if (item.kind != Branwick::MediaKind::audio && random() % 10 != 0) {
                item.captureDate = Branwick::Date { base };
                // Whole hours from -12 to +12, in seconds: a draw of 14 gives 7200. The cast comes
                // before the subtraction because the draw is unsigned and would wrap below zero.
                item.captureOffset = (std::int64_t(random() % 25) - 12) * 3600;
            }
            // Two separate draws, so an item can end up with no tag, one, two, or the same tag
            // twice.
            if (random() % 5 == 0)
                item.tags.push_back(tagChoices[random() % tagChoices.size()]);
            if (random() % 20 == 0)
                item.tags.push_back(tagChoices[random() % tagChoices.size()]);
            // Hashes are random for each item and not computed from any content, so in practice no
            // two items share one.
            item.contentHash = hexHash(random);
            if (item.kind == Branwick::MediaKind::image && random() % 2)
                item.pixelHash = hexHash(random);
            item.sampleColor = std::int64_t(random() % 0x1000000);
            if (random() % 3 == 0) {
                // Latitude runs from -90 to just under 90 and longitude from -180 to just under
                // 180, in steps of 0.00001. About two thirds of the items have no position.
                item.latitude = double(random() % 18000000) / 100000.0 - 90.0;
                item.longitude = double(random() % 36000000) / 100000.0 - 180.0;
            }
            item.metadataJSON = QStringLiteral("{\"{Exif}\":{\"FNumber\":%1,\"ISOSpeedRatings\":[%2]},"
                                               "\"{TIFF}\":{\"Make\":\"Camera\",\"Model\":\"M%3\"}}")
                                    .arg(1.4 + double(random() % 200) / 10.0)
                                    .arg(100 * (1 + random() % 64))
                                    .arg(random() % 12);
            batch.push_back(std::move(item));
        }
        // A batch goes to one root as a whole, and the batches take the roots in turn: with 3
        // roots, batches 0, 3, 6 and 9 go to the first.
        const std::int64_t root = roots[std::size_t(first / batchSize) % roots.size()];
        store
            ->submit([&](CatalogueStore& s) {
                // The items come back with their ids, which key everything written below. The
                // generator is also used in here; that works because this thread waits in get()
                // meanwhile, so the two never draw at once.
                const auto stored = s.upsertItems(batch, root);
                std::map<ItemID, std::set<int>> labels;
                ItemNumbers ratings;
                for (const MediaItem& item : stored) {
                    if (random() % 10 == 0)
                        labels[item.id] = { 1 + int(random() % 9) };
                    if (random() % 7 == 0)
                        ratings.emplace_back(item.id, 1 + int(random() % 5));
                }
                s.setLabels(labels);
                s.setRatings(ratings);
                // Keywords on every fifth item, an event and a place on every fiftieth.
                std::map<ItemID, std::set<QString>> terms;
                std::map<ItemID, ItemAnnotations> annotations;
                for (const MediaItem& item : stored) {
                    // Collected over all batches for the albums made at the end.
                    allIDs.push_back(item.id);
                    // These shares hold on average, by a draw per item, and not by position in the
                    // list. Items that are not drawn get no entry in the maps.
                    if (random() % 5 == 0)
                        terms[item.id].insert(QString::fromLatin1(keywords[random() % std::size(keywords)]));
                    if (random() % 50 == 0) {
                        ItemAnnotations& annotation = annotations[item.id];
                        annotation.event = QString::fromLatin1(events[random() % std::size(events)]);
                        annotation.city = QString::fromUtf8(cities[random() % std::size(cities)]);
                    }
                }
                s.setTerms(QStringLiteral("keywords"), terms);
                s.setAnnotations(annotations);
            })
            .get();
    }
    // A few albums, each with every so many items.
    store
        ->submit([&](CatalogueStore& s) {
            // The album members are those at index 0, 97, 194 and so on: 1000 items give albums of
            // 11, 1 and 1 members. An empty catalogue gives three empty albums.
            for (std::size_t every : { 97, 1009, 10007 }) {
                const Album album = s.createAlbum(QStringLiteral("Every %1").arg(every));
                std::vector<ItemID> members;
                for (std::size_t i = 0; i < allIDs.size(); i += every)
                    members.push_back(allIDs[i]);
                s.addItemsToAlbum(members, album.id);
            }
            // Runs after all other writes and before the size is printed, since that size is of
            // the main database file alone.
            s.checkpoint();
        })
        .get();
    std::printf("wrote %ld items in %.1f s to %s (%.1f MB)\n", count, secondsSince(start), qPrintable(database),
        double(QFileInfo(database).size()) / 1e6);
    return 0;
}

namespace {

// Steps every row of a statement, reading each column once by its type; returns a checksum so
// that nothing read is dropped unseen.
std::int64_t stepAll(sqlite3* db, const char* sql, std::int64_t first = 0, std::int64_t last = -1)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
    // Only the items query has two parameters. For the other statements the range arguments are
    // ignored, so their default values do not matter.
    if (sqlite3_bind_parameter_count(statement) == 2) {
        sqlite3_bind_int64(statement, 1, first);
        sqlite3_bind_int64(statement, 2, last);
    }
    std::int64_t checksum = 0;
    const int columns = sqlite3_column_count(statement);
    while (sqlite3_step(statement) == SQLITE_ROW) {
        for (int c = 0; c < columns; ++c) {
            // The stored type is asked for before the value is read, because reading a column as
            // another type would make SQLite convert it.
            switch (sqlite3_column_type(statement, c)) {
            case SQLITE_INTEGER:
                checksum += sqlite3_column_int64(statement, c);
                break;
            case SQLITE_FLOAT:
                checksum += std::int64_t(sqlite3_column_double(statement, c));
                break;
            case SQLITE_TEXT:
                // Adds the length and the first byte. An empty text adds zero, since the first
                // byte is then the terminator.
                checksum += sqlite3_column_bytes(statement, c) + (sqlite3_column_text(statement, c)[0]);
                break;
            case SQLITE_BLOB:
                checksum += sqlite3_column_bytes(statement, c);
                break;
            // A null column adds nothing.
            default:
                break;
            }
        }
    }
    sqlite3_finalize(statement);
    return checksum;
}

// The caller owns the connection and closes it. Read-only access keeps the timed reads from
// changing the catalogue.
sqlite3* openReadOnly(const QString& database)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(database.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        throw std::runtime_error("cannot open the catalogue");
    return db;
}

// The floor: the tables the opening reads, every row stepped and every column read once, with
// nothing kept. The small tables on one connection first, then the items over connections ranges
// of ids, labels and ratings on the first one after its range, as the opening reads them.
std::int64_t floorRead(const QString& database, int connections)
{
    sqlite3* db = openReadOnly(database);
    std::int64_t checksum = 0;
    for (const char* sql : {
             "SELECT id, name, folder_id, query, manual_source, cover_item_id, sort_field, sort_ascending, sort_manual"
             " FROM albums",
             "SELECT album_id, item_id, manual_position FROM album_items",
             "SELECT item_id, event, event_date, creator, copyright, location, city, country, poster_time"
             " FROM item_annotations",
             "SELECT cell, country, city FROM place_cells",
             "SELECT item_id, field, value FROM item_terms",
             "SELECT id, name, collapsed, parent_id FROM album_folders",
             "SELECT id, bookmark, added_at, watch_interval, watch_auto_import, criteria, path FROM roots",
         })
        checksum += stepAll(db, sql);
    // All ids are fetched first so that the ranges can be cut by the number of rows. Equal spans
    // of id values would give uneven work wherever ids have gaps.
    std::vector<std::int64_t> ids;
    {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, "SELECT id FROM items", -1, &statement, nullptr);
        while (sqlite3_step(statement) == SQLITE_ROW)
            ids.push_back(sqlite3_column_int64(statement, 0));
        sqlite3_finalize(statement);
    }
    // The query asks for no order, but each range is given by its first and last id, so the list
    // must be sorted.
    std::sort(ids.begin(), ids.end());
    const char* const items = "SELECT id, root_id, rel_path, name, kind, uti, file_size, created, modified,"
                              " pixel_w, pixel_h, duration, capture_date, missing, rotation, tags, hidden,"
                              " content_hash, pixel_hash, sample_color, latitude, longitude, capture_offset,"
                              " manual_position FROM items WHERE id BETWEEN ?1 AND ?2";
    // Each part writes only its own slot, so the threads need no lock; the vector must not be
    // resized while they run.
    std::vector<std::int64_t> sums(std::size_t(connections), 0);
    const auto range = [&](int part, sqlite3* connection) {
        // Neighbouring parts share a bound, so each id falls in exactly one: 10 ids over 3
        // connections give indexes 0 to 2, 3 to 5 and 6 to 9.
        const std::size_t first = ids.size() * std::size_t(part) / std::size_t(connections);
        const std::size_t last = ids.size() * std::size_t(part + 1) / std::size_t(connections);
        // With fewer ids than connections some parts are empty. They are skipped, as ids[last - 1]
        // would otherwise be outside the part, or outside the list when it is empty.
        if (first < last)
            sums[std::size_t(part)] = stepAll(connection, items, ids[first], ids[last - 1]);
    };
    std::vector<std::thread> threads;
    for (int part = 1; part < connections; ++part) {
        // The part number is captured by value because the loop goes on changing it. Each thread
        // opens and closes a connection of its own.
        threads.emplace_back([&, part] {
            sqlite3* own = openReadOnly(database);
            range(part, own);
            sqlite3_close_v2(own);
        });
    }
    range(0, db);
    checksum += stepAll(db, "SELECT item_id, label FROM item_labels");
    checksum += stepAll(db, "SELECT item_id, rating FROM item_ratings");
    // The slots may be read only after every thread has ended.
    for (std::thread& thread : threads)
        thread.join();
    sqlite3_close_v2(db);
    // Addition does not depend on order, so the total is the same for any number of connections;
    // the caller relies on this to compare two runs.
    for (std::int64_t sum : sums)
        checksum += sum;
    return checksum;
}

// Reads the file once so that both runs start from the same warm page cache.
void warm(const QString& database)
{
    QFile file(database);
    // A file that is not there is passed over quietly, as when the catalogue has no "-wal" file.
    if (!file.open(QIODevice::ReadOnly))
        return;
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    while (file.read(buffer.data(), buffer.size()) > 0) { }
}

} // namespace

// Opens the catalogue through a real session and times it, then times the plain reads twice, on
// several connections and on one, and prints the ratios. Memory is read before the plain reads, so
// their list of ids does not count towards the session's figures.
int runOpen(const QString& catalogueDir)
{
    const QString package = QFileInfo(catalogueDir).absoluteFilePath();
    const QString database = databaseOf(package);
    if (!QFileInfo(database).isFile())
        throw std::invalid_argument("no catalogue there");
    // QCoreApplication keeps references to argc and argv, so both are declared before it and live
    // longer than it does.
    int argc = 1;
    char name[] = "trovella-bench";
    char* argv[] = { name, nullptr };
    QCoreApplication application(argc, argv);
    warm(database);
    warm(database + QStringLiteral("-wal"));

    // Taken once the application exists and before the session does, so what Qt itself needs is
    // not charged to the items.
    const std::int64_t emptyBytes = residentBytes();
    const auto start = Clock::now();
    CatalogueSession session(SessionServices {});
    // The reservation has to succeed before the opening starts. Its time, like that of building
    // the session, counts as part of the opening.
    if (!CatalogueSession::reserveCatalogueForOpening(package))
        throw std::runtime_error("cannot reserve the catalogue");
    bool finished = false;
    session.openCatalogue(package, false, [&] { finished = true; });
    // Events must be processed here for the opening to make progress and call back; the wait
    // sleeps between them. The callback writes to a local variable, so this function must not
    // return before it has run.
    while (!finished)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double openSeconds = secondsSince(start);
    // The callback carries no result, so a failed opening shows only through the session's error
    // message.
    if (session.lastErrorMessage())
        throw std::runtime_error(session.lastErrorMessage()->toStdString());
    const std::int64_t openBytes = residentBytes();
    const auto items = std::int64_t(session.itemCount());
    // What the open catalogue keeps once the work the opening left on the pool has ended.
    const auto settleStart = Clock::now();
    // Events go on being handled during these two seconds, which a plain sleep would not do, so
    // results posted to this thread are still taken in.
    while (secondsSince(settleStart) < 2.0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const std::int64_t settledBytes = residentBytes();

    // The same count as the opening uses for this many items, so that the two times can be
    // compared.
    const int connections = StoredItemReader::defaultConnections(std::size_t(items));
    auto floorStart = Clock::now();
    const std::int64_t checksum = floorRead(database, connections);
    const double floorSeconds = secondsSince(floorStart);
    floorStart = Clock::now();
    const std::int64_t singleChecksum = floorRead(database, 1);
    const double singleSeconds = secondsSince(floorStart);
    // Both runs read the same rows, so a difference means that the split into ranges lost or
    // repeated some, and the times would not be comparable.
    if (checksum != singleChecksum)
        throw std::runtime_error("the floor's reads disagree");

    std::printf("items: %lld\n", static_cast<long long>(items));
    std::printf("open (to a usable session, sorted by the stored sort, items read on %d connections): %.3f s\n",
        connections, openSeconds);
    std::printf(
        "floor on %d connections (the same tables, every column read once): %.3f s\n", connections, floorSeconds);
    std::printf("floor on one connection: %.3f s\n", singleSeconds);
    // An opening of 3.0 s against a floor of 2.0 s prints 1.50, which just meets the goal.
    std::printf("ratio open / floor on %d connections: %.2f (goal at most 1.5); open / one-connection floor: %.2f\n",
        connections, openSeconds / floorSeconds, openSeconds / singleSeconds);
    // MB here means a million bytes. A growth of 400 MB over a million items prints 400 bytes per
    // item; an empty catalogue prints 0 instead of dividing by zero.
    std::printf("resident: %.1f MB empty, %.1f MB open; %.0f bytes per item above empty (goal below 400)\n",
        double(emptyBytes) / 1e6, double(openBytes) / 1e6,
        items > 0 ? double(openBytes - emptyBytes) / double(items) : 0.0);
    std::printf("resident two seconds later: %.1f MB; %.0f bytes per item above empty\n", double(settledBytes) / 1e6,
        items > 0 ? double(settledBytes - emptyBytes) / double(items) : 0.0);
    std::fflush(stdout);
    return 0;
}

} // namespace Trovella::Bench
