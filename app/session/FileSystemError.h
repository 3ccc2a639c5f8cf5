#pragma once

// A file operation that failed: what was being done ("couldn't copy"), the path it was done to and
// the errno the system gave. what() is the technical text for the log; ErrorDescription turns the
// error number into words for the user.
// A plain value that is thrown; any thread.

#include <QString>

#include <stdexcept>

namespace Trovella {

class FileSystemError : public std::runtime_error {
public:
    FileSystemError(QString action, QString path, int errorNumber);

    const QString& action() const { return m_action; }
    const QString& path() const { return m_path; }
    int errorNumber() const { return m_errorNumber; } // 0 when the system gave none

    // "couldn't copy “/a/b”: No space left on device (errno 28)"
    QString description() const;

private:
    QString m_action;
    QString m_path;
    int m_errorNumber;
};

} // namespace Trovella
