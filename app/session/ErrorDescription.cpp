/*
 * Turns a caught exception into text by rethrowing it, so that the catch clauses choose the
 * wording by type. One path keeps the technical description for the log. The other looks for plain
 * words: an SQLite error goes through the table of result codes, a file error through the table of
 * errno values, and a failure that neither table words falls back on the text it carries. Both
 * tables are pure lookups, and no state is kept between calls.
 */
#include "ErrorDescription.h"

#include "CatalogueExportWriter.h"
#include "ExportError.h"
#include "FileSystemError.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace Trovella {

// The pointer must hold an exception, since rethrow_exception requires one. Handlers are tried
// from top to bottom, so the specific types have to stay above std::exception.
QString describeError(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const Branwick::SQLiteError& e) {
        return e.description();
    } catch (const FileSystemError& e) {
        return e.description();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

std::optional<QString> sqliteResultSentence(int code)
{
    // Compared as a whole before the mask below, so that the low byte of the store's own marker is
    // not read as an SQLite result.
    if (code == Branwick::SQLiteError::storeFailure)
        return std::nullopt;
    // An extended code keeps its primary code in the low byte: SQLITE_IOERR_READ is 266, and 266 &
    // 0xff is 10, SQLITE_IOERR.
    switch (code & 0xff) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_FORMAT:
        return QStringLiteral("the catalogue is damaged and can't be read");
    case SQLITE_READONLY:
        return QStringLiteral("the catalogue is read-only, so it can't be changed");
    case SQLITE_FULL:
        return QStringLiteral("the disk is full");
    case SQLITE_CANTOPEN:
        return QStringLiteral("the catalogue's file can't be opened \u2014 it may be missing, or you may not have "
                              "permission to open it");
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return QStringLiteral("you don't have permission to change the catalogue");
    case SQLITE_IOERR:
        return QStringLiteral("the disk couldn't be read or written \u2014 it may have been disconnected");
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_PROTOCOL:
        return QStringLiteral("the catalogue is in use by another program \u2014 try again in a moment");
    case SQLITE_NOMEM:
        return QStringLiteral("there isn't enough memory");
    // Having no sentence is an answer too: plainErrorDescription then uses the error's own
    // message.
    default:
        return std::nullopt;
    }
}

// Expects a real errno value; plainErrorDescription tests for 0 before it calls, because 0 has no
// failure to describe.
QString fileErrorSentence(int errorNumber)
{
    switch (errorNumber) {
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("the disk is full");
    case EROFS:
        return QStringLiteral("the disk is read-only");
    case EACCES:
    case EPERM:
        return QStringLiteral("you don't have permission");
    case ENOENT:
        return QStringLiteral("it can't be found");
    case ENOTDIR:
        return QStringLiteral("part of the path isn't a folder");
    case EIO:
        return QStringLiteral("the disk couldn't be read or written");
    // POSIX lets a rename onto a folder that isn't empty fail with either code, so they share a
    // sentence.
    case EEXIST:
    case ENOTEMPTY:
        return QStringLiteral("something with that name is already there");
    case ENAMETOOLONG:
        return QStringLiteral("the name is too long");
    case EBUSY:
    case ETXTBSY:
        return QStringLiteral("it is in use");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("too many files are open");
    case ENOMEM:
        return QStringLiteral("there isn't enough memory");
    case ENODEV:
    case ENXIO:
    case ENOTCONN:
    case ESTALE:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ENETDOWN:
    case ENETUNREACH:
        return QStringLiteral("the disk or network share isn't connected");
    case EXDEV:
        return QStringLiteral("it is on another disk");
    default:
        // strerror answers in the locale's encoding and may reuse its buffer, so the text is
        // converted and copied at once.
        return QString::fromLocal8Bit(std::strerror(errorNumber));
    }
}

QString plainErrorDescription(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const Branwick::SQLiteError& e) {
        if (const std::optional<QString> sentence = sqliteResultSentence(e.code()))
            return *sentence;
        if (e.code() == Branwick::SQLiteError::storeFailure)
            return e.message();
        // A code without words of ours: SQLite's own words say more than ours would.
        return QStringLiteral("the catalogue couldn't be read or changed (%1)").arg(e.message());
    } catch (const FileSystemError& e) {
        // Both values go in with one arg call, so a "%2" inside the action is not replaced by the
        // path. With ENOENT the text ends in the quoted path, a colon and "it can't be found".
        QString text = QStringLiteral("%1 \u201C%2\u201D").arg(e.action(), e.path());
        if (e.errorNumber() != 0)
            text += QStringLiteral(": ") + fileErrorSentence(e.errorNumber());
        return text;
    } catch (const ExportFileError& e) {
        // An error number of 0 means there is no system reason to word, so the error's own
        // description stands in.
        return e.errorNumber() != 0 ? fileErrorSentence(e.errorNumber()) : e.description();
    } catch (const ExportError& e) {
        return e.description();
    } catch (const std::bad_alloc&) {
        // bad_alloc derives from std::exception, so this clause must come first or users would
        // read the library's what() text.
        return QStringLiteral("there isn't enough memory");
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("something went wrong");
    }
}

} // namespace Trovella
