/*
 * Checks the thin layer over SQLite: opening and closing a database, preparing, binding and
 * reading statements, and running transactions. Most tests start from a fresh in-memory database
 * with one small table. Failures are caught as SQLiteError values, whose code, message and context
 * are then compared. A statement is used in a fixed order: prepare, bind, step, read the columns,
 * and reset before it is bound again.
 */
#include "TemporaryFolder.h"

#include "Branwick/SQLiteDatabase.h"
#include "Branwick/Statement.h"

#include <gtest/gtest.h>

#include <QFile>

#include <stdexcept>

using namespace Branwick;

namespace {

// Each call opens a separate in-memory database, so tests cannot see each other's rows. The table
// has one column for each type the statement tests bind and read.
std::shared_ptr<SQLiteDatabase> memoryDatabase()
{
    auto db = SQLiteDatabase::open(QStringLiteral(":memory:"));
    db->execute(QStringLiteral("CREATE TABLE t(i INTEGER, d REAL, s TEXT, b BLOB)"));
    return db;
}

// Runs the body and hands back a copy of the error it throws, so a test can look at several of its
// parts. An exception of another type passes through and fails the test.
template <class Body> SQLiteError errorOf(Body&& body)
{
    try {
        body();
    } catch (const SQLiteError& error) {
        return error;
    }
    // Records the failure without leaving the function, which still has to return something; the
    // placeholder error lets the caller's checks go on.
    ADD_FAILURE() << "no SQLiteError thrown";
    return SQLiteError(0, {}, {});
}

} // namespace

TEST(SQLiteError, DescriptionNamesCodeContextAndMessage)
{
    EXPECT_EQ(SQLiteError(-1, QStringLiteral("no row returned"), QStringLiteral("addRoot")).description(),
        QStringLiteral("SQLite error -1 (addRoot): no row returned"));
    // Placeholder-like text in the context must come through literally.
    EXPECT_EQ(SQLiteError(1, QStringLiteral("m %1"), QStringLiteral("SELECT '%2'")).description(),
        QStringLiteral("SQLite error 1 (SELECT '%2'): m %1"));
}

TEST(SQLiteDatabase, OpeningInMissingFolderFailsWithCantOpen)
{
    TemporaryFolder folder;
    // SQLite creates a missing file but not a missing folder, so the open fails with its code 14,
    // which means it cannot open the file.
    const QString path = folder.file(QStringLiteral("missing/catalog.sqlite"));
    const SQLiteError error = errorOf([&] { SQLiteDatabase::open(path); });
    EXPECT_EQ(error.code(), 14);
    EXPECT_EQ(error.context(), QStringLiteral("open ") + path);

    const QString created = folder.file(QStringLiteral("new.sqlite"));
    SQLiteDatabase::open(created);
    EXPECT_TRUE(QFile::exists(created));
}

TEST(SQLiteDatabase, ErrorsCarryCodeMessageAndSQL)
{
    auto db = memoryDatabase();
    const SQLiteError empty = errorOf([&] { db->prepare(QString()); });
    // SQLite does not treat empty SQL as an error: it reports code 0 and yields no statement. The
    // layer has to turn that into an error itself.
    EXPECT_EQ(empty.code(), 0);
    EXPECT_EQ(empty.context(), QString());

    const QString bad = QStringLiteral("SELECT * FROM nowhere");
    const SQLiteError prepare = errorOf([&] { db->prepare(bad); });
    EXPECT_EQ(prepare.code(), 1);
    EXPECT_EQ(prepare.message(), QStringLiteral("no such table: nowhere"));
    EXPECT_EQ(prepare.context(), bad);

    // execute stops at the first failing statement and keeps what ran before it.
    const QString script
        = QStringLiteral("INSERT INTO t(i) VALUES(1); INSERT INTO nowhere VALUES(2); INSERT INTO t(i) VALUES(3)");
    // The context is the whole script, not the one statement that failed.
    EXPECT_EQ(errorOf([&] { db->execute(script); }).context(), script);
    auto count = db->prepare(QStringLiteral("SELECT COUNT(*) FROM t"));
    ASSERT_TRUE(count->step());
    // One row: the first insert stays, and the third statement was not reached.
    EXPECT_EQ(count->columnInt64(0), 1);
}

