/*
 * Tests how a second launch of the application finds the running instance through a local socket,
 * hands its paths over, or takes the role itself. The tests play the launch on the test thread,
 * while ServingThread plays the running instance on another thread with its own event loop. Calls
 * on that instance are queued to its thread and waited for, and the paths it receives are kept
 * under a mutex for the test to read. The last fixture checks the same handover against the
 * application delegate while it quits.
 */
#include "UiTestSupport.h"

#include "app/ui/InstanceChannel.h"
#include "app/ui/InstanceElection.h"

#include <QFile>
#include <QMutex>
#include <QThread>

#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Trovella;
using namespace UiTest;

namespace {

// The running instance on a thread of its own, so that a launch can block on this one.
class ServingThread {
public:
    ServingThread()
        : m_context(new QObject)
    {
        // The context has no parent, which moveToThread() requires. Work queued to it runs once
        // the thread's event loop starts.
        m_context->moveToThread(&m_thread);
        m_thread.start();
    }
    ~ServingThread()
    {
        // The channel is created on the serving thread, so it is deleted there too, while that
        // event loop still runs. Deleting null is harmless if listen() was never called.
        run([this] { delete m_channel; });
        // Posted before quit(), because the deletion has to happen on the context's own thread;
        // wait() then keeps the members alive until that thread has ended.
        m_context->deleteLater();
        m_thread.quit();
        m_thread.wait();
    }

    InstanceChannel::ListenResult listen(const QString& name)
    {
        InstanceChannel::ListenResult result {};
        run([&] {
            // Created on first use inside run(), so the channel belongs to the serving thread and
            // its signal is handled there. A repeated listen() reuses it and adds no second
            // connection.
            if (!m_channel) {
                m_channel = new InstanceChannel;
                QObject::connect(
                    m_channel, &InstanceChannel::pathsReceived, m_channel, [this](const QStringList& paths) {
                        QMutexLocker lock(&m_mutex);
                        m_received.append(paths);
                    });
            }
            result = m_channel->listen(name);
        });
        return result;
    }
    void stopListening()
    {
        // Needs an earlier listen(), since the channel is null until then.
        run([this] { m_channel->stopListening(); });
    }
    QList<QStringList> received()
    {
        QMutexLocker lock(&m_mutex);
        return m_received;
    }

private:
    void run(const std::function<void()>& work)
    {
        // Blocks until the work has finished, which is why callers may capture locals by
        // reference. Calling it from the serving thread itself would deadlock.
        QMetaObject::invokeMethod(m_context, work, Qt::BlockingQueuedConnection);
    }

