// Display rebuilds over a large catalogue against the same selections in SQL (see display_bench.h).

#include "display_bench.h"

#include "bench_support.h"
#include "open_bench.h"

#include "app/model/CatalogueStore.h"
#include "app/session/CatalogueSession.h"
#include "app/session/DisplayList.h"
#include "app/session/ItemLibrary.h"
#include "app/session/MetadataIndex.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUuid>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace Trovella::Bench {

namespace {

using Branwick::MediaKind;
using Branwick::QueryField;
using Branwick::QueryOperator;
using Branwick::QueryValue;

using Ids = std::vector<std::int64_t>;

// Every 200th item hidden, and the capture-date sort, on top of the synthetic catalogue.
void hideSomeAndSort(const QString& database)
{
    // The work goes to the store as one submitted function, and get() blocks until it has run and
    // rethrows what it threw, so the caller can copy the file right after this returns.
    auto store = CatalogueStore::open(database);
    store
        ->submit([](CatalogueStore& s) {
            std::vector<ItemID> hidden;
            for (const MediaItem& item : s.loadItems()) {
                // Takes ids 7, 207, 407 and so on. The hidden items give the rebuilds something to
                // leave out and give hiddenMatchCount() in runDisplay something to count.
                if (item.id % 200 == 7)
                    hidden.push_back(item.id);
            }
            s.setHidden(hidden, true);
            s.setInfo(QStringLiteral("sortField"), QStringLiteral("captureDate"));
            s.setInfo(QStringLiteral("sortAscending"), QStringLiteral("1"));
            s.checkpoint();
        })
        .get();
}

// Runs one or more statements and turns an error into an exception. It is for statements whose
// rows nobody needs, since no row callback is passed.
void exec(sqlite3* db, const std::string& sql)
{
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        // The text is copied before sqlite3_free releases SQLite's buffer. Only the first 200
        // characters of the SQL go into the message, since writeSQLCopy passes a long batch as one
        // string.
        const std::string text = message ? message : "sqlite error";
        sqlite3_free(message);
        throw std::runtime_error(text + " in: " + sql.substr(0, 200));
    }
}

// What a database-backed browser would keep: the rows in one table with the rating beside them,
// the terms in a table of their own, a trigram index over every text the search reads (names,
// tag names, terms, annotations) and, per query, a covering index in the sort order.
void writeSQLCopy(const QString& database, const QString& copy)
{
    // The tables are created without IF NOT EXISTS, so the file must not hold an earlier copy.
    // runDisplay keeps to this by calling here only when the file is absent.
    sqlite3* db = nullptr;
    if (sqlite3_open(copy.toUtf8().constData(), &db) != SQLITE_OK)
        throw std::runtime_error("cannot create the SQL copy");
    // Gives up the rollback journal and the flushes to disk for speed. What is written here can be
    // made again from the catalogue.
    exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;");
    // Attached, so that INSERT ... SELECT can move the rows inside SQLite. An item without a
    // rating row gets rating 0, tags that are not valid JSON count as no tags, and a tag holding a
    // line break gives only the part before it.
    exec(db, "ATTACH DATABASE '" + database.toStdString() + "' AS catalogue");
    // Texts of one item joined with U+0001, which no search holds, so no match spans two of them.
    exec(db,
        "CREATE TABLE items(id INTEGER PRIMARY KEY, name TEXT NOT NULL, kind INTEGER NOT NULL, file_size INTEGER,"
        " capture_date REAL, pixel_w INTEGER, pixel_h INTEGER, hidden INTEGER NOT NULL, rating INTEGER NOT NULL);"
        "INSERT INTO items SELECT i.id, i.name, i.kind, i.file_size, i.capture_date, i.pixel_w, i.pixel_h, i.hidden,"
        " coalesce(r.rating, 0) FROM catalogue.items i LEFT JOIN catalogue.item_ratings r ON r.item_id = i.id;"
        "CREATE TABLE terms(item_id INTEGER NOT NULL, field TEXT NOT NULL, value TEXT NOT NULL);"
        "INSERT INTO terms SELECT item_id, field, value FROM catalogue.item_terms;"
        "CREATE VIRTUAL TABLE item_search USING fts5(name, tags, terms, annotations, tokenize='trigram');"
        "INSERT INTO item_search(rowid, name, tags, terms, annotations) SELECT i.id, i.name,"
        " (SELECT group_concat(CASE WHEN instr(t.value, char(10)) > 0"
        "   THEN substr(t.value, 1, instr(t.value, char(10)) - 1) ELSE t.value END, char(1))"
        "   FROM json_each(CASE WHEN json_valid(i.tags) THEN i.tags ELSE '[]' END) t),"
        " (SELECT group_concat(value, char(1)) FROM catalogue.item_terms WHERE item_id = i.id),"
        " (SELECT coalesce(a.event, '') || char(1) || coalesce(a.creator, '') || char(1) || coalesce(a.copyright, '')"
        "   || char(1) || coalesce(a.location, '') || char(1) || coalesce(a.city, '') || char(1)"
        "   || coalesce(a.country, '')"
        "   FROM catalogue.item_annotations a WHERE a.item_id = i.id)"
        " FROM catalogue.items i;"
        "CREATE INDEX items_capture ON items(hidden, capture_date, id);"
        "CREATE INDEX items_kind_rating ON items(kind, rating, hidden, capture_date, id);"
        "CREATE INDEX items_rules ON items(hidden, kind, capture_date, id, file_size, pixel_w, pixel_h, rating, name);"
        "CREATE INDEX terms_value ON terms(field, value, item_id);"
        "ANALYZE;");
    // From here the copy stands alone: the queries of SqlSide open this one file and read nothing
    // from the catalogue.
    exec(db, "DETACH DATABASE catalogue");
    sqlite3_close_v2(db);
}