TEST(SQLiteDatabase, ClosedDatabaseRefusesWork)
{
    auto db = memoryDatabase();
    auto earlier = db->prepare(QStringLiteral("INSERT INTO t(i) VALUES(?1)"));
    db->close();
    db->close(); // harmless twice
    const QString sql = QStringLiteral("SELECT 1");
    for (const SQLiteError& error : { errorOf([&] { db->prepare(sql); }), errorOf([&] { db->execute(sql); }) }) {
        // 21 is SQLite's misuse code, used here for work on a closed database and further down for
        // a finalized statement.
        EXPECT_EQ(error.code(), 21);
        EXPECT_EQ(error.message(), QStringLiteral("database is closed"));
        EXPECT_EQ(error.context(), sql);
    }
    // These two report the closed state through their results instead of throwing.
    EXPECT_EQ(db->lastInsertRowID(), 0);
    EXPECT_EQ(db->errorMessage(), QStringLiteral("database is closed"));
    // A statement prepared before the close keeps its handle; its errors say the database is closed.
    earlier->bindInt64(1, 1);
    // The statement has a single parameter, so index 9 is out of range. The binding fails, and the
    // message comes from the closed database.
    EXPECT_EQ(errorOf([&] { earlier->bindInt64(1, 9); }).message(), QStringLiteral("database is closed"));
}

TEST(Statement, BindsAndReadsEveryType)
{
    auto db = memoryDatabase();
    auto insert = db->prepare(QStringLiteral("INSERT INTO t(i, d, s, b) VALUES(?1, ?2, ?3, ?4)"));
    // The fraction .125 is exact in binary, so the date can be compared for equality after its
    // trip through a REAL column.
    const Date when { 1700000000.125 };
    // Too large for 32 bits, so a narrowing anywhere on the way would show.
    insert->bindInt64(std::int64_t(1) << 40, 1);
    insert->bindDate(when, 2);
    insert->bindText(QStringLiteral("caf\u00E9 \U0001F600"), 3);
    insert->bindBlob(QByteArray("\x00\x01\x02", 3), 4);
    // An insert produces no row, so step returns false even though it succeeded.
    EXPECT_FALSE(insert->step());
    // Reset also clears the bindings: each later row holds just what is bound after it, and the
    // last insert, with nothing bound, stores NULL in all four columns.
    insert->reset();
    insert->bindBlob(QByteArray(), 4); // empty BLOB, not NULL
    insert->step();
    insert->reset();
    insert->bindText(QStringLiteral("before\0after"), 3); // up to the NUL
    insert->step();
    insert->reset();
    insert->step(); // all NULL after reset

    // typeof(b) tells an empty BLOB from NULL. Ordering by rowid returns the rows in the order
    // they were inserted.
    auto read = db->prepare(QStringLiteral("SELECT i, d, s, b, typeof(b) FROM t ORDER BY rowid"));
    ASSERT_TRUE(read->step());
    EXPECT_EQ(read->columnInt64(0), std::int64_t(1) << 40);
    EXPECT_EQ(read->columnDate(1), when);
    EXPECT_EQ(read->columnText(2), QStringLiteral("caf\u00E9 \U0001F600"));
    EXPECT_EQ(read->columnBlob(3), QByteArray("\x00\x01\x02", 3));
    // The low 32 bits of 2^40 are all zero, so reading the flag as a 32-bit integer would give
    // false.
    EXPECT_TRUE(read->columnBool(0));

    ASSERT_TRUE(read->step());
    EXPECT_EQ(read->columnBlob(3), QByteArray());
    EXPECT_EQ(read->columnText(4), QStringLiteral("blob"));

    ASSERT_TRUE(read->step());
    EXPECT_EQ(read->columnText(2), QStringLiteral("before"));

    ASSERT_TRUE(read->step());
    // NULL reads as an empty optional for each type, while a bool has no such state and reads as
    // false.
    EXPECT_EQ(read->columnInt64(0), std::nullopt);
    EXPECT_EQ(read->columnDouble(1), std::nullopt);
    EXPECT_EQ(read->columnDate(1), std::nullopt);
    EXPECT_EQ(read->columnText(2), std::nullopt);
    EXPECT_EQ(read->columnBlob(3), std::nullopt);
    EXPECT_FALSE(read->columnBool(0));
    EXPECT_FALSE(read->step());
}

TEST(Statement, ReadsIllFormedUTF8AsReplacementCharacters)
{
    auto db = memoryDatabase();
    // The cast labels the bytes as text without checking them. FF cannot occur in UTF-8, so that
    // one byte becomes one U+FFFD between the a and the b.
    db->execute(QStringLiteral("INSERT INTO t(s) VALUES(CAST(X'61FF62' AS TEXT))"));
    auto read = db->prepare(QStringLiteral("SELECT s FROM t"));
    ASSERT_TRUE(read->step());
    EXPECT_EQ(read->columnText(0), QStringLiteral("a\uFFFDb"));
}