    QThread m_thread;
    QObject* m_context;
    InstanceChannel* m_channel = nullptr;
    QMutex m_mutex;
    QList<QStringList> m_received;
};

// A socket file with nobody behind it, as a process that died leaves it.
void leaveStaleSocket(const QString& path)
{
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // A failed assertion returns from this helper only; the calling test carries on.
    ASSERT_GE(descriptor, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(path);
    // Strictly less, so that a zero byte from the initialised address still ends the path: with a
    // 108-byte sun_path, 107 bytes fit and 108 do not.
    ASSERT_LT(std::size_t(encoded.size()), sizeof(address.sun_path));
    std::memcpy(address.sun_path, encoded.constData(), encoded.size());
    // Binding creates the file, and closing the descriptor does not remove it.
    ASSERT_EQ(::bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(descriptor);
    ASSERT_TRUE(QFileInfo::exists(path));
}

class InstanceChannelTest : public testing::Test {
protected:
    TemporaryFolder folder;
    // Initialised from folder, so it must stay declared after it.
    const QString name = folder.file(QStringLiteral("instance.socket"));
    const QStringList paths { QStringLiteral("/data/Family \u00E9t\u00E9.trovella"), QStringLiteral("/b.trovella") };
};

TEST_F(InstanceChannelTest, ALaterLaunchHandsItsPathsToTheRunningOne)
{
    EXPECT_EQ(InstanceChannel::sendToRunningInstance(name, paths, 200), InstanceChannel::Delivery::refused)
        << "nobody listens yet, so this launch must run itself";

    ServingThread running;
    ASSERT_EQ(running.listen(name), InstanceChannel::ListenResult::listening);
    EXPECT_EQ(InstanceChannel::sendToRunningInstance(name, paths), InstanceChannel::Delivery::delivered);
    // A launch with nothing to open still reaches the running instance (it brings a window forward).
    InstanceChannel launch;
    EXPECT_EQ(InstanceChannel::elect(launch, name, {}), InstanceChannel::LaunchRole::handedOver);
    EXPECT_FALSE(launch.isListening());
    // Read without waiting, so both deliveries must have reached the handler before the launches
    // returned. The empty list counts as an entry of its own.
    EXPECT_EQ(running.received(), (QList<QStringList> { paths, {} }));
}

TEST_F(InstanceChannelTest, OnlyOneOfTwoLaunchesServes)
{
    ServingThread first;
    ASSERT_EQ(first.listen(name), InstanceChannel::ListenResult::listening);
    InstanceChannel second;
    EXPECT_EQ(second.listen(name), InstanceChannel::ListenResult::otherInstance);
    // The loser neither listens nor takes the winner's socket away.
    EXPECT_FALSE(second.isListening());
    EXPECT_EQ(InstanceChannel::sendToRunningInstance(name, paths), InstanceChannel::Delivery::delivered);
    EXPECT_EQ(first.received().size(), 1);
}

TEST_F(InstanceChannelTest, ALaunchWaitsForTheWinnerInsteadOfServingToo)
{
    // The winner holds the election but does not listen yet (it is still starting).
    InstanceElection winner(name);
    ASSERT_TRUE(winner.tryAcquire());
    InstanceChannel late;
    // The election is taken and no socket answers, so the launch can neither deliver nor serve.
    EXPECT_EQ(InstanceChannel::elect(late, name, paths, 300), InstanceChannel::LaunchRole::noAnswer);
    EXPECT_FALSE(late.isListening());

    // Once the winner is gone, the next launch takes over.
    winner.release();
    EXPECT_EQ(InstanceChannel::elect(late, name, paths, 300), InstanceChannel::LaunchRole::serving);
    EXPECT_TRUE(late.isListening());
}

TEST_F(InstanceChannelTest, AfterACrashTheNextLaunchRemovesTheStaleSocketAndServes)
{
    leaveStaleSocket(name);
    InstanceChannel next;
    EXPECT_EQ(InstanceChannel::elect(next, name, paths, 2000), InstanceChannel::LaunchRole::serving);
    EXPECT_TRUE(next.isListening());
}

TEST_F(InstanceChannelTest, AnInstanceThatStopsListeningTakesNothingMore)
{
    ServingThread quitting;
    ASSERT_EQ(quitting.listen(name), InstanceChannel::ListenResult::listening);
    quitting.stopListening();
    EXPECT_EQ(InstanceChannel::sendToRunningInstance(name, paths, 300), InstanceChannel::Delivery::refused);
    InstanceChannel late;
    EXPECT_EQ(InstanceChannel::elect(late, name, paths, 2000), InstanceChannel::LaunchRole::serving);
    // The serving thread is still running here, so paths wrongly accepted after the stop would
    // show up.
    EXPECT_TRUE(quitting.received().isEmpty());
}

class QuittingInstanceTest : public DelegateTest { };

TEST_F(QuittingInstanceTest, StopsListeningOnceQuittingIsDecided)
{
    const QString name = folder.file(QStringLiteral("instance.socket"));
    auto* channel = new InstanceChannel;
    ASSERT_EQ(channel->listen(name), InstanceChannel::ListenResult::listening);
    delegate->applicationDidFinishLaunching(channel);
    ASSERT_TRUE(delegate->applicationShouldTerminate());
    // The channel is read after the delegate has agreed to terminate, so it must outlive that
    // call.
    EXPECT_FALSE(channel->isListening());
    // A launch during the teardown is not swallowed: it becomes the instance itself.
    InstanceChannel late;
    EXPECT_EQ(InstanceChannel::elect(late, name, { QStringLiteral("/a.trovella") }, 2000),
        InstanceChannel::LaunchRole::serving);
}

} // namespace