// The capture dates that split the rows into parts of equal size in the sort order; rows without
// one sort first. parts - 1 values.
std::vector<double> sortKeySplits(sqlite3* db, int parts)
{
    std::vector<double> splits;
    sqlite3_stmt* statement = nullptr;
    // SQLite puts NULL first in ascending order, and the id breaks ties, which is the order the
    // timed queries ask for too.
    sqlite3_prepare_v2(db, "SELECT capture_date FROM items ORDER BY capture_date, id", -1, &statement, nullptr);
    std::vector<double> keys;
    // A missing date is kept as -1e300, below any real date, so the keys stay ascending. When a
    // split lands on it, the first part holds just the rows without a date, because the next part
    // starts at -1e300 and NULL fails that comparison.
    while (sqlite3_step(statement) == SQLITE_ROW)
        keys.push_back(sqlite3_column_type(statement, 0) == SQLITE_NULL ? -1e300 : sqlite3_column_double(statement, 0));
    sqlite3_finalize(statement);
    // With 1,000,000 rows and 4 parts the splits are the keys at positions 250,000, 500,000 and
    // 750,000. One part gives no split. An empty table gives zeros, so that prepare() still finds
    // a value for each boundary.
    for (int part = 1; part < parts; ++part)
        splits.push_back(keys.empty() ? 0 : keys[keys.size() * std::size_t(part) / std::size_t(parts)]);
    return splits;
}

// One query on as many read-only connections as the other side used threads, each connection
// over its own range of the sort key, its statement prepared once; the parts' ids joined in
// order are the result.
class SqlSide {
public:
    // Needs at least one connection, since the splits are read through the first. Opening, warming
    // and splitting happen here, outside the time that runDisplay takes around run().
    SqlSide(const QString& path, int connections)
    {
        for (int i = 0; i < connections; ++i) {
            sqlite3* db = nullptr;
            if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
                throw std::runtime_error("cannot open the SQL copy");
            // A warm cache: the whole file mapped, a page cache of a gigabyte.
            exec(db, "PRAGMA mmap_size=4000000000; PRAGMA cache_size=-1000000;");
            m_connections.push_back(db);
        }
        m_splits = sortKeySplits(m_connections.front(), connections);
    }
    // Statements are finalized first, so that each connection closes at once; sqlite3_close_v2
    // would otherwise keep it alive until its last statement is gone.
    ~SqlSide()
    {
        for (auto& statements : m_statements) {
            for (sqlite3_stmt* statement : statements)
                sqlite3_finalize(statement);
        }
        for (sqlite3* db : m_connections)
            sqlite3_close_v2(db);
    }
    // The object owns raw handles, and a copy would finalize and close them a second time.
    SqlSide(const SqlSide&) = delete;
    SqlSide& operator=(const SqlSide&) = delete;

