#pragma once

// The window's serial job queue: imports, rescans and the duplicate and similar-images scans wait
// here in arrival order and run one at a time. A job's turn comes when no job runs, the catalogue
// is not locked and thumbnails are not being regenerated (an import would make thumbnails at a
// size that is about to change); unlocking and the end of a regeneration try again. The parts
// that run jobs (the import jobs, the scan reviews) are its runners: they take each job of their
// kind when its turn comes, start it (or drop it, when there is no store) and report its end.
//
// Thread affinity: GUI thread only. Owner: the catalogue session; its runners register themselves
// when they are made and are gone before it. Destruction abandons the running job, so every late
// result of it is dropped.

#include "QueuedImport.h"

#include <QObject>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <stop_token>
#include <vector>

namespace Trovella {

class SessionState;

// The handle of the running job: cancelling asks it to stop at its next check; abandoning (the
// catalogue closed) also makes every later result of it be dropped. Shared with its threads.
class JobTask {
public:
    void cancel() { m_stop.request_stop(); }
    void abandon()
    {
        m_abandoned = true;
        m_stop.request_stop();
    }
    bool isCancelled() const { return m_stop.stop_requested(); }
    bool isAbandoned() const { return m_abandoned; }
    std::stop_token token() const { return m_stop.get_token(); }

private:
    std::stop_source m_stop;
    std::atomic<bool> m_abandoned { false };
};

// A part that runs some kinds of job.
class JobRunner {
public:
    // Whether job is of a kind this runner runs; when it is, the runner has started it (and called
    // JobQueue::jobStarted) or dropped it.
    virtual bool takeJob(const QueuedImport& job) = 0;

protected:
    ~JobRunner() = default;
};

class JobQueue : public QObject {
    Q_OBJECT

public:
    // isRegenerating: whether thumbnails are being regenerated now.
    JobQueue(SessionState& state, std::function<bool()> isRegenerating, QObject* parent = nullptr);
    ~JobQueue() override;

    // Runners are asked in the order they registered.
    void addRunner(JobRunner& runner);

    // Queues a job at the end; runNext starts it in its turn.
    void append(QueuedImport job);
    // Starts the first queued job when its turn has come. A job its runner drops lets the next one
    // be tried, so the queue never stalls.
    void runNext();
    const std::deque<QueuedImport>& pending() const { return m_pending; }
    bool hasRunningJob() const { return m_running != nullptr; }

    // The runner's side: the job it took is running with this handle, and it has ended (its state
    // reset); the runner starts the next one when it is done with the end.
    void jobStarted(std::shared_ptr<JobTask> task);
    void jobFinished();

    // The stop button: cancels the running job and discards the queued ones.
    void stop();
    // The catalogue closes or is replaced: the running job is abandoned, the queue emptied.
    void abandon();

Q_SIGNALS:
    // Every job's end, after its state is reset and before the next job starts.
    void jobEnded();

private:
    void clearPending();

    SessionState& m_state;
    const std::function<bool()> m_isRegenerating;
    std::vector<JobRunner*> m_runners;
    std::deque<QueuedImport> m_pending;
    std::shared_ptr<JobTask> m_running;
};

} // namespace Trovella
