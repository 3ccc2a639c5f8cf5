#include "InstanceChannel.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include <optional>

#include <unistd.h>

namespace Trovella {

namespace {

// Far more than any command line; stops a stray writer from filling memory.
constexpr qint64 maximumMessageBytes = 4 * 1024 * 1024;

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

InstanceChannel::~InstanceChannel() = default;

QString InstanceChannel::defaultServerName()
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty() && QDir(runtime).exists())
        return QDir(runtime).filePath(QStringLiteral("fr.korrin.Trovella.socket"));
    return QStringLiteral("fr.korrin.Trovella-%1").arg(getuid());
}

bool InstanceChannel::sendToRunningInstance(
    const QString& serverName, const QStringList& paths, int timeoutMilliseconds)
{
    QLocalSocket socket;
    socket.connectToServer(serverName);
    if (!socket.waitForConnected(timeoutMilliseconds))
        return false;
    const QJsonObject message { { QStringLiteral("paths"), QJsonArray::fromStringList(paths) } };
    socket.write(QJsonDocument(message).toJson(QJsonDocument::Compact));
    if (!socket.waitForBytesWritten(timeoutMilliseconds))
        return false;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(timeoutMilliseconds);
    return true;
}

bool InstanceChannel::listen(const QString& serverName)
{
    if (!m_server) {
        m_server = new QLocalServer(this);
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        connect(m_server, &QLocalServer::newConnection, this, &InstanceChannel::acceptConnections);
    }
    if (m_server->listen(serverName))
        return true;
    // A socket file without a listener is left by a process that died. One with a listener belongs
    // to an instance that started at the same moment; it keeps the name.
    QLocalSocket probe;
    probe.connectToServer(serverName);
    if (probe.waitForConnected(500)) {
        probe.abort();
        return false;
    }
    QLocalServer::removeServer(serverName);
    return m_server->listen(serverName);
}

void InstanceChannel::acceptConnections()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        auto* buffer = new QByteArray;
        connect(socket, &QLocalSocket::readyRead, socket, [socket, buffer] {
            buffer->append(socket->readAll());
            if (buffer->size() > maximumMessageBytes) {
                buffer->clear();
                socket->abort();
            }
        });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            const std::optional<QStringList> paths = decodePaths(*buffer);
            delete buffer;
            socket->deleteLater();
            if (paths)
                Q_EMIT pathsReceived(*paths);
        });
    }
}

} // namespace Trovella
