/*
 * Times edits made through a catalogue session and compares each with the same rows written by
 * hand in SQLite. runAnnotate makes or restores a catalogue, opens it with a grid on screen and
 * then takes four edits in turn. measure drives each edit and waits for store and display,
 * reference rewrites the rows through a separate Plain connection and checks that the table is
 * unchanged, and report prints both. The reference has to run between the edit and its undo,
 * because it takes its values from the library as the edit left it. Each redo leaves the edit in
 * place for the next step.
 */
#include "annotate_bench.h"

#include "bench_support.h"
#include "open_bench.h"

#include "app/model/CatalogueStore.h"
#include "app/session/AnnotationEdits.h"
#include "app/session/CatalogueSession.h"
#include "app/session/DisplayList.h"
#include "app/session/ItemLibrary.h"
#include "app/session/LabelEdits.h"
#include "app/session/UndoManager.h"
#include "app/session/Vocabularies.h"
#include "app/ui/GridTab.h"

#include "Branwick/SQLiteDatabase.h"
#include "BranwickUI/AppStyle.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace Trovella::Bench {

namespace {

const QString parisBefore = QStringLiteral("Paris");
const QString parisAfter = QStringLiteral("Paris (France)");

// Atomic because the hook adds to it on whichever thread commits, while measure reads it on the
// main thread.
std::atomic<long> commits { 0 };

// SQLite calls this just before a commit on the connection it is registered with. A result other
// than 0 would turn that commit into a rollback.
int countCommit(void*)
{
    commits.fetch_add(1);
    return 0;
}

// One connection of our own for the reference writes and the checks.
class Plain {
public:
    // Opens an existing file only: without the CREATE flag a wrong path fails instead of leaving
    // an empty database. Foreign keys are a setting of each connection and have to be switched on
    // here too.
    explicit Plain(const QString& path)
    {
        if (sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            throw std::runtime_error("cannot open the catalogue");
        // Waits up to 60 seconds for a lock that another connection holds, such as the store's,
        // before a statement fails as busy.
        sqlite3_busy_timeout(m_db, 60000);
        exec("PRAGMA foreign_keys=ON");
    }
    ~Plain() { sqlite3_close(m_db); }
    Plain(const Plain&) = delete;
    Plain& operator=(const Plain&) = delete;

    void exec(const char* sql)
    {
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(m_db));
    }
    // The caller owns the statement and has to finalize it before this connection closes. The
    // persistent flag tells SQLite that the statement will be used many times.
    sqlite3_stmt* prepare(const char* sql)
    {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(m_db));
        return statement;
    }
    // The first column of the first row, as text.
    std::string text(const char* sql)
    {
        sqlite3_stmt* statement = prepare(sql);
        std::string value;
        // No row or a NULL value gives an empty string.
        if (sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_text(statement, 0))
            value = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        sqlite3_finalize(statement);
        return value;
    }
    // For statements that return no rows, as a row would count as a failure. The reset allows the
    // next bind and step; bound values stay until they are bound again.
    static void step(sqlite3_stmt* statement)
    {
        if (sqlite3_step(statement) != SQLITE_DONE)
            throw std::runtime_error("a reference statement failed");
        sqlite3_reset(statement);
    }

private:
    sqlite3* m_db = nullptr;
};

struct Timing {
    double stall = 0; // from the event to the end of the repaint
    double longestTurn = 0; // of the event loop while the store works
    double store = 0;
    long transactions = 0;
};

// What a step wrote, as the store holds it, and the same rows written by hand.
struct Reference {
    const char* state; // SQL summing the rows the step touches
    std::function<void(Plain&)> write; // one transaction, prepared statements
};

} // namespace

