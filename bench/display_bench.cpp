// Display rebuilds over a large catalogue against the same selections in SQL (see display_bench.h).

#include "display_bench.h"

#include "bench_support.h"
#include "open_bench.h"

#include "app/model/CatalogueStore.h"
#include "app/session/CatalogueSession.h"
#include "app/session/DisplayList.h"
#include "app/session/SearchTexts.h"

#include "Branwick/CaseFold.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUuid>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>

namespace Trovella::Bench {

namespace {

using Branwick::MediaKind;
using Branwick::QueryField;
using Branwick::QueryOperator;
using Branwick::QueryValue;

const char* const keywords[] = { "holiday", "beach", "mountain", "family", "birthday", "sunset", "city", "forest" };

// Keywords on every fifth item, and the capture-date sort, on top of the synthetic catalogue.
void addKeywordsAndSort(const QString& database)
{
    auto store = CatalogueStore::open(database);
    store
        ->submit([](CatalogueStore& s) {
            std::map<ItemID, std::set<QString>> terms;
            std::mt19937_64 random(7);
            for (const MediaItem& item : s.loadItems()) {
                if (random() % 5 == 0)
                    terms[item.id].insert(QString::fromLatin1(keywords[random() % std::size(keywords)]));
            }
            s.setTerms(QStringLiteral("keywords"), terms);
            s.setInfo(QStringLiteral("sortField"), QStringLiteral("captureDate"));
            s.setInfo(QStringLiteral("sortAscending"), QStringLiteral("1"));
            s.checkpoint();
        })
        .get();
}

void exec(sqlite3* db, const char* sql)
{
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        const std::string text = message ? message : "sqlite error";
        sqlite3_free(message);
        throw std::runtime_error(text);
    }
}

// What a database-backed browser would keep: the same rows in one table with the rating beside
// them, the keywords in a table of their own, and the indexes its queries use.
void writeSQLCopy(const QString& database, const QString& copy)
{
    sqlite3* db = nullptr;
    if (sqlite3_open(copy.toUtf8().constData(), &db) != SQLITE_OK)
        throw std::runtime_error("cannot create the SQL copy");
    const std::string attach = "ATTACH DATABASE '" + database.toStdString() + "' AS catalogue";
    exec(db, attach.c_str());
    exec(db,
        "CREATE TABLE items AS SELECT i.id AS id, i.name AS name, i.kind AS kind, i.file_size AS file_size,"
        " i.capture_date AS capture_date, i.pixel_w AS pixel_w, i.pixel_h AS pixel_h, i.hidden AS hidden,"
        " i.tags AS tags, coalesce(r.rating, 0) AS rating"
        " FROM catalogue.items i LEFT JOIN catalogue.item_ratings r ON r.item_id = i.id;"
        "CREATE TABLE terms AS SELECT item_id, field, value FROM catalogue.item_terms;"
        "CREATE INDEX items_capture ON items(capture_date, id);"
        "CREATE INDEX items_kind_rating ON items(kind, rating, capture_date);"
        "CREATE INDEX items_hidden_capture ON items(hidden, capture_date, id);"
        "CREATE INDEX terms_value ON terms(value, item_id);"
        "ANALYZE;");
    exec(db, "DETACH DATABASE catalogue");
    sqlite3_close_v2(db);
}

// The best of a few runs of the query, reading every id.
double timeSQL(sqlite3* db, const char* sql, std::size_t& rows)
{
    double best = 1e300;
    for (int run = 0; run < 3; ++run) {
        const auto start = Clock::now();
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
        std::vector<std::int64_t> ids;
        while (sqlite3_step(statement) == SQLITE_ROW)
            ids.push_back(sqlite3_column_int64(statement, 0));
        sqlite3_finalize(statement);
        best = std::min(best, millisecondsSince(start));
        rows = ids.size();
    }
    return best;
}

// Until a rebuild that went to the background has been applied.
void settle(DisplayList& display)
{
    while (display.isRebuilding())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// The best of a few runs of a rebuild after set() changed the filters from what clear() leaves,
// up to the display holding its result.
double timeRebuild(DisplayList& display, const std::function<void()>& clear, const std::function<void()>& set)
{
    double best = 1e300;
    for (int run = 0; run < 5; ++run) {
        clear();
        settle(display);
        const auto start = Clock::now();
        set();
        settle(display);
        best = std::min(best, millisecondsSince(start));
    }
    return best;
}

Branwick::QueryNode rule(QueryField field, QueryOperator op, QueryValue value)
{
    return Branwick::QueryNode(Branwick::QueryRule(QUuid::createUuid(), field, op, std::move(value)));
}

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

} // namespace

int runDisplay(const QString& keepDir, long count)
{
    int argc = 1;
    char name[] = "trovella-bench";
    char* argv[] = { name, nullptr };
    QCoreApplication application(argc, argv);

    std::optional<QTemporaryDir> temporary;
    QString folder = keepDir;
    if (folder.isEmpty()) {
        temporary.emplace();
        folder = temporary->path();
    }
    QDir().mkpath(folder);
    const QString package = QDir(folder).absoluteFilePath(QStringLiteral("display.trovella"));
    const QString database = QDir(package).filePath(QStringLiteral("catalog.sqlite"));
    const QString sqlCopy = QDir(folder).absoluteFilePath(QStringLiteral("display-sql.sqlite"));
    if (!QFileInfo::exists(database)) {
        runMakeCatalogue(package, count);
        addKeywordsAndSort(database);
        QFile::remove(sqlCopy);
    }
    if (!QFileInfo::exists(sqlCopy))
        writeSQLCopy(database, sqlCopy);

    CatalogueSession session(SessionServices {});
    if (!CatalogueSession::reserveCatalogueForOpening(package))
        throw std::runtime_error("cannot reserve the catalogue");
    bool finished = false;
    session.openCatalogue(package, false, [&] { finished = true; });
    while (!finished)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (session.lastErrorMessage())
        throw std::runtime_error(session.lastErrorMessage()->toStdString());
    std::printf("items: %zu, sorted by capture date\n", session.itemCount());

    sqlite3* db = nullptr;
    if (sqlite3_open_v2(sqlCopy.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        throw std::runtime_error("cannot open the SQL copy");

    DisplayList& display = session.displayList();
    const auto clear = [&] { display.clearFilters(); };
    struct Case {
        const char* name;
        std::function<void()> set;
        const char* sql;
    };
    const Case cases[] = {
        { "no filter", [&] { display.rebuild(); }, "SELECT id FROM items WHERE hidden = 0 ORDER BY capture_date, id" },
        { "text search", [&] { display.setSearchText(QStringLiteral("holiday")); },
            "SELECT id FROM items WHERE hidden = 0 AND (name LIKE '%holiday%' OR tags LIKE '%holiday%'"
            " OR id IN (SELECT item_id FROM terms WHERE value LIKE '%holiday%')) ORDER BY capture_date, id" },
        { "kind + rating",
            [&] {
                DisplayList::RebuildBatch batch(display);
                display.setKindFilter({ MediaKind::image });
                display.setRatingFilter({ 4, 5 });
            },
            "SELECT id FROM items WHERE hidden = 0 AND kind = 0 AND rating IN (4, 5) ORDER BY capture_date, id" },
        { "10-rule query", [&] { display.setAdvancedQuery(tenRules()); },
            "SELECT id FROM items WHERE hidden = 0 AND kind = 0 AND file_size > 1000000 AND file_size < 50000000"
            " AND capture_date > 1199145600 AND capture_date < 1672531200 AND name NOT LIKE '%screenshot%'"
            " AND pixel_w > 1000 AND pixel_h > 1000 AND rating < 5 AND lower(name) NOT LIKE '%.tiff'"
            " ORDER BY capture_date, id" },
    };
    double worstSpeedup = 1e300;
    for (const Case& c : cases) {
        const double ours = timeRebuild(display, clear, c.set);
        const std::size_t shown = display.size();
        std::size_t sqlRows = 0;
        const double sql = timeSQL(db, c.sql, sqlRows);
        const double speedup = sql / ours;
        worstSpeedup = std::min(worstSpeedup, speedup);
        std::printf("%s: ours %.1f ms, sql %.1f ms, speedup %.1f  (%zu items shown, sql %zu)\n", c.name, ours, sql,
            speedup, shown, sqlRows);
        std::fflush(stdout);
    }
    sqlite3_close_v2(db);

    // One more letter typed into the search.
    double typed = 1e300;
    double blocked = 1e300;
    for (int run = 0; run < 5; ++run) {
        clear();
        settle(display);
        display.setSearchText(QStringLiteral("holida"));
        settle(display);
        const auto start = Clock::now();
        display.setSearchText(QStringLiteral("holiday"));
        blocked = std::min(blocked, millisecondsSince(start));
        settle(display);
        typed = std::min(typed, millisecondsSince(start));
    }
    std::printf("search as you type (\"holida\" then \"holiday\"): %.1f ms to the result, main thread blocked "
                "%.1f ms (goal below 20)\n",
        typed, blocked);

    // Where the typed letter's time goes, on this thread: the predicate's build, then testing the
    // rows the shorter text showed.
    {
        clear();
        settle(display);
        display.setSearchText(QStringLiteral("holida"));
        settle(display);
        // In row order, as the pass tests them.
        std::vector<Row> shown = display.rows();
        std::sort(shown.begin(), shown.end());
        ItemFilters typedFilters = display.filters();
        typedFilters.searchText = QStringLiteral("holiday");
        double build = 1e300;
        double test = 1e300;
        std::size_t kept = 0;
        // Processor time of this thread: other processes on the machine inflate it less than wall time.
        for (int run = 0; run < 5; ++run) {
            double start = threadMilliseconds();
            const ItemPredicate predicate = display.predicateFor(typedFilters);
            build = std::min(build, threadMilliseconds() - start);
            start = threadMilliseconds();
            kept = 0;
            for (std::size_t at = 0; at < shown.size(); at += 32) {
                const std::size_t end = std::min(shown.size(), at + 32);
                for (std::size_t i = at; i < end; ++i)
                    predicate.prefetch(shown[i]);
                for (std::size_t i = at; i < end; ++i)
                    kept += predicate.matches(shown[i]) ? 1 : 0;
            }
            test = std::min(test, threadMilliseconds() - start);
        }
        std::printf("typed letter stages (processor time): predicate built in %.1f ms, %zu shown rows tested in %.1f "
                    "ms on one thread in row order (%.0f ns per row, %zu kept)\n",
            build, shown.size(), test, test * 1e6 / double(std::max<std::size_t>(1, shown.size())), kept);
        if (const std::shared_ptr<const SearchTexts> texts = display.searchTexts()) {
            const std::string operand = foldedUtf8(Branwick::CaseFold::fold(QStringLiteral("holiday")));
            double scan = 1e300;
            std::size_t hits = 0;
            for (int run = 0; run < 5; ++run) {
                hits = 0;
                const double start = threadMilliseconds();
                texts->forEachMatch(operand, [&](ItemID) { ++hits; });
                scan = std::min(scan, threadMilliseconds() - start);
            }
            std::printf("search texts: %zu items with terms or annotations, %.1f bytes per catalogue item, scanned in "
                        "%.2f ms (%zu hits)\n",
                texts->itemCount(), double(texts->byteSize()) / double(session.itemCount()), scan, hits);
        }
    }

    // A rebuild from nothing to a search, as when the field is pasted into.
    double pasted = 1e300;
    double pastedBlocked = 1e300;
    for (int run = 0; run < 5; ++run) {
        clear();
        settle(display);
        const auto start = Clock::now();
        display.setSearchText(QStringLiteral("holiday"));
        pastedBlocked = std::min(pastedBlocked, millisecondsSince(start));
        settle(display);
        pasted = std::min(pasted, millisecondsSince(start));
    }
    std::printf("search from nothing: %.1f ms to the result, main thread blocked %.1f ms\n", pasted, pastedBlocked);
    std::printf("smallest speedup: %.1f (goal at least 10)\n", worstSpeedup);
    return 0;
}

} // namespace Trovella::Bench