TEST(Statement, FinalizedStatementRefusesWork)
{
    auto db = memoryDatabase();
    const QString sql = QStringLiteral("SELECT i FROM t");
    auto statement = db->prepare(sql);
    EXPECT_EQ(statement->finalize(), 0);
    for (const SQLiteError& error : { errorOf([&] { statement->step(); }), errorOf([&] { statement->reset(); }),
             errorOf([&] { statement->bindText(QStringLiteral("x"), 1); }) }) {
        EXPECT_EQ(error.code(), 21);
        EXPECT_EQ(error.message(), QStringLiteral("statement is finalized"));
        EXPECT_EQ(error.context(), sql);
    }
    // Reading a column does not throw here: a finalized statement reads like NULL.
    EXPECT_EQ(statement->columnInt64(0), std::nullopt);
}

TEST(Statement, StatementKeepsItsDatabaseAlive)
{
    auto db = memoryDatabase();
    auto statement = db->prepare(QStringLiteral("SELECT COUNT(*) FROM t"));
    // Drops the test's own reference; the statement must hold another, or the step below would run
    // on a closed database.
    db.reset();
    ASSERT_TRUE(statement->step());
    EXPECT_EQ(statement->columnInt64(0), 0);
}

TEST(Transaction, CommitsAndReturnsTheBodysResult)
{
    auto db = memoryDatabase();
    const int result = db->transaction([&] {
        db->execute(QStringLiteral("INSERT INTO t(i) VALUES(7)"));
        return 42;
    });
    EXPECT_EQ(result, 42);
    auto count = db->prepare(QStringLiteral("SELECT COUNT(*) FROM t"));
    count->step();
    EXPECT_EQ(count->columnInt64(0), 1);
}

TEST(Transaction, ThrowingBodyLeavesNoTraceAndItsErrorReachesTheCaller)
{
    auto db = memoryDatabase();
    EXPECT_THROW(db->transaction([&] {
        db->execute(QStringLiteral("INSERT INTO t(i) VALUES(7)"));
        throw std::runtime_error("body failed");
    }),
        std::runtime_error);
    // A nested transaction fails at its BEGIN and the outer one rolls back.
    const SQLiteError nested = errorOf([&] {
        db->transaction([&] {
            db->execute(QStringLiteral("INSERT INTO t(i) VALUES(8)"));
            db->transaction([] {});
        });
    });
    // The context shows that the inner call failed at its BEGIN, before its own body could run.
    EXPECT_EQ(nested.context(), QStringLiteral("BEGIN IMMEDIATE"));
    auto count = db->prepare(QStringLiteral("SELECT COUNT(*) FROM t"));
    count->step();
    // Covers both halves of the test: neither 7 nor 8 may remain.
    EXPECT_EQ(count->columnInt64(0), 0);
}

TEST(Transaction, AReadTransactionEndsAfterItsBodyAndRunsInsideAWriteOne)
{
    auto db = memoryDatabase();
    bool inside = false;
    // The flag is taken inside the body, because the transaction is over once the call returns.
    db->readTransaction([&] { inside = db->inTransaction(); });
    EXPECT_TRUE(inside);
    EXPECT_FALSE(db->inTransaction());
    EXPECT_THROW(db->readTransaction([] { throw std::runtime_error("body failed"); }), std::runtime_error);
    EXPECT_FALSE(db->inTransaction()) << "a throwing body ends it too";
    // Inside a write transaction the body joins it, and what it read is the transaction's own.
    db->transaction([&] {
        db->execute(QStringLiteral("INSERT INTO t(i) VALUES(9)"));
        db->readTransaction([&] {
            auto count = db->prepare(QStringLiteral("SELECT COUNT(*) FROM t"));
            count->step();
            // The row is not yet committed, but it is visible here because the read runs on the
            // same connection.
            EXPECT_EQ(count->columnInt64(0), 1);
        });
    });
    auto count = db->prepare(QStringLiteral("SELECT COUNT(*) FROM t"));
    count->step();
    EXPECT_EQ(count->columnInt64(0), 1) << "the write transaction still commits";
}

TEST(SQLiteDatabase, ConnectionsAreDefensive)
{
    auto db = memoryDatabase();
    // Defensive mode refuses writes to the schema table, which a hostile catalogue could use.
    EXPECT_THROW(
        db->execute(QStringLiteral("PRAGMA writable_schema=ON; UPDATE sqlite_schema SET sql = 'x'")), SQLiteError);
    // With this setting off, SQLite limits which functions and virtual tables the schema's own
    // views and triggers may use.
    auto trusted = db->prepare(QStringLiteral("PRAGMA trusted_schema"));
    ASSERT_TRUE(trusted->step());
    EXPECT_EQ(trusted->columnInt64(0), 0);
}

TEST(SQLiteDatabase, ReadOnlyConnectionRefusesWrites)
{
    auto db = memoryDatabase();
    // The switch comes after the table has been created, so the insert fails for being a write and
    // not for lack of a table.
    db->makeReadOnly();
    EXPECT_THROW(db->execute(QStringLiteral("INSERT INTO t(i) VALUES(1)")), SQLiteError);
}
