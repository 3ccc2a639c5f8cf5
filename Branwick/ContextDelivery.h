#pragma once

// Hands one value from a worker thread to a callback on a QObject's thread, safe while that object
// is being destroyed: the worker never touches the object. It posts to a relay of its own that lives
// on the object's thread, and only there, where the object is deleted, is the object looked at. The
// callback, and whatever it captured, is destroyed on that thread too, called or not, so a worker
// never ends up releasing the last reference to its own owner.
//
// Thread affinity: made on a thread where context is alive (normally context's own); deliver() and
// destruction on any thread, one at a time. Move-only; owned by the work it reports for. A delivery
// destroyed without deliver() drops the callback uncalled. Nothing runs once context's thread has
// stopped processing events (the callback is then leaked rather than destroyed on the wrong thread).

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <functional>
#include <optional>
#include <utility>

namespace Branwick {

namespace Detail {

// Lives on the context's thread from construction to deletion.
template <class Value> class DeliveryRelay final : public QObject {
public:
    DeliveryRelay(QObject* context, std::function<void(Value)> callback)
        : m_context(context)
        , m_callback(std::move(callback))
    {
    }

    // On the relay's thread.
    void run()
    {
        auto callback = std::exchange(m_callback, nullptr);
        if (m_context && m_value)
            callback(std::move(*m_value));
        m_value.reset();
        deleteLater();
    }

    // Written by the delivering thread before the queued call is posted, read by run() after it.
    std::optional<Value> m_value;

private:
    QPointer<QObject> m_context;
    std::function<void(Value)> m_callback;
};

} // namespace Detail

template <class Value> class ContextDelivery {
public:
    ContextDelivery() = default;

    // Requires: context, when not null, is alive for the duration of this call. A null context
    // gets nothing: the callback is dropped here.
    template <class Callback> ContextDelivery(QObject* context, Callback&& callback)
    {
        if (!context)
            return;
        m_relay
            = new Detail::DeliveryRelay<Value>(context, std::function<void(Value)>(std::forward<Callback>(callback)));
        if (QThread* thread = context->thread(); thread != m_relay->thread())
            m_relay->moveToThread(thread);
    }

    ~ContextDelivery()
    {
        if (m_relay)
            m_relay->deleteLater();
    }

    ContextDelivery(ContextDelivery&& other) noexcept
        : m_relay(std::exchange(other.m_relay, nullptr))
    {
    }
    ContextDelivery& operator=(ContextDelivery&& other) noexcept
    {
        if (this != &other) {
            if (m_relay)
                m_relay->deleteLater();
            m_relay = std::exchange(other.m_relay, nullptr);
        }
        return *this;
    }
    ContextDelivery(const ContextDelivery&) = delete;
    ContextDelivery& operator=(const ContextDelivery&) = delete;

    // Queues callback(value) on context's thread; it is called there only if context still exists.
    // Only the first call delivers.
    void deliver(Value value)
    {
        auto* relay = std::exchange(m_relay, nullptr);
        if (!relay)
            return;
        relay->m_value.emplace(std::move(value));
        QMetaObject::invokeMethod(
            relay, [relay] { relay->run(); }, Qt::QueuedConnection);
    }

private:
    Detail::DeliveryRelay<Value>* m_relay = nullptr;
};

} // namespace Branwick
