#include "StoredItemReader.h"

#include "Branwick/LargeBlock.h"

#include "Branwick/SQLiteDatabase.h"
#include "Branwick/SQLiteError.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace Trovella {

using Branwick::SQLiteDatabase;
using Branwick::SQLiteError;

namespace {

const char* const itemColumns = "SELECT id, root_id, rel_path, name, kind, uti, file_size, created, modified,"
                                " pixel_w, pixel_h, duration, capture_date, missing, rotation, tags, hidden,"
                                " content_hash, pixel_hash, sample_color, latitude, longitude, capture_offset,"
                                " manual_position FROM items WHERE id BETWEEN ?1 AND ?2";

// Below this many rows a second connection costs more than it saves.
constexpr std::size_t rowsPerConnection = 40000;
constexpr int maximumConnections = 8;
constexpr int attemptsInParallel = 3;
// Each connection's share is cut into this many ranges, handed out in turn: a connection that
// waits for a core on a busy machine reads fewer of them instead of holding up the rest.
constexpr std::size_t rangesPerConnection = 4;

// Ascending ids of every row, read before the rows; a million of them fault few pages this way.
using Ids = std::vector<std::int64_t, Branwick::LargeBlockAllocator<std::int64_t>>;

// Thrown inside a worker when what it reads disagrees with the ids read first.
struct SnapshotMoved { };

class Connection {
public:
    explicit Connection(const QString& path)
        : m_database(SQLiteDatabase::open(path, SQLiteDatabase::Threading::ownerThread))
    {
        // Query-only, with a small page cache: every page is read once, in order.
        m_database->execute(QStringLiteral("PRAGMA query_only=ON;\nPRAGMA cache_size=-256;"));
    }
    sqlite3* handle() const { return m_database->handle(); }
    void execute(const char* sql) { m_database->execute(QString::fromLatin1(sql)); }

private:
    std::shared_ptr<SQLiteDatabase> m_database;
};

class Query {
public:
    Query(sqlite3* db, const char* sql)
        : m_db(db)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &m_statement, nullptr) != SQLITE_OK)
            fail(sqlite3_errcode(db), sql);
    }
    ~Query() { sqlite3_finalize(m_statement); }
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    bool step()
    {
        const int rc = sqlite3_step(m_statement);
        if (rc == SQLITE_ROW)
            return true;
        if (rc != SQLITE_DONE)
            fail(rc, sqlite3_sql(m_statement));
        return false;
    }
    void bind(int index, std::int64_t value) { sqlite3_bind_int64(m_statement, index, value); }

    bool isNull(int c) const { return sqlite3_column_type(m_statement, c) == SQLITE_NULL; }
    std::int64_t int64(int c) const { return sqlite3_column_int64(m_statement, c); }
    std::optional<std::int64_t> optionalInt64(int c) const
    {
        return isNull(c) ? std::nullopt : std::optional<std::int64_t>(int64(c));
    }
    std::optional<double> optionalDouble(int c) const
    {
        return isNull(c) ? std::nullopt : std::optional<double>(sqlite3_column_double(m_statement, c));
    }
    bool boolean(int c) const { return !isNull(c) && int64(c) != 0; }
    // Up to the first NUL, as the store's own text reader takes it.
    std::optional<std::string_view> text(int c) const
    {
        const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, c));
        if (!bytes)
            return std::nullopt;
        const auto length = std::size_t(sqlite3_column_bytes(m_statement, c));
        return std::string_view(bytes, strnlen(bytes, length));
    }

private:
    [[noreturn]] void fail(int rc, const char* sql) const
    {
        throw SQLiteError(rc, QString::fromUtf8(sqlite3_errmsg(m_db)), QString::fromUtf8(sql ? sql : ""));
    }

    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_statement = nullptr;
};

