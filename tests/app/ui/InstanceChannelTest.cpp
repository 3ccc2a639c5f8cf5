#include "UiTestSupport.h"

#include "app/ui/InstanceChannel.h"

#include <QSignalSpy>
#include <QUuid>

using namespace Trovella;
using namespace UiTest;

namespace {

TEST(InstanceChannel, ALaterLaunchHandsItsPathsToTheRunningOne)
{
    const QString name = QStringLiteral("trovella-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    EXPECT_FALSE(InstanceChannel::sendToRunningInstance(name, { QStringLiteral("/a.trovella") }, 200))
        << "nobody listens yet, so this launch must run itself";

    InstanceChannel running;
    ASSERT_TRUE(running.listen(name));
    QSignalSpy received(&running, &InstanceChannel::pathsReceived);

    // The sender blocks until written, so the running side reads it once its loop turns.
    const QStringList paths { QStringLiteral("/data/Family \u00E9t\u00E9.trovella"), QStringLiteral("/b.trovella") };
    ASSERT_TRUE(InstanceChannel::sendToRunningInstance(name, paths));
    ASSERT_TRUE(waitUntil([&] { return received.size() == 1; }));
    EXPECT_EQ(received[0][0].toStringList(), paths);

    // A launch with nothing to open still reaches the running instance (it brings a window forward).
    ASSERT_TRUE(InstanceChannel::sendToRunningInstance(name, {}));
    ASSERT_TRUE(waitUntil([&] { return received.size() == 2; }));
    EXPECT_TRUE(received[1][0].toStringList().isEmpty());
}

} // namespace
