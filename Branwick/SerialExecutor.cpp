#include "SerialExecutor.h"

namespace Branwick {

SerialExecutor::SerialExecutor()
{
    std::promise<std::thread::id> started;
    auto id = started.get_future();
    m_thread = std::thread([this, &started] {
        started.set_value(std::this_thread::get_id());
        run();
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
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable())
        m_thread.join();
}

void SerialExecutor::post(std::function<void()> work)
{
    {
        std::lock_guard lock(m_mutex);
        // After the thread ended nothing would run the work; dropping it breaks any promise in it,
        // so a waiter gets an error instead of waiting forever.
        if (m_finished)
            return;
        m_queue.push_back(std::move(work));
    }
    m_wake.notify_one();
}

void SerialExecutor::run()
{
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_queue.empty()) {
                m_finished = true;
                return;
            }
            work = std::move(m_queue.front());
            m_queue.pop_front();
        }
        try {
            work();
        } catch (...) {
            // Posted work reports its own failures; one that escapes must not end the executor.
        }
    }
}

} // namespace Branwick