ItemRowView rowOf(const Query& q)
{
    ItemRowView row;
    row.id = q.int64(0);
    row.rootID = q.int64(1);
    row.relativePath = q.text(2).value_or(std::string_view());
    row.name = q.text(3).value_or(std::string_view());
    row.kind = q.int64(4);
    row.contentTypeIdentifier = q.text(5);
    row.fileSize = q.optionalInt64(6);
    row.createdAt = q.optionalDouble(7);
    row.modifiedAt = q.optionalDouble(8);
    row.pixelWidth = q.optionalInt64(9);
    row.pixelHeight = q.optionalInt64(10);
    row.duration = q.optionalDouble(11);
    row.captureDate = q.optionalDouble(12);
    row.isMissing = q.boolean(13);
    row.rotation = q.int64(14);
    row.tagsJSON = q.text(15);
    row.isHidden = q.boolean(16);
    row.contentHash = q.text(17);
    row.pixelHash = q.text(18);
    row.sampleColor = q.optionalInt64(19);
    row.latitude = q.optionalDouble(20);
    row.longitude = q.optionalDouble(21);
    row.captureOffset = q.optionalInt64(22);
    row.manualPosition = q.optionalInt64(23);
    return row;
}

std::int64_t dataVersion(sqlite3* db)
{
    Query version(db, "PRAGMA data_version");
    return version.step() ? version.int64(0) : 0;
}

// Position of id in the ascending ids, or none.
std::optional<std::size_t> positionOf(const Ids& ids, std::int64_t id)
{
    // Ids are mostly dense: where none before it was deleted, the id says where it is.
    if (!ids.empty() && id >= ids.front()) {
        const auto guess = std::uint64_t(id) - std::uint64_t(ids.front());
        if (guess < ids.size() && ids[std::size_t(guess)] == id)
            return std::size_t(guess);
    }
    const auto found = std::lower_bound(ids.begin(), ids.end(), id);
    if (found == ids.end() || *found != id)
        return std::nullopt;
    return std::size_t(found - ids.begin());
}

void readRange(sqlite3* db, const Ids& ids, std::size_t first, std::size_t last, int worker, StoredItemSink& sink,
    const std::atomic<bool>& stop)
{
    if (first == last)
        return;
    Query rows(db, itemColumns);
    rows.bind(1, ids[first]);
    rows.bind(2, ids[last - 1]);
    std::size_t position = first;
    while (rows.step()) {
        if (position == last || rows.int64(0) != ids[position])
            throw SnapshotMoved {};
        sink.row(worker, position, rowOf(rows));
        ++position;
        if ((position & 0xFFF) == 0 && stop.load(std::memory_order_relaxed))
            return;
    }
    if (position != last)
        throw SnapshotMoved {};
}

void readLabelsAndRatings(sqlite3* db, const Ids& ids, StoredItemSink& sink)
{
    Query labels(db, "SELECT item_id, label FROM item_labels");
    while (labels.step()) {
        if (labels.isNull(0) || labels.isNull(1))
            continue;
        if (auto position = positionOf(ids, labels.int64(0)))
            sink.label(*position, labels.int64(1));
    }
    Query ratings(db, "SELECT item_id, rating FROM item_ratings");
    while (ratings.step()) {
        if (ratings.isNull(0) || ratings.isNull(1))
            continue;
        if (auto position = positionOf(ids, ratings.int64(0)))
            sink.rating(*position, ratings.int64(1));
    }
}

// The index gives the ids in its own order. Rowids are distinct and mostly dense, so a bit per id
// between the smallest and the largest orders them in two passes, where a comparison sort of a
// million takes tens of milliseconds of an opening that waits for it.
void sortIds(Ids& ids)
{
    const auto [low, high] = std::minmax_element(ids.begin(), ids.end());
    const std::int64_t first = *low;
    const auto span = std::uint64_t(*high) - std::uint64_t(first);
    if (span / 8 > ids.size()) {
        std::sort(ids.begin(), ids.end());
        return;
    }
    std::vector<std::uint64_t> present(std::size_t(span / 64 + 1), 0);
    for (const std::int64_t id : ids) {
        const std::uint64_t offset = std::uint64_t(id) - std::uint64_t(first);
        present[std::size_t(offset / 64)] |= std::uint64_t(1) << (offset % 64);
    }
    std::size_t next = 0;
    for (std::size_t word = 0; word < present.size(); ++word) {
        for (std::uint64_t bits = present[word]; bits != 0; bits &= bits - 1) {
            const auto offset = std::uint64_t(word) * 64 + std::uint64_t(std::countr_zero(bits));
            ids[next++] = std::int64_t(std::uint64_t(first) + offset);
        }
    }
    // Rowids are distinct, so every place is filled once.
    ids.resize(next);
}