    int connections() const { return int(m_connections.size()); }

    // Prepares sql, in which "%RANGE%" marks where each connection's range of capture dates goes
    // (a condition on i.capture_date) and ?1 the text parameter, if any. Returns its number.
    std::size_t prepare(const std::string& sql, const std::string& text = {})
    {
        std::vector<sqlite3_stmt*> statements;
        const std::size_t parts = m_connections.size();
        for (std::size_t part = 0; part < parts; ++part) {
            // The ranges meet without gap or overlap: each split belongs to the part on its right.
            // With 4 parts, part 0 takes the rows without a date and those below split 0, part 1
            // runs from split 0 up to split 1, and part 3 takes everything from split 2. Rows of
            // equal date fall into the same part, so ordering by id inside a part is enough for
            // the joined order. A single part needs no condition.
            std::string range;
            if (parts > 1) {
                if (part == 0)
                    range = "AND (i.capture_date IS NULL OR i.capture_date < ?9)";
                else if (part + 1 == parts)
                    range = "AND i.capture_date >= ?8";
                else
                    range = "AND i.capture_date >= ?8 AND i.capture_date < ?9";
            }
            std::string statementText = sql;
            // The marker must be in the text: without it find() returns npos and replace() throws
            // std::out_of_range. Only the first marker is replaced.
            statementText.replace(statementText.find("%RANGE%"), 7, range);
            sqlite3_stmt* statement = nullptr;
            if (sqlite3_prepare_v3(
                    m_connections[part], statementText.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr)
                != SQLITE_OK)
                throw std::runtime_error(std::string(sqlite3_errmsg(m_connections[part])) + " in: " + statementText);
            if (!text.empty())
                sqlite3_bind_text(statement, 1, text.c_str(), int(text.size()), SQLITE_TRANSIENT);
            // Parameters 8 and 9 are the lower and upper bound, numbered well away from ?1. The
            // first part has no lower bound and the last no upper one, so each is bound only where
            // the range text above names it.
            if (part > 0)
                sqlite3_bind_double(statement, 8, m_splits[part - 1]);
            if (part + 1 < parts)
                sqlite3_bind_double(statement, 9, m_splits[part]);
            statements.push_back(statement);
        }
        m_statements.push_back(std::move(statements));
        return m_statements.size() - 1;
    }

    // Runs every part at once and joins the ids in part order, which is the sort order because the
    // ranges ascend. It steps the shared prepared statements although it is const, so two calls
    // for the same query must not overlap.
    Ids run(std::size_t query) const
    {
        const auto& statements = m_statements[query];
        std::vector<Ids> parts(statements.size());
        // Each part has its own connection, statement and result vector, so the threads share
        // nothing they write and need no lock. The reset rewinds a statement that an earlier run
        // stepped to its end; its bound values stay.
        const auto work = [&](std::size_t part) {
            sqlite3_stmt* statement = statements[part];
            sqlite3_reset(statement);
            while (sqlite3_step(statement) == SQLITE_ROW)
                parts[part].push_back(sqlite3_column_int64(statement, 0));
        };
        std::vector<std::thread> threads;
        for (std::size_t part = 1; part < statements.size(); ++part)
            threads.emplace_back(work, part);
        // The calling thread does the first part itself, so n connections take n threads and not n
        // + 1, as the printed comparison with the display's threads assumes.
        work(0);
        for (std::thread& thread : threads)
            thread.join();
        Ids ids = std::move(parts[0]);
        for (std::size_t part = 1; part < parts.size(); ++part)
            ids.insert(ids.end(), parts[part].begin(), parts[part].end());
        return ids;
    }

