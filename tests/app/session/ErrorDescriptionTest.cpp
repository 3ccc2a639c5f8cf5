/*
 * Checks how a caught exception is turned into text, once in plain words for users and once in
 * technical words for the log. Each table entry pairs a function that throws with the sentence
 * expected for it. The caught helper runs that function and hands back an exception_ptr, the form
 * both description functions take. The parameterised test runs once per entry, while the log
 * wording has a separate test with one SQLite and one file error.
 */
#include "app/session/ErrorDescription.h"
#include "app/session/CatalogueExportWriter.h"
#include "app/session/FileSystemError.h"

#include "Branwick/SQLiteError.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <new>
#include <stdexcept>

using namespace Trovella;
using Branwick::SQLiteError;

namespace {

// One row of the table. The name ends up in the test's name, so it has to be unique and made of
// letters, digits or underscores, as googletest demands.
struct ErrorCase {
    const char* name;
    // A function rather than a stored exception, so that a row can throw any type, even a bare
    // int, and does so only while its test runs.
    std::function<void()> raise;
    const char* plain; // what users read after a prefix
};

// googletest finds this overload through the namespace of ErrorCase, so the two must stay
// together. Without it, a failing row would be shown as raw bytes instead of its name.
void PrintTo(const ErrorCase& c, std::ostream* stream)
{
    *stream << c.name;
}

// Turns whatever raise throws into a pointer that can be passed on after the handler has ended;
// the exception lives as long as a pointer to it does.
std::exception_ptr caught(const std::function<void()>& raise)
{
    try {
        raise();
    } catch (...) {
        // current_exception gives the exception only while it is being handled, so it has to be
        // called inside the catch block.
        return std::current_exception();
    }
    // Reached only when raise returns normally; the null pointer then stands for no exception.
    return nullptr;
}

// Adds nothing to the googletest base; it ties the parameter type to the suite name that TEST_P
// and the instantiation share.
class PlainErrorDescription : public testing::TestWithParam<ErrorCase> { };

TEST_P(PlainErrorDescription, SaysWhatHappenedInWords)
{
    // Both sides are compared as UTF-8 bytes, so the curly quotes and long dashes in the expected
    // sentences must match exactly.
    EXPECT_EQ(plainErrorDescription(caught(GetParam().raise)).toStdString(), GetParam().plain);
}

// Builds a SQLite error as the store would throw it. The context is the statement or action that
// failed; most rows leave the default, since the plain sentence doesn't show it, while the log
// test expects to find it.
SQLiteError sqlite(int code, const char* message, const char* context = "PRAGMA user_version")
{
    return SQLiteError(code, QString::fromUtf8(message), QString::fromUtf8(context));
}

// Extended codes must read like their primary one: 11 | (3 << 8) is 779, whose low byte is 11, so
// it counts as damage. Code 1 has no sentence of its own and shows SQLite's message in brackets,
// without the statement. File errors are built from the action, the quoted path and a reason after
// a colon; with errno 0, colon and reason both drop out. ENOSPC and EDQUOT share one reason. The
// 42 shows that even something not derived from std::exception gets a sentence. The last lambda
// names each test after its row.
INSTANTIATE_TEST_SUITE_P(Errors, PlainErrorDescription,
    testing::Values(ErrorCase { "corrupt", [] { throw sqlite(11, "database disk image is malformed"); },
                        "the catalogue is damaged and can't be read" },
        ErrorCase { "notADatabase", [] { throw sqlite(26, "file is not a database"); },
            "the catalogue is damaged and can't be read" },
        // Extended codes carry the primary one in their low byte.
        ErrorCase { "corruptIndex", [] { throw sqlite(11 | (3 << 8), "database disk image is malformed"); },
            "the catalogue is damaged and can't be read" },
        ErrorCase { "readOnly", [] { throw sqlite(8, "attempt to write a readonly database", "COMMIT"); },
            "the catalogue is read-only, so it can't be changed" },
        ErrorCase { "readOnlyMoved", [] { throw sqlite(8 | (4 << 8), "attempt to write a readonly database"); },
            "the catalogue is read-only, so it can't be changed" },
        ErrorCase { "full", [] { throw sqlite(13, "database or disk is full", "COMMIT"); }, "the disk is full" },
        ErrorCase { "cantOpen", [] { throw sqlite(14, "unable to open database file", "open /x/catalog.sqlite"); },
            "the catalogue's file can't be opened \u2014 it may be missing, or you may not have permission to open "
            "it" },
        ErrorCase { "permission", [] { throw sqlite(3, "access permission denied"); },
            "you don't have permission to change the catalogue" },
        ErrorCase { "authorisation", [] { throw sqlite(23, "not authorized"); },
            "you don't have permission to change the catalogue" },
        ErrorCase { "diskIO", [] { throw sqlite(10 | (13 << 8), "disk I/O error"); },
            "the disk couldn't be read or written \u2014 it may have been disconnected" },
        ErrorCase { "busy", [] { throw sqlite(5, "database is locked"); },
            "the catalogue is in use by another program \u2014 try again in a moment" },
        ErrorCase { "otherSQLite", [] { throw sqlite(1, "no such table: items", "SELECT id FROM items"); },
            "the catalogue couldn't be read or changed (no such table: items)" },
        // The store words its own failures for users already.
        ErrorCase { "storeFailure",
            [] { throw SQLiteError(SQLiteError::storeFailure, QStringLiteral("it holds no catalog.sqlite"), {}); },
            "it holds no catalog.sqlite" },
        ErrorCase { "fileFull",
            [] { throw FileSystemError(QStringLiteral("couldn't copy"), QStringLiteral("/a/b"), ENOSPC); },
            "couldn't copy \u201C/a/b\u201D: the disk is full" },
        ErrorCase { "fileQuota",
            [] { throw FileSystemError(QStringLiteral("couldn't copy"), QStringLiteral("/a/b"), EDQUOT); },
            "couldn't copy \u201C/a/b\u201D: the disk is full" },
        ErrorCase { "fileReadOnlyDisk",
            [] { throw FileSystemError(QStringLiteral("couldn't create"), QStringLiteral("/m/x"), EROFS); },
            "couldn't create \u201C/m/x\u201D: the disk is read-only" },
        ErrorCase { "filePermission",
            [] { throw FileSystemError(QStringLiteral("couldn't replace"), QStringLiteral("/m/x"), EACCES); },
            "couldn't replace \u201C/m/x\u201D: you don't have permission" },
        ErrorCase { "fileNotFound",
            [] { throw FileSystemError(QStringLiteral("couldn't save to"), QStringLiteral("/m/x"), ENOENT); },
            "couldn't save to \u201C/m/x\u201D: it can't be found" },
        ErrorCase { "fileDisconnected",
            [] { throw FileSystemError(QStringLiteral("couldn't write to disk"), QStringLiteral("/n/x"), ENOTCONN); },
            "couldn't write to disk \u201C/n/x\u201D: the disk or network share isn't connected" },
        ErrorCase { "fileWithoutErrno",
            [] { throw FileSystemError(QStringLiteral("couldn't find the folder"), QStringLiteral("/gone"), 0); },
            "couldn't find the folder \u201C/gone\u201D" },
        ErrorCase { "exportFileFull", [] { throw ExportFileError(QStringLiteral("No space left on device"), ENOSPC); },
            "the disk is full" },
        // Without a number known to be behind it, the platform's text is all there is.
        ErrorCase {
            "exportFileOther", [] { throw ExportFileError(QStringLiteral("Unknown error")); }, "Unknown error" },
        ErrorCase { "memory", [] { throw std::bad_alloc(); }, "there isn't enough memory" },
        ErrorCase { "readable", [] { throw std::runtime_error("no folder for unsaved catalogues"); },
            "no folder for unsaved catalogues" },
        ErrorCase { "unknown", [] { throw 42; }, "something went wrong" }),
    [](const testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

// The log keeps what an engineer needs: the code, the statement and SQLite's or the system's text.
TEST(ErrorDescription, TheLogKeepsTheTechnicalText)
{
    // The same error reads "the catalogue is damaged and can't be read" in the plain version; here
    // code, context and message all survive.
    EXPECT_EQ(describeError(caught([] { throw sqlite(11, "database disk image is malformed"); })).toStdString(),
        "SQLite error 11 (PRAGMA user_version): database disk image is malformed");
    // The reason is the system's own text followed by the number; 28 is the value of ENOSPC on
    // Linux and macOS.
    EXPECT_EQ(describeError(caught([] {
        throw FileSystemError(QStringLiteral("couldn't copy"), QStringLiteral("/a/b"), ENOSPC);
    })).toStdString(),
        "couldn't copy \u201C/a/b\u201D: No space left on device (errno 28)");
}

} // namespace
