#include "ParallelMapWork.h"

#include "BackgroundTask.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

namespace Trovella {

namespace {

// Threads that wait for slices of a pass, made once and kept for the life of the process.
class SliceHelpers {
public:
    static SliceHelpers& instance()
    {
        // Never destroyed: its threads wait on it to the end of the process.
        static SliceHelpers* const helpers = new SliceHelpers;
        return *helpers;
    }

    // The threads are made on the work pool, never on the thread that asks.
    void prepare()
    {
        if (m_preparing.exchange(true))
            return;
        workPool().start([this] {
            const unsigned wanted = std::clamp(std::thread::hardware_concurrency(), 2u, 8u) - 1;
            for (unsigned made = 0; made < wanted; ++made) {
                try {
                    std::thread([this] { serve(); }).detach();
                } catch (const std::system_error&) {
                    return; // fewer helpers: the passes do more of their slices themselves
                }
            }
        });
    }

    void run(std::size_t slices, const std::function<void(std::size_t)>& work)
    {
        prepare();
        auto job = std::make_shared<Job>(work, slices);
        // One pass at a time has the helpers; another meanwhile does its slices alone.
        std::unique_lock pass(m_passLock, std::try_to_lock);
        if (pass.owns_lock()) {
            {
                const std::lock_guard lock(m_lock);
                m_job = job;
                ++m_generation;
            }
            m_wake.notify_all();
        }
        job->claim();
        {
            std::unique_lock lock(job->lock);
            job->finished.wait(lock, [&] { return job->done == slices; });
        }
        if (pass.owns_lock()) {
            const std::lock_guard lock(m_lock);
            m_job.reset();
        }
        if (job->error)
            std::rethrow_exception(job->error);
    }

private:
    struct Job {
        Job(const std::function<void(std::size_t)>& work, std::size_t slices)
            : work(work)
            , slices(slices)
        {
        }
        // Read only while a slice is unclaimed, so while the caller waits.
        const std::function<void(std::size_t)>& work;
        const std::size_t slices;
        std::atomic<std::size_t> next = 0;
        std::mutex lock;
        std::condition_variable finished;
        std::size_t done = 0;
        std::exception_ptr error;

        void claim()
        {
            for (std::size_t slice; (slice = next.fetch_add(1)) < slices;) {
                std::exception_ptr thrown;
                try {
                    work(slice);
                } catch (...) {
                    thrown = std::current_exception();
                }
                const std::lock_guard guard(lock);
                if (thrown && !error)
                    error = thrown;
                if (++done == slices)
                    finished.notify_all();
            }
        }
    };

    void serve()
    {
        std::uint64_t seen = 0;
        for (;;) {
            std::shared_ptr<Job> job;
            {
                std::unique_lock lock(m_lock);
                m_wake.wait(lock, [&] { return m_generation != seen; });
                seen = m_generation;
                job = m_job;
            }
            if (job)
                job->claim();
        }
    }

    std::atomic<bool> m_preparing = false;
    std::mutex m_passLock;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::uint64_t m_generation = 0;
    std::shared_ptr<Job> m_job;
};

} // namespace

void runSlices(std::size_t slices, const std::function<void(std::size_t)>& work)
{
    if (slices <= 1) {
        if (slices == 1)
            work(0);
        return;
    }
    SliceHelpers::instance().run(slices, work);
}

void prepareSliceHelpers()
{
    SliceHelpers::instance().prepare();
}

} // namespace Trovella