    // The plan as SQLite describes it, for the first connection only; the other parts differ from
    // it in their range condition.
    std::string plan(std::size_t query) const
    {
        std::string text;
        sqlite3_stmt* explain = nullptr;
        const std::string sql = std::string("EXPLAIN QUERY PLAN ") + sqlite3_sql(m_statements[query][0]);
        if (sqlite3_prepare_v2(m_connections[0], sql.c_str(), -1, &explain, nullptr) == SQLITE_OK) {
            // sqlite3_sql returns the text with its placeholders, so the explaining statement
            // starts with nothing bound. The count is the highest parameter number, 9 when only ?9
            // occurs, and the numbers between are accepted too.
            for (int i = 1; i <= sqlite3_bind_parameter_count(m_statements[query][0]); ++i)
                sqlite3_bind_double(explain, i, 0);
            while (sqlite3_step(explain) == SQLITE_ROW) {
                if (!text.empty())
                    text += "; ";
                // Column 3 of EXPLAIN QUERY PLAN holds the readable description of a step.
                text += reinterpret_cast<const char*>(sqlite3_column_text(explain, 3));
            }
        }
        sqlite3_finalize(explain);
        return text;
    }

private:
    std::vector<sqlite3*> m_connections;
    std::vector<double> m_splits;
    std::vector<std::vector<sqlite3_stmt*>> m_statements;
};

// Until a rebuild that went to the background has been applied.
void settle(DisplayList& display)
{
    // Waiting for events puts the thread to sleep until something arrives, so the wait adds little
    // to the processor time measured around it.
    while (display.isRebuilding())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// The ids in display order. The display holds rows, which are positions in the library's id list,
// while SQL returns ids, so the rows are translated before the two are compared.
Ids shownIds(const CatalogueSession& session)
{
    Ids ids;
    ids.reserve(session.displayList().size());
    for (Row row : session.displayList().rows())
        ids.push_back(session.library().ids()[row]);
    return ids;
}

// Empty when equal, else where they part.
std::string difference(const Ids& ours, const Ids& theirs)
{
    if (ours == theirs)
        return {};
    // For 1, 2, 3 against 1, 2, 4 this stops at position 2 and reports 3 against 4. When one list
    // is the beginning of the other, it stops at the shorter one's end, and that side prints -1.
    std::size_t at = 0;
    while (at < ours.size() && at < theirs.size() && ours[at] == theirs[at])
        ++at;
    char text[200];
    std::snprintf(text, sizeof text, "%zu ids against %zu, first difference at position %zu (%lld against %lld)",
        ours.size(), theirs.size(), at, at < ours.size() ? static_cast<long long>(ours[at]) : -1LL,
        at < theirs.size() ? static_cast<long long>(theirs[at]) : -1LL);
    return text;
}

Branwick::QueryNode rule(QueryField field, QueryOperator op, QueryValue value)
{
    return Branwick::QueryNode(Branwick::QueryRule(QUuid::createUuid(), field, op, std::move(value)));
}

// The rules of the "10-rule query" case. Its SQL in runDisplay spells out the same ten conditions
// by hand, with the two dates as seconds since 1970, so a changed bound has to change in both
// places or the results differ.
Branwick::MediaQuery tenRules()
{
    const double from2008 = 1199145600.0;
    const double to2023 = 1672531200.0;
    std::vector<Branwick::QueryNode> rules {
        rule(QueryField::Case::kind, QueryOperator::is, QueryValue::kind(MediaKind::image)),
        rule(QueryField::Case::fileSize, QueryOperator::greater, QueryValue::number(1e6)),
        rule(QueryField::Case::fileSize, QueryOperator::less, QueryValue::number(5e7)),
        rule(QueryField::Case::captureDate, QueryOperator::after, QueryValue::date(Branwick::Date { from2008 })),
        rule(QueryField::Case::captureDate, QueryOperator::before, QueryValue::date(Branwick::Date { to2023 })),
        rule(QueryField::Case::name, QueryOperator::notContains, QueryValue::string(QStringLiteral("screenshot"))),
        rule(QueryField::Case::pixelWidth, QueryOperator::greater, QueryValue::number(1000)),
        rule(QueryField::Case::pixelHeight, QueryOperator::greater, QueryValue::number(1000)),
        rule(QueryField::Case::rating, QueryOperator::less, QueryValue::number(5)),
        rule(QueryField::Case::fileExtension, QueryOperator::isNot, QueryValue::string(QStringLiteral("tiff"))),
    };
    return Branwick::MediaQuery(1, Branwick::QueryGroup(QUuid::createUuid(), true, std::move(rules)));
}

// Counted runs of each measurement. The loops go from 0 to runs inclusive, so each makes six
// passes and leaves the first out of its figures.
constexpr int runs = 5;

} // namespace

