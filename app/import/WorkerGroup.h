#pragma once

// A fixed set of threads that run the jobs one coordinating thread starts and hand their results
// back in order of completion. The coordinator keeps the number of jobs in flight bounded (it
// starts one per result it takes), so memory stays flat however many files an import has.
//
// Thread affinity: start(), next() and running() are for the one coordinating thread. Owned by
// that thread's running call; destroying the group drops jobs not yet begun, waits for the ones
// running and discards every result not taken.

#include "Branwick/ProcessSettings.h"

#include <QByteArray>

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <pthread.h>

namespace Trovella {

template <class Result> class WorkerGroup {
public:
    WorkerGroup(int threadCount, const char* threadName)
    {
        m_threads.reserve(threadCount);
        for (int i = 0; i < threadCount; ++i) {
            m_threads.emplace_back([this] {
                Branwick::lowerThreadPriority();
                work();
            });
            // Named, so profiles and debuggers show whose threads these are (15 characters at most).
            pthread_setname_np(m_threads.back().native_handle(), QByteArray(threadName).left(15).constData());
        }
    }

    ~WorkerGroup()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
            m_jobs.clear();
        }
        m_jobReady.notify_all();
        for (std::thread& thread : m_threads)
            thread.join();
    }

    WorkerGroup(const WorkerGroup&) = delete;
    WorkerGroup& operator=(const WorkerGroup&) = delete;

    void start(std::function<Result()> job)
    {
        {
            std::lock_guard lock(m_mutex);
            m_jobs.push_back(std::move(job));
            ++m_running;
        }
        m_jobReady.notify_one();
    }

    // Jobs started whose results have not been taken yet.
    int running() const { return m_running; }

    // Waits for the next finished job and returns its result, or rethrows what it threw.
    // Requires: running() > 0.
    Result next()
    {
        std::unique_lock lock(m_mutex);
        m_resultReady.wait(lock, [this] { return !m_results.empty(); });
        Outcome outcome = std::move(m_results.front());
        m_results.pop_front();
        --m_running;
        lock.unlock();
        if (outcome.error)
            std::rethrow_exception(outcome.error);
        return std::move(*outcome.result);
    }

private:
    struct Outcome {
        std::optional<Result> result;
        std::exception_ptr error;
    };

    void work()
    {
        for (;;) {
            std::function<Result()> job;
            {
                std::unique_lock lock(m_mutex);
                m_jobReady.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
                if (m_stopping)
                    return;
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            Outcome outcome;
            try {
                outcome.result.emplace(job());
            } catch (...) {
                outcome.error = std::current_exception();
            }
            {
                std::lock_guard lock(m_mutex);
                if (m_stopping)
                    return;
                m_results.push_back(std::move(outcome));
            }
            m_resultReady.notify_one();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_jobReady;
    std::condition_variable m_resultReady;
    std::deque<std::function<Result()>> m_jobs;
    std::deque<Outcome> m_results;
    bool m_stopping = false;
    int m_running = 0; // touched by the coordinator only
    std::vector<std::thread> m_threads;
};

} // namespace Trovella
