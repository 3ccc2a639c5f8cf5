#include "SerialExecutor.h"

#include "ProcessSettings.h"

namespace Branwick {

SerialExecutor::SerialExecutor()
    : m_state(std::make_shared<State>())
{
    std::promise<std::thread::id> started;
    auto id = started.get_future();
    m_thread = std::thread([state = m_state, &started] {
        started.set_value(std::this_thread::get_id());
        lowerThreadPriority();
        run(state);
    });
    m_threadID = id.get();
}

SerialExecutor::~SerialExecutor()
{
    stop();
}

void SerialExecutor::stop()
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->stopping = true;
    }
    m_state->wake.notify_one();
    if (isCurrent()) {
        // Joining would wait for ourselves. The owner is going away, so its queued work must run
        // now, while its state still exists; the loop further down this stack then finds the queue
        // finished and the detached thread ends.
        run(m_state);
        if (m_thread.joinable())
            m_thread.detach();
        return;
    }
    if (m_thread.joinable())
        m_thread.join();
}

void SerialExecutor::post(std::function<void()> work)
{
    {
        std::lock_guard lock(m_state->mutex);
        // After the thread ended nothing would run the work; dropping it breaks any promise in it,
        // so a waiter gets an error instead of waiting forever.
        if (m_state->finished)
            return;
        m_state->queue.push_back(std::move(work));
    }
    m_state->wake.notify_one();
}

void SerialExecutor::run(const std::shared_ptr<State>& state)
{
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock lock(state->mutex);
            state->wake.wait(lock, [&] { return state->stopping || !state->queue.empty(); });
            if (state->queue.empty()) {
                state->finished = true;
                return;
            }
            work = std::move(state->queue.front());
            state->queue.pop_front();
        }
        try {
            work();
        } catch (...) {
            // Posted work reports its own failures; one that escapes must not end the executor.
        }
    }
}

} // namespace Branwick