int runAnnotate(const QString& keepDir, long count, int argc, char** argv)
{
    // The platform has to be chosen before QApplication is constructed, and one set by the caller
    // wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    application.setStyle(new BranwickUI::AppStyle);
    // Declared before the session so that it is destroyed after it: the temporary folder goes only
    // once the catalogue in it has been let go.
    std::optional<QTemporaryDir> temporary;
    QString folder = keepDir;
    if (folder.isEmpty()) {
        temporary.emplace();
        folder = temporary->path();
    }
    const QString package = QDir(folder).filePath(QStringLiteral("Annotate.trovella"));
    const QString database = QDir(package).filePath(QStringLiteral("catalog.sqlite"));
    // Each run starts from the catalogue as it was made: the steps leave their redo behind.
    const QString pristine = QDir(folder).filePath(QStringLiteral("Annotate.pristine.sqlite"));
    if (QFileInfo::exists(pristine)) {
        // QFile::copy does not overwrite, so the old database has to go first. Its -wal and -shm
        // files go too, since SQLite would otherwise pair an old log with the fresh copy.
        for (const QString& suffix : { QString(), QStringLiteral("-wal"), QStringLiteral("-shm") })
            QFile::remove(database + suffix);
        if (!QFile::copy(pristine, database))
            throw std::runtime_error("cannot copy the kept catalogue");
    }
    if (!QFileInfo::exists(database)) {
        runMakeCatalogue(package, count);
        // A keyword on every item from a pool of 2,000, and Paris on one in twenty.
        auto store = CatalogueStore::open(database);
        store
            ->submit([](CatalogueStore& s) {
                std::map<ItemID, std::set<QString>> keywords;
                long index = 0;
                for (const MediaItem& item : s.loadItems()) {
                    std::set<QString>& set = keywords[item.id];
                    // With 1,000,000 items each pool keyword lands on 500 of them and Paris on
                    // 50,000. The item at index 20 gets "keyword 20" and Paris.
                    set.insert(QStringLiteral("keyword %1").arg(index % 2000));
                    if (index % 20 == 0)
                        set.insert(parisBefore);
                    ++index;
                }
                s.setTerms(QStringLiteral("keywords"), keywords);
                // The pristine copy below takes only the main database file, so what is still in
                // the write-ahead log has to be moved there first.
                s.checkpoint();
            })
            .get();
        store.reset();
        if (!QFile::copy(database, pristine))
            throw std::runtime_error("cannot keep the made catalogue");
    }

    CatalogueSession session(SessionServices {});
    const double openMilliseconds = openForBenchmark(session, package);
    GridTab grid(session);
    grid.resize(1400, 900);
    grid.show();
    QApplication::setActiveWindow(&grid);
    grid.setFocus();
    // Lets the window show and finish its first loads, so that this work does not fall into the
    // first measured step.
    for (int turn = 0; turn < 50; ++turn)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::shared_ptr<CatalogueStore> store = session.store();
    // Registered from a task on the store's own connection, so the transactions of Plain are not
    // counted.
    store->submit([](CatalogueStore& s) { sqlite3_commit_hook(s.database().handle(), countCommit, nullptr); }).get();

    const std::vector<Row>& rows = session.displayList().rows();
    const std::size_t half = rows.size() / 2;
    ItemSelection halfSelection = session.emptySelection();
    halfSelection.insertRows(std::span<const Row>(rows.data(), half));
    // Rows are turned into item IDs here, and the checks look each row up again with rowOf.
    std::vector<ItemID> halfIDs;
    for (std::size_t i = 0; i < half; ++i)
        halfIDs.push_back(session.library().ids()[rows[i]]);

    // Queues a task that only returns the time it ran. As a marker behind a write it relies on the
    // store running its tasks in the order they were submitted.
    const auto waitForStore = [&] { return store->submit([](CatalogueStore&) { return Clock::now(); }); };
    // Runs one step as a person causes it and waits until the store and the display are done.
    const auto measure = [&](const std::function<void()>& step) {
        Timing timing;
        // Waiting for this marker empties the queue, so that earlier writes count neither in the
        // step's time nor in its commits.
        auto before = waitForStore();
        const auto startedAt = before.get();
        const long commitsBefore = commits.load();
        const auto begin = Clock::now();
        step();
        const auto stepped = Clock::now();
        // repaint() paints before it returns, where update() would only queue the paint, so the
        // stall includes drawing the result.
        grid.viewport()->repaint();
        timing.stall = millisecondsSince(begin);
        auto after = waitForStore();
        StallWatch watch;
        // Polls without blocking and handles events for about 2 ms a turn, so that the display can
        // finish rebuilding while the store writes. Both have to be done before the step ends.
        while (after.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready
            || session.displayList().isRebuilding()) {
            watch.tick();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        }
        // Closes the last gap: a tick only measures back to the one before it, and the loop leaves
        // without ticking after its last turn.
        watch.tick();
        QCoreApplication::processEvents();
        timing.longestTurn = watch.longest();
        // From the end of the step, by which the write has been queued: the store's own time.
        timing.store = std::chrono::duration<double, std::milli>(after.get() - std::max(startedAt, stepped)).count();
        timing.transactions = commits.load() - commitsBefore;
        return timing;
    };
    // Times only the hand-written transaction, with its prepares but without opening the
    // connection. The state is read before and after, and since the write puts back what the store
    // already holds, both texts must match. Call it only after measure has returned, when the
    // store's write is done.
    const auto reference = [&](const Reference& ref) {
        const std::string stored = Plain(database).text(ref.state);
        Plain plain(database);
        const auto begin = Clock::now();
        ref.write(plain);
        const double milliseconds = millisecondsSince(begin);
        const std::string rewritten = plain.text(ref.state);
        if (rewritten != stored)
            throw std::runtime_error(std::string("the reference left other rows: ") + ref.state);
        return milliseconds;
    };
    const auto report = [](const char* name, const Timing& t, std::optional<double> plain) {
        std::printf(
            "%-34s stall %7.1f ms, longest turn %6.1f ms, store %8.1f ms", name, t.stall, t.longestTurn, t.store);
        // The ratio sets the store's time against the plain one: 1500 ms against 1000 ms prints
        // 1.50. Undo and redo pass nullopt and print no comparison.
        if (plain)
            std::printf(" (plain SQLite %8.1f ms, ratio %.2f)", *plain, t.store / *plain);
        std::printf(", %ld transaction%s\n", t.transactions, t.transactions == 1 ? "" : "s");
        std::fflush(stdout);
    };
    const auto sumOver = [&](const std::vector<ItemID>& ids, const std::function<std::int64_t(Row)>& value) {
        std::int64_t sum = 0;
        for (ItemID id : ids)
            sum += value(session.library().rowOf(id));
        return sum;
    };
    UndoManager& undo = session.undoManager();

    std::printf("items: %zu, opened in %.0f ms, platform %s\n", session.itemCount(), openMilliseconds,
        qPrintable(QGuiApplication::platformName()));

    // --- A label key with half the items selected ---
    session.replaceSelection(halfSelection);
    // Paints the new selection beforehand, so that the stall holds only the label change.
    grid.viewport()->repaint();
    const Timing labelKey = measure([&] {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_3, Qt::NoModifier, 12, 0, 0, QStringLiteral("3"));
        // sendEvent runs the grid's handler before it returns, so the whole handling of the key
        // falls within the stall.
        QApplication::sendEvent(&grid, &key);
    });
    const auto& masks = session.library().labelMasks();
    // Label 3 is bit 3 of the mask: a mask of 8 gives (8 >> 3) & 1 = 1. The sum is therefore the
    // number of selected items carrying the label, and a key that did nothing or took labels off
    // stops the run here.
    const std::int64_t labelled = sumOver(halfIDs, [&](Row row) { return (masks[row] >> 3) & 1; });
    if (labelled != std::int64_t(halfIDs.size()))
        throw std::runtime_error("the label key did not label the selection");
    // Labels run from 1 to 9 and stay below the factor 16, so that item and label both weigh in
    // the sum: item 5 with label 3 adds 5 * 16 + 3 = 83.
    const Reference labelRows { "SELECT count(*) || '/' || sum(item_id * 16 + label) FROM item_labels",
        [&](Plain& plain) {
            sqlite3_stmt* remove = plain.prepare("DELETE FROM item_labels WHERE item_id = ?1");
            sqlite3_stmt* insert = plain.prepare("INSERT INTO item_labels(item_id, label) VALUES(?1, ?2)");
            plain.exec("BEGIN IMMEDIATE");
            for (ItemID id : halfIDs) {
                const std::uint16_t mask = masks[session.library().rowOf(id)];
                sqlite3_bind_int64(remove, 1, id);
                Plain::step(remove);
                // One row for each bit set: a mask of 10 has bits 1 and 3 and gives the rows for
                // labels 1 and 3.
                for (int label = 1; label <= 9; ++label) {
                    if (!(mask >> label & 1u))
                        continue;
                    sqlite3_bind_int64(insert, 1, id);
                    sqlite3_bind_int64(insert, 2, label);
                    Plain::step(insert);
                }
            }
            plain.exec("COMMIT");
            sqlite3_finalize(remove);
            sqlite3_finalize(insert);
        } };
    report("label key, half the items", labelKey, reference(labelRows));
    // The reference wrote past the undo manager, so the newest entry there is still the label
    // edit.
    report("  undo", measure([&] { undo.undo(); }), std::nullopt);
    report("  redo", measure([&] { undo.redo(); }), std::nullopt);

    // --- A rating on the same items ---
    const Timing rating = measure([&] { session.labelEdits().setRating(4, session.selection()); });
    const auto& ratings = session.library().ratings();
    // Item 5 with rating 4 adds 5 * 8 + 4 = 44; a rating below 8 cannot be mistaken for another
    // item's ID.
    const Reference ratingRows { "SELECT count(*) || '/' || sum(item_id * 8 + rating) FROM item_ratings",
        [&](Plain& plain) {
            sqlite3_stmt* remove = plain.prepare("DELETE FROM item_ratings WHERE item_id = ?1");
            sqlite3_stmt* insert = plain.prepare("INSERT INTO item_ratings(item_id, rating) VALUES(?1, ?2)");
            plain.exec("BEGIN IMMEDIATE");
            for (ItemID id : halfIDs) {
                sqlite3_bind_int64(remove, 1, id);
                Plain::step(remove);
                sqlite3_bind_int64(insert, 1, id);
                sqlite3_bind_int64(insert, 2, ratings[session.library().rowOf(id)]);
                Plain::step(insert);
            }
            plain.exec("COMMIT");
            sqlite3_finalize(remove);
            sqlite3_finalize(insert);
        } };
    report("rating, half the items", rating, reference(ratingRows));
    report("  undo", measure([&] { undo.undo(); }), std::nullopt);
    report("  redo", measure([&] { undo.redo(); }), std::nullopt);

    // --- A rotation of 10,000 items ---
    const std::size_t turned = std::min<std::size_t>(10000, rows.size());
    ItemSelection turnSelection = session.emptySelection();
    turnSelection.insertRows(std::span<const Row>(rows.data(), turned));
    session.replaceSelection(turnSelection);
    grid.viewport()->repaint();
    std::vector<ItemID> turnIDs;
    // Taken from rotationTargets(), as the step itself does, and not from the selection, so that
    // the reference updates the items the edit was given.
    for (Row row : session.labelEdits().rotationTargets().rows())
        turnIDs.push_back(session.library().ids()[row]);
    const Timing rotation = measure([&] { session.labelEdits().rotate(session.labelEdits().rotationTargets(), 1); });
    const auto& rotations = session.library().rotations();
    // The rotation is a column of the item's own row, so the reference updates in place where the
    // label and rating ones delete and insert. Item 5 at rotation 1 adds 5 * 4 + 1 = 21.
    const Reference rotationRows { "SELECT count(*) || '/' || sum(id * 4 + rotation) FROM items WHERE rotation <> 0",
        [&](Plain& plain) {
            sqlite3_stmt* update = plain.prepare("UPDATE items SET rotation = ?1 WHERE id = ?2");
            plain.exec("BEGIN IMMEDIATE");
            for (ItemID id : turnIDs) {
                sqlite3_bind_int64(update, 1, rotations[session.library().rowOf(id)]);
                sqlite3_bind_int64(update, 2, id);
                Plain::step(update);
            }
            plain.exec("COMMIT");
            sqlite3_finalize(update);
        } };
    report("rotation, 10,000 items", rotation, reference(rotationRows));
    report("  undo", measure([&] { undo.undo(); }), std::nullopt);
    report("  redo", measure([&] { undo.redo(); }), std::nullopt);

    // --- The rename of a keyword one item in twenty carries ---
    std::vector<ItemID> parisIDs;
    for (const auto& [id, sets] : session.termsByID()) {
        if (sets.values(TermField::keywords).contains(parisBefore))
            parisIDs.push_back(id);
    }
    const Timing rename = measure([&] {
        session.vocabularies().renameVocabularyValue(VocabularyField::of(TermField::keywords), parisBefore, parisAfter);
    });
    // The length tells the old keyword from the new one: "Paris" has 5 characters and "Paris
    // (France)" 14, so each renamed row adds 9 to the last sum.
    const Reference renameRows { "SELECT count(*) || '/' || sum(item_id) || '/' || sum(length(value)) FROM item_terms"
                                 " WHERE field = 'keywords'",
        [&](Plain& plain) {
            sqlite3_stmt* remove = plain.prepare("DELETE FROM item_terms WHERE item_id = ?1 AND field = 'keywords'");
            sqlite3_stmt* insert
                = plain.prepare("INSERT OR IGNORE INTO item_terms(item_id, field, value) VALUES(?1, 'keywords', ?2)");
            plain.exec("BEGIN IMMEDIATE");
            for (ItemID id : parisIDs) {
                sqlite3_bind_int64(remove, 1, id);
                Plain::step(remove);
                // Reads the sets as they are after the rename and writes each item's keywords in
                // full, such as "keyword 20" and "Paris (France)", because the delete above
                // removed them all.
                for (const QString& value : session.termsByID().at(id).at(TermField::keywords)) {
                    const QByteArray text = value.toUtf8();
                    sqlite3_bind_int64(insert, 1, id);
                    // The length is in UTF-8 bytes, not in QString characters. SQLITE_TRANSIENT
                    // has SQLite copy the text, which lives for one pass of this loop.
                    sqlite3_bind_text(insert, 2, text.constData(), int(text.size()), SQLITE_TRANSIENT);
                    Plain::step(insert);
                }
            }
            plain.exec("COMMIT");
            sqlite3_finalize(remove);
            sqlite3_finalize(insert);
        } };
    std::printf("(keyword rename touches %zu items)\n", parisIDs.size());
    report("keyword rename", rename, reference(renameRows));
    report("  undo", measure([&] { undo.undo(); }), std::nullopt);
    report("  redo", measure([&] { undo.redo(); }), std::nullopt);
    // The goals are only printed for the reader. A missed one does not change the exit code, while
    // a failed check throws.
    std::printf("goals: stall under 16 ms; store within 1.5 x plain SQLite; one transaction per edit\n");
    return 0;
}

} // namespace Trovella::Bench