// One attempt. False when a write landed meanwhile and the rows may come from different snapshots.
bool attempt(const QString& path, int requested, StoredItemSink& sink, int& used)
{
    Connection first(path);
    first.execute("BEGIN");
    // Ends the read transaction however the attempt ends.
    struct EndRead {
        Connection& connection;
        void operator()()
        {
            if (sqlite3_get_autocommit(connection.handle()))
                return;
            try {
                connection.execute("ROLLBACK");
            } catch (const SQLiteError&) {
            }
        }
        ~EndRead() { (*this)(); }
    } endRead { first };

    const std::int64_t versionBefore = dataVersion(first.handle());
    std::vector<std::pair<std::int64_t, QString>> roots;
    {
        Query query(first.handle(), "SELECT id, path FROM roots");
        while (query.step()) {
            const auto path = query.text(1).value_or(std::string_view());
            roots.emplace_back(query.int64(0), QString::fromUtf8(path.data(), qsizetype(path.size())));
        }
    }
    Ids ids;
    {
        // Any index holds every rowid; the narrowest one is read instead of the whole table.
        Query query(first.handle(), "SELECT id FROM items");
        while (query.step())
            ids.push_back(query.int64(0));
    }
    if (!std::is_sorted(ids.begin(), ids.end()))
        sortIds(ids);

    const int connections = requested > 0 ? std::max(1, std::min<int>(requested, int(ids.size())))
                                          : StoredItemReader::defaultConnections(ids.size());
    used = connections;
    const Ids& sorted = ids;
    sink.begin(ids, connections, roots);

    std::atomic<bool> stop { false };
    std::mutex errorLock;
    std::exception_ptr error;
    bool moved = false;
    const std::size_t ranges = connections == 1 ? 1 : std::size_t(connections) * rangesPerConnection;
    std::atomic<std::size_t> nextRange { 0 };
    auto work = [&](int worker, sqlite3* db) {
        try {
            for (std::size_t range = nextRange++; range < ranges && !stop.load(); range = nextRange++) {
                const std::size_t firstRow = sorted.size() * range / ranges;
                const std::size_t lastRow = sorted.size() * (range + 1) / ranges;
                readRange(db, sorted, firstRow, lastRow, worker, sink, stop);
            }
        } catch (const SnapshotMoved&) {
            std::lock_guard lock(errorLock);
            moved = true;
            stop = true;
        } catch (...) {
            std::lock_guard lock(errorLock);
            if (!error)
                error = std::current_exception();
            stop = true;
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(std::size_t(connections));
    for (int worker = 1; worker < connections; ++worker) {
        threads.emplace_back([&, worker] {
            try {
                Connection own(path);
                work(worker, own.handle());
            } catch (...) {
                std::lock_guard lock(errorLock);
                if (!error)
                    error = std::current_exception();
                stop = true;
            }
        });
    }
    // Labels and ratings are few; the first connection reads them within its own snapshot, before
    // taking ranges of rows, while the others have started on theirs.
    try {
        readLabelsAndRatings(first.handle(), sorted, sink);
    } catch (...) {
        std::lock_guard lock(errorLock);
        if (!error)
            error = std::current_exception();
        stop = true;
    }
    work(0, first.handle());
    for (std::thread& thread : threads)
        thread.join();
    if (error)
        std::rethrow_exception(error);
    if (moved)
        return false;
    // With one connection everything came from one snapshot; with more, only when nobody wrote
    // meanwhile (the version is read again in a new read transaction).
    if (connections == 1)
        return true;
    endRead();
    return dataVersion(first.handle()) == versionBefore;
}

} // namespace

int StoredItemReader::defaultConnections(std::size_t rows)
{
    const int processors = int(std::max(1u, std::thread::hardware_concurrency()));
    const int byRows = int(rows / rowsPerConnection) + 1;
    return std::max(1, std::min({ processors, byRows, maximumConnections }));
}

int StoredItemReader::read(const QString& databasePath, StoredItemSink& sink, StoredItemReadOptions options)
{
    for (int attemptNumber = 0; attemptNumber < attemptsInParallel; ++attemptNumber) {
        int used = 0;
        if (attempt(databasePath, options.connections, sink, used))
            return used;
    }
    int used = 0;
    attempt(databasePath, 1, sink, used);
    return used;
}

} // namespace Trovella
