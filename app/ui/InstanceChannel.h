#pragma once

// Keeps Trovella to one process per user. The first launch listens on a local socket; a later
// launch hands its command-line paths to it and exits, so every open request reaches the one
// application delegate. The message is a JSON object {"paths": [absolute paths]}; an empty list
// means "the user launched the application again".
// Thread affinity: GUI thread only. Owned by the application delegate.

#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;

namespace Trovella {

class InstanceChannel : public QObject {
    Q_OBJECT
public:
    explicit InstanceChannel(QObject* parent = nullptr);
    ~InstanceChannel() override;

    // The per-user socket: in the user's runtime folder, else a name carrying the user id.
    static QString defaultServerName();

    // True when an instance listens on serverName and took the paths; false when none runs (the
    // caller then becomes the running instance). Blocks for at most timeoutMilliseconds.
    static bool sendToRunningInstance(
        const QString& serverName, const QStringList& paths, int timeoutMilliseconds = 3000);

    // Starts listening, replacing a socket file left by a process that died. False on failure or
    // when another instance listens already; the application then runs without receiving later
    // launches.
    bool listen(const QString& serverName);

Q_SIGNALS:
    void pathsReceived(const QStringList& paths);

private:
    void acceptConnections();

    QLocalServer* m_server = nullptr;
};

} // namespace Trovella
