#include "InstanceElection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace Trovella {

InstanceElection::InstanceElection(const QString& serverName)
    : m_lockPath(lockPathFor(serverName))
{
}

InstanceElection::~InstanceElection()
{
    release();
}

QString InstanceElection::lockPathFor(const QString& serverName)
{
    const QString socket
        = QFileInfo(serverName).isAbsolute() ? serverName : QDir(QDir::tempPath()).filePath(serverName);
    return socket + QStringLiteral(".lock");
}

bool InstanceElection::tryAcquire()
{
    if (m_descriptor >= 0)
        return true;
    const int descriptor = ::open(QFile::encodeName(m_lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return false;
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        ::close(descriptor);
        return false;
    }
    m_descriptor = descriptor;
    return true;
}

void InstanceElection::release()
{
    if (m_descriptor < 0)
        return;
    // The file stays: removing it would let a third launch lock a new file while a second still
    // holds the old one.
    ::flock(m_descriptor, LOCK_UN);
    ::close(m_descriptor);
    m_descriptor = -1;
}

} // namespace Trovella
