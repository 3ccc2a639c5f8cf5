#pragma once

// Keeps Trovella to one process per user. The launch that wins the election (InstanceElection)
// listens on a local socket; a later launch hands its command-line paths to it and exits, so every
// open request reaches the one application delegate. The request is a JSON object
// {"paths": [absolute paths]} followed by a newline; an empty list means "the user launched the
// application again". The instance answers "ok" and a newline once it has taken the request, so a
// request that reaches an instance as it quits is known to be lost and the launch tries again.
// Thread affinity: the thread that created it. Owned by the application delegate.

#include "InstanceElection.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QLocalServer;

namespace Trovella {

class InstanceChannel : public QObject {
    Q_OBJECT
public:
    enum class Delivery {
        delivered, // the running instance confirmed it took the paths
        refused, // nobody took them: nobody listens, or the instance closed the connection (quitting)
        unanswered, // an instance took the connection but did not confirm in time; it may still act
    };
    enum class ListenResult {
        listening,
        otherInstance, // another process holds the election
        failed, // this process holds the election but cannot listen
    };
    enum class LaunchRole {
        serving, // this process is the running instance
        handedOver, // the running instance took the paths; this launch ends
        busy, // the running instance has the paths but did not confirm in time; it may act later
        noAnswer, // an instance holds the election but takes nothing
    };

    explicit InstanceChannel(QObject* parent = nullptr);
    ~InstanceChannel() override;

    // The per-user socket: in the user's runtime folder, else a name carrying the user id.
    static QString defaultServerName();

    // Blocks for at most timeoutMilliseconds.
    static Delivery sendToRunningInstance(
        const QString& serverName, const QStringList& paths, int timeoutMilliseconds = 3000);

    // Becomes the running instance: takes the election, removes a socket file left by a process
    // that died, and listens.
    ListenResult listen(const QString& serverName);
    // Stops taking requests: closes the socket (removing its file) and then gives up the election,
    // so a later launch starts an instance of its own. Idempotent.
    void stopListening();
    bool isListening() const;

    // At launch: listens when this process wins the election, else hands the paths to the instance
    // that runs. Tries again while the holder of the election does not take them (it is starting up
    // or quitting), for at most timeoutMilliseconds. Blocks.
    static LaunchRole elect(
        InstanceChannel& channel, const QString& serverName, const QStringList& paths, int timeoutMilliseconds = 10000);

Q_SIGNALS:
    void pathsReceived(const QStringList& paths);

private:
    void acceptConnections();

    QLocalServer* m_server = nullptr;
    std::unique_ptr<InstanceElection> m_election;
};

} // namespace Trovella
