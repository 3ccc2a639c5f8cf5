/*
 * Moves queued jobs one by one to the runners. A runner calls jobStarted from within takeJob,
 * which fills m_running and ends the loop in runNext. jobFinished empties it but starts nothing,
 * so runNext must be called again.
 */
#include "JobQueue.h"

#include "SessionState.h"

namespace Trovella {

JobQueue::JobQueue(SessionState& state, std::function<bool()> isRegenerating, QObject* parent)
    : QObject(parent)
    , m_state(state)
    , m_isRegenerating(std::move(isRegenerating))
{
    // Jobs queued while locked wait; unlocking starts them.
    connect(&m_state, &SessionState::isLockedChanged, this, [this] {
        if (!m_state.isLocked())
            runNext();
    });
}

JobQueue::~JobQueue()
{
    if (m_running)
        m_running->abandon();
}

void JobQueue::addRunner(JobRunner& runner)
{
    m_runners.push_back(&runner);
}

void JobQueue::append(QueuedImport job)
{
    m_pending.push_back(std::move(job));
}

void JobQueue::runNext()
{
    while (!m_running && !m_state.isLocked() && !m_isRegenerating() && !m_pending.empty()) {
        // Taken off the queue before the runners are asked, so a job that none of them takes is
        // gone too.
        QueuedImport job = std::move(m_pending.front());
        m_pending.pop_front();
        for (JobRunner* runner : m_runners) {
            if (runner->takeJob(job))
                break;
        }
    }
}

void JobQueue::jobStarted(std::shared_ptr<JobTask> task)
{
    m_running = std::move(task);
}

void JobQueue::jobFinished()
{
    m_running.reset();
    Q_EMIT jobEnded();
}

void JobQueue::stop()
{
    // m_running stays set until jobFinished, so no other job starts while the cancelled one winds
    // down.
    if (m_running)
        m_running->cancel();
    clearPending();
}

void JobQueue::abandon()
{
    if (auto task = std::exchange(m_running, nullptr))
        task->abandon();
    clearPending();
}

void JobQueue::clearPending()
{
    if (m_pending.empty())
        return;
    m_pending.clear();
}

} // namespace Trovella