// Builds or reuses the two databases, then for each case times the display, times SQL and compares
// the ids. Only differing results make it return 1; a missed time goal is printed and nothing
// more. Failures in setting up are thrown.
int runDisplay(const QString& keepDir, long count)
{
    // QCoreApplication keeps references to argc and argv, so both are locals that outlive it.
    int argc = 1;
    char name[] = "trovella-bench";
    char* argv[] = { name, nullptr };
    QCoreApplication application(argc, argv);

    // Held here so that a temporary folder, if one is put into it, lives until the function ends;
    // destroying it deletes the folder.
    std::optional<QTemporaryDir> temporary;
    const QString folder = benchmarkFolder(keepDir, temporary);
    const QString package = QDir(folder).absoluteFilePath(QStringLiteral("display.trovella"));
    const QString database = QDir(package).filePath(QStringLiteral("catalog.sqlite"));
    const QString sqlCopy = QDir(folder).absoluteFilePath(QStringLiteral("display-sql.sqlite"));
    // An existing catalogue is reused whatever count says. Writing a new one also removes the SQL
    // copy, since a copy of the earlier rows would not match; the next check then writes it again.
    if (!QFileInfo::exists(database)) {
        runMakeCatalogue(package, count);
        hideSomeAndSort(database);
        QFile::remove(sqlCopy);
    }
    if (!QFileInfo::exists(sqlCopy))
        writeSQLCopy(database, sqlCopy);

    CatalogueSession session(SessionServices {});
    openForBenchmark(session, package);
    DisplayList& display = session.displayList();
    // Lets the rebuild that opening may have started finish, so it does not run into the first
    // measurement.
    settle(display);
    std::printf("items: %zu, sorted by capture date; times are the best of %d runs after a warm-up run, "
                "worst the slowest of them\n",
        session.itemCount(), runs);

    const auto clear = [&] { display.clearFilters(); };
    // The holiday search as SQL: the trigram index finds the items, the covering index orders them.
    const std::string textSQL = "SELECT i.id FROM items i WHERE i.hidden = 0 %RANGE% AND i.id IN"
                                " (SELECT rowid FROM item_search WHERE item_search MATCH '\"holiday\"')"
                                " ORDER BY i.capture_date, i.id";
    // One selection in two forms: set asks the display for it, and sql selects the same ids from
    // the copy. The SQL must contain %RANGE%, call the items table i and order by capture date,
    // then id, or the joined parts will not line up with the display.
    struct Case {
        const char* name;
        std::function<void()> set;
        std::string sql;
    };
    // Each set starts from cleared filters, so the case without a filter has nothing to change and
    // asks for the rebuild outright.
    const Case cases[] = {
        { "no filter", [&] { display.rebuild(); },
            "SELECT i.id FROM items i WHERE i.hidden = 0 %RANGE% ORDER BY i.capture_date, i.id" },
        { "text search", [&] { display.setSearchText(QStringLiteral("holiday")); }, textSQL },
        { "kind + rating",
            [&] {
                // Both filters are set within the scope of one batch, as the SQL beside it tests
                // both conditions in one query.
                DisplayList::RebuildBatch batch(display);
                display.setKindFilter({ MediaKind::image });
                display.setRatingFilter({ 4, 5 });
            },
            "SELECT i.id FROM items i INDEXED BY items_kind_rating"
            " WHERE i.kind = 0 AND i.rating IN (4, 5) AND i.hidden = 0 %RANGE%"
            " ORDER BY i.capture_date, i.id" },
        { "keyword facet",
            [&] {
                display.setFacetFilter(
                    { Branwick::FacetTerm { Branwick::FacetKind::keyword, QStringLiteral("beach") } });
            },
            "SELECT i.id FROM items i WHERE i.hidden = 0 %RANGE% AND i.id IN"
            " (SELECT item_id FROM terms WHERE field = 'keywords' AND value = 'beach')"
            " ORDER BY i.capture_date, i.id" },
        { "10-rule query", [&] { display.setAdvancedQuery(tenRules()); },
            "SELECT i.id FROM items i WHERE i.hidden = 0 AND i.kind = 0 %RANGE% AND i.file_size > 1000000"
            " AND i.file_size < 50000000 AND i.capture_date > 1199145600 AND i.capture_date < 1672531200"
            " AND i.name NOT LIKE '%screenshot%' AND i.pixel_w > 1000 AND i.pixel_h > 1000 AND i.rating < 5"
            " AND i.name NOT LIKE '%.tiff' ORDER BY i.capture_date, i.id" },
    };

    // Stays false after the first mismatch. The remaining cases still run and print, and the exit
    // code is decided at the end.
    bool allSame = true;
    const auto check = [&](const char* what, const Ids& ours, const Ids& theirs) {
        // Qualified because the variable being declared already hides the function of the same
        // name in its own initializer.
        const std::string difference = Bench::difference(ours, theirs);
        if (difference.empty())
            return;
        allSame = false;
        std::printf("MISMATCH in %s: ours and SQL differ: %s\n", what, difference.c_str());
    };
    // The smallest ratio over the cases despite the name, so it starts high and the first case
    // replaces it.
    double worst = 1e300;
    // SQL's ids for the text search, kept to check the typed search after the loop, which must end
    // on the same result.
    Ids holiday;
    double worstProcessor = 0;
    for (const Case& c : cases) {
        double ours = 1e300;
        double oursProcessor = 1e300;
        double oursProcessorWorst = 0;
        // Run 0 warms up and is left out of the figures. The filters are cleared and settled
        // before the clock starts, so each run times the same step from the unfiltered display to
        // the filtered one.
        for (int run = 0; run <= runs; ++run) {
            clear();
            settle(display);
            const auto start = Clock::now();
            const double processorStart = threadMilliseconds();
            c.set();
            // Inside the measured time: set may return while the rebuild is still in the
            // background, and only a result that has been applied counts.
            settle(display);
            if (run > 0) {
                ours = std::min(ours, millisecondsSince(start));
                oursProcessor = std::min(oursProcessor, threadMilliseconds() - processorStart);
                // The best time describes the speed, the worst processor time the longest the main
                // thread was kept busy, so both ends are recorded.
                oursProcessorWorst = std::max(oursProcessorWorst, threadMilliseconds() - processorStart);
            }
            // The warm-up run loads what the filters load once (the metadata index of a rule query).
            while (session.metadataIndex().isLoading() || display.isRebuilding())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        const int threads = DisplayList::passThreads;
        const Ids ourIds = shownIds(session);
        // The SQL side gets as many connections as the display's pass used threads.
        SqlSide sql(sqlCopy, threads);
        const std::size_t query = sql.prepare(c.sql);
        double theirs = 1e300;
        Ids sqlIds;
        // The same shape as the display's loop. The ids are gathered inside the time, since
        // joining the parts belongs to giving an ordered result.
        for (int run = 0; run <= runs; ++run) {
            const auto start = Clock::now();
            sqlIds = sql.run(query);
            if (run > 0)
                theirs = std::min(theirs, millisecondsSince(start));
        }
        check(c.name, ourIds, sqlIds);
        // Recognizes the text search by its SQL, so the case can move within the list.
        if (c.sql == textSQL)
            holiday = sqlIds;
        // SQL at 30 ms against 10 ms here gives a ratio of 3, just at the goal.
        worst = std::min(worst, theirs / ours);
        worstProcessor = std::max(worstProcessor, oursProcessorWorst);
        std::printf("%s: ours %.2f ms on %d thread%s (main thread processor time %.2f ms, worst %.2f ms), SQL %.2f ms "
                    "on %d connection%s, ratio %.1f (SQL / ours; goal at least 3), %zu items, %s\n",
            c.name, ours, threads, threads == 1 ? "" : "s", oursProcessor, oursProcessorWorst, theirs,
            sql.connections(), sql.connections() == 1 ? "" : "s", theirs / ours, ourIds.size(),
            ourIds == sqlIds ? "same ids in the same order" : "DIFFERENT RESULTS");
        std::printf("  SQL plan: %s\n", sql.plan(query).c_str());
        // Shows the finished case at once, also when the output goes to a pipe or a later case
        // throws.
        std::fflush(stdout);
    }

    // One more letter typed into the search: from the keystroke to the display holding its result.
    double typed = 1e300;
    // How long the call itself kept the main thread, as opposed to typed, which runs until the
    // result is applied.
    double blocked = 1e300;
    double typedProcessor = 1e300;
    double typedProcessorWorst = 0;
    for (int run = 0; run <= runs; ++run) {
        clear();
        settle(display);
        // The shorter text is applied completely before the clock starts, so only the last letter
        // is timed and the earlier result is there to start from.
        display.setSearchText(QStringLiteral("holida"));
        settle(display);
        const auto start = Clock::now();
        const double processorStart = threadMilliseconds();
        display.setSearchText(QStringLiteral("holiday"));
        const double held = millisecondsSince(start);
        settle(display);
        if (run > 0) {
            blocked = std::min(blocked, held);
            typed = std::min(typed, millisecondsSince(start));
            typedProcessor = std::min(typedProcessor, threadMilliseconds() - processorStart);
            typedProcessorWorst = std::max(typedProcessorWorst, threadMilliseconds() - processorStart);
        }
    }
    check("one more letter typed", shownIds(session), holiday);
    worstProcessor = std::max(worstProcessor, typedProcessorWorst);
    std::printf("one more letter typed (\"holida\" then \"holiday\"): %.2f ms to the result (goal under 8), main "
                "thread held %.2f ms, main thread processor time %.2f ms (worst %.2f ms), %d thread%s\n",
        typed, blocked, typedProcessor, typedProcessorWorst, DisplayList::passThreads,
        DisplayList::passThreads == 1 ? "" : "s");
    std::printf("worst main thread processor time of a step above, over every run: %.2f ms (goal under 8 ms)\n",
        worstProcessor);

    // The status bar's count of hidden items the search would show, read after every display change.
    double counted = 1e300;
    std::size_t hiddenMatches = 0;
    for (int run = 0; run <= runs; ++run) {
        const auto start = Clock::now();
        // Counts against the filter the last run above left in place, the search for "holiday".
        // Clearing or changing it in between would make the SQL count below the wrong one to
        // compare with.
        hiddenMatches = display.hiddenMatchCount();
        if (run > 0)
            counted = std::min(counted, millisecondsSince(start));
    }
    std::size_t sqlHiddenMatches = 0;
    {
        // One connection is enough, since only the number of ids is compared and this query is not
        // timed. With a single part %RANGE% becomes empty text.
        SqlSide sql(sqlCopy, 1);
        sqlHiddenMatches
            = sql.run(sql.prepare("SELECT i.id FROM items i WHERE i.hidden = 1 %RANGE% AND i.id IN"
                                  " (SELECT rowid FROM item_search WHERE item_search MATCH '\"holiday\"')"))
                  .size();
    }
    if (hiddenMatches != sqlHiddenMatches) {
        allSame = false;
        std::printf("MISMATCH in the hidden match count: %zu against SQL's %zu\n", hiddenMatches, sqlHiddenMatches);
    }
    std::printf("hidden items matching the search (status bar): %.3f ms on the main thread, %zu items\n", counted,
        hiddenMatches);
    std::printf("smallest ratio (SQL / ours): %.1f\n", worst);
    if (!allSame) {
        std::printf("FAILED: the display and SQL gave different results\n");
        return 1;
    }
    return 0;
}

} // namespace Trovella::Bench
