#include "InstanceChannel.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <optional>

#include <unistd.h>

namespace Trovella {

namespace {

// Far more than any command line; stops a stray writer from filling memory.
constexpr qint64 maximumMessageBytes = 4 * 1024 * 1024;
const QByteArray confirmation = QByteArrayLiteral("ok\n");
// Between two tries while the holder of the election is not listening yet, or quitting.
constexpr int retryMilliseconds = 50;

// None unless the bytes are a JSON object; a missing or odd "paths" reads as no paths.
std::optional<QStringList> decodePaths(const QByteArray& bytes)
{
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.isObject())
        return std::nullopt;
    QStringList paths;
    for (const QJsonValue& value : document.object().value(QLatin1String("paths")).toArray()) {
        if (value.isString())
            paths.append(value.toString());
    }
    return paths;
}

} // namespace

InstanceChannel::InstanceChannel(QObject* parent)
    : QObject(parent)
{
}

InstanceChannel::~InstanceChannel()
{
    stopListening();
}

QString InstanceChannel::defaultServerName()
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty() && QDir(runtime).exists())
        return QDir(runtime).filePath(QStringLiteral("fr.korrin.Trovella.socket"));
    return QStringLiteral("fr.korrin.Trovella-%1").arg(getuid());
}

InstanceChannel::Delivery InstanceChannel::sendToRunningInstance(
    const QString& serverName, const QStringList& paths, int timeoutMilliseconds)
{
    QDeadlineTimer deadline(timeoutMilliseconds);
    QLocalSocket socket;
    socket.connectToServer(serverName);
    if (!socket.waitForConnected(int(deadline.remainingTime())))
        return Delivery::refused;
    const QJsonObject message { { QStringLiteral("paths"), QJsonArray::fromStringList(paths) } };
    socket.write(QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n');
    if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
        return socket.state() == QLocalSocket::ConnectedState ? Delivery::unanswered : Delivery::refused;
    QByteArray reply;
    while (!reply.contains('\n')) {
        if (!socket.waitForReadyRead(int(deadline.remainingTime()))) {
            // Closed without a word: the instance is quitting and dropped the request.
            if (socket.state() != QLocalSocket::ConnectedState)
                return Delivery::refused;
            return Delivery::unanswered;
        }
        reply += socket.readAll();
    }
    socket.disconnectFromServer();
    return reply.startsWith(confirmation) ? Delivery::delivered : Delivery::refused;
}

InstanceChannel::ListenResult InstanceChannel::listen(const QString& serverName)
{
    if (isListening())
        return ListenResult::listening;
    if (!m_election || !m_election->isHeld())
        m_election = std::make_unique<InstanceElection>(serverName);
    if (!m_election->tryAcquire())
        return ListenResult::otherInstance;
    if (!m_server) {
        m_server = new QLocalServer(this);
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        connect(m_server, &QLocalServer::newConnection, this, &InstanceChannel::acceptConnections);
    }
    // Holding the election, any socket file there is one a dead process left.
    QLocalServer::removeServer(serverName);
    return m_server->listen(serverName) ? ListenResult::listening : ListenResult::failed;
}

void InstanceChannel::stopListening()
{
    // The socket goes before the election: once another launch holds it, that socket is its own.
    if (m_server)
        m_server->close();
    if (m_election)
        m_election->release();
}

bool InstanceChannel::isListening() const
{
    return m_server && m_server->isListening();
}

InstanceChannel::LaunchRole InstanceChannel::elect(
    InstanceChannel& channel, const QString& serverName, const QStringList& paths, int timeoutMilliseconds)
{
    QDeadlineTimer deadline(timeoutMilliseconds);
    for (;;) {
        switch (channel.listen(serverName)) {
        case ListenResult::listening:
            return LaunchRole::serving;
        case ListenResult::failed:
            // Still the one instance: later launches are told that it does not answer.
            qWarning("Trovella: not listening for later launches on %s", qUtf8Printable(serverName));
            return LaunchRole::serving;
        case ListenResult::otherInstance:
            break;
        }
        switch (sendToRunningInstance(serverName, paths, int(std::max<qint64>(deadline.remainingTime(), 1)))) {
        case Delivery::delivered:
            return LaunchRole::handedOver;
        case Delivery::unanswered:
            return LaunchRole::busy;
        case Delivery::refused:
            break;
        }
        if (deadline.hasExpired())
            return LaunchRole::noAnswer;
        QThread::msleep(retryMilliseconds);
    }
}

void InstanceChannel::acceptConnections()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            const qsizetype end = buffer->indexOf('\n');
            if (end < 0) {
                if (buffer->size() > maximumMessageBytes)
                    socket->abort();
                return;
            }
            const std::optional<QStringList> paths = decodePaths(buffer->left(end));
            buffer->clear();
            // Once quitting has begun nothing is confirmed, so the sender knows to try again.
            if (!paths || !isListening()) {
                socket->abort();
                return;
            }
            Q_EMIT pathsReceived(*paths);
            socket->write(confirmation);
            socket->disconnectFromServer();
        });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    }
}

} // namespace Trovella
