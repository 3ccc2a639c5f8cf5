#pragma once

// Decides which launch is the running instance: the one that holds an exclusive flock on a lock
// file beside the instance socket. Taking the lock is atomic, so two launches at the same moment
// never both serve; the lock goes with its process, so after a crash the next launch takes over.
// Only the holder may remove a socket file (one left by a dead process, or its own).
// Thread affinity: one thread at a time. Owned by the InstanceChannel that serves under it.

#include <QString>

namespace Trovella {

class InstanceElection {
public:
    explicit InstanceElection(const QString& serverName);
    ~InstanceElection();

    InstanceElection(const InstanceElection&) = delete;
    InstanceElection& operator=(const InstanceElection&) = delete;

    // The lock file of a socket name: beside the socket for a path, else in the temporary folder
    // where the socket of a plain name lives.
    static QString lockPathFor(const QString& serverName);

    // Takes the lock without waiting; true when this object holds it (now or already).
    bool tryAcquire();
    // Gives the lock up; idempotent.
    void release();
    bool isHeld() const { return m_descriptor >= 0; }

private:
    QString m_lockPath;
    int m_descriptor = -1;
};

} // namespace Trovella
