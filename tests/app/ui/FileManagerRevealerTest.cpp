// Show in File Manager over a private session bus: one ShowItems call with every file while a file
// manager answers, the containing folders opened once each while none does.

#include "UiTestSupport.h"

#include "app/ui/FileManagerRevealer.h"

#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

using namespace Trovella;

namespace {

// Answers ShowItems as a file manager would, recording each call's arguments.
class FakeFileManager : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    // A virtual object receives raw messages, so the reply has to be sent by hand or the caller
    // would wait for its timeout. Returning false leaves a message unhandled, and Qt answers it
    // with an error.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.interface() != QLatin1String(FileManagerRevealer::interface)
            || message.member() != QStringLiteral("ShowItems"))
            return false;
        calls.push_back(message.arguments());
        connection.send(message.createReply());
        return true;
    }
    std::vector<QList<QVariant>> calls;
};

class FileManagerRevealerTest : public testing::Test {
protected:
    void SetUp() override
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        // The skip returns from SetUp and the test body does not run, but TearDown still does, so
        // it has to cope with null pointers and a bus that never started.
        if (daemon.isEmpty())
            GTEST_SKIP() << "dbus-daemon is not installed";
        // A bus of its own with no activatable services, so no real file manager can answer.
        const QString config = folder.file(QStringLiteral("bus.conf"));
        QFile file(config);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(
            QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                           "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">"
                           "<busconfig><type>session</type><listen>unix:dir=%1</listen>"
                           "<policy context=\"default\"><allow send_destination=\"*\"/><allow eavesdrop=\"true\"/>"
                           "<allow own=\"*\"/>"
                           "</policy></busconfig>")
                .arg(folder.path())
                .toUtf8());
        // Closing writes out the buffered text, so the daemon started next reads a complete file.
        file.close();
        // Without forking, the daemon stays the process that QProcess holds, and the kill in
        // TearDown reaches it. Its address goes to standard output, where the test reads it.
        bus.start(daemon,
            { QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                QStringLiteral("--print-address=1") });
        ASSERT_TRUE(bus.waitForStarted());
        // A started process is not yet a listening one. The printed address is the sign that the
        // bus can be connected to.
        ASSERT_TRUE(UiTest::waitUntil([&] { return bus.canReadLine(); }));
        const QString address = QString::fromUtf8(bus.readLine()).trimmed();
        // The caller and the file manager get separate named connections, so that calls really
        // cross the bus. TearDown closes them by the same names.
        client = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, QStringLiteral("client")));
        service = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, QStringLiteral("service")));
        ASSERT_TRUE(client->isConnected());
        ASSERT_TRUE(service->isConnected());
        // Folders are recorded in opened instead of being handed to the desktop, so no test brings
        // up a window.
        revealer = std::make_unique<FileManagerRevealer>(*client, [this](const QUrl& url) { opened.append(url); });
    }

    void TearDown() override
    {
        // The objects that use the connections go first, then the connections are closed by name,
        // and the daemon is ended last, when no one is connected to it.
        revealer.reset();
        client.reset();
        service.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("client"));
        QDBusConnection::disconnectFromBus(QStringLiteral("service"));
        if (bus.state() != QProcess::NotRunning) {
            bus.kill();
            bus.waitForFinished();
        }
    }

    void answerAsFileManager()
    {
        // The object is registered before the name: once the name is owned a call can arrive, and
        // something must be there to answer it.
        ASSERT_TRUE(service->registerVirtualObject(QLatin1String(FileManagerRevealer::path), &fileManager));
        ASSERT_TRUE(service->registerService(QLatin1String(FileManagerRevealer::service)));
    }

    // Two files share a folder with another folder's file between them, which shows up both a
    // repeated folder and a changed order. The space in the first name tests the URL encoding.
    const QList<QUrl> files { QUrl::fromLocalFile(QStringLiteral("/media/Trips/a b.jpg")),
        QUrl::fromLocalFile(QStringLiteral("/media/Home/c.jpg")),
        QUrl::fromLocalFile(QStringLiteral("/media/Trips/d.jpg")) };

    TemporaryFolder folder;
    QProcess bus;
    std::unique_ptr<QDBusConnection> client;
    std::unique_ptr<QDBusConnection> service;
    FakeFileManager fileManager;
    QList<QUrl> opened;
    std::unique_ptr<FileManagerRevealer> revealer;
};

TEST_F(FileManagerRevealerTest, OneCallShowsEveryFileSelected)
{
    answerAsFileManager();
    revealer->reveal(files);
    ASSERT_TRUE(UiTest::waitUntil([&] { return !fileManager.calls.empty(); }));
    // Gives a second call the chance to arrive, so that the count of one below means something.
    QCoreApplication::processEvents();
    ASSERT_EQ(fileManager.calls.size(), 1u);
    const QList<QVariant>& arguments = fileManager.calls.front();
    ASSERT_EQ(arguments.size(), 2);
    EXPECT_EQ(arguments[0].toStringList(),
        QStringList({ "file:///media/Trips/a%20b.jpg", "file:///media/Home/c.jpg", "file:///media/Trips/d.jpg" }));
    EXPECT_EQ(arguments[1].toString(), QString());
    EXPECT_TRUE(opened.isEmpty()) << "an answered call opens no folder";
}

TEST_F(FileManagerRevealerTest, WithoutAFileManagerEachFolderOpensOnce)
{
    // Nobody owns the service name on this bus, so the call fails with an error that arrives
    // later, and the wait is for the folders opened in answer to it.
    revealer->reveal(files);
    ASSERT_TRUE(UiTest::waitUntil([&] { return !opened.isEmpty(); }));
    // Folders come in the order their first file appears: Trips from a b.jpg, Home from c.jpg, and
    // d.jpg adds nothing because Trips is already there.
    EXPECT_EQ(opened,
        QList<QUrl>({ QUrl::fromLocalFile(QStringLiteral("/media/Trips")),
            QUrl::fromLocalFile(QStringLiteral("/media/Home")) }));
}

TEST_F(FileManagerRevealerTest, WithoutABusTheFoldersOpenAtOnce)
{
    QList<QUrl> folders;
    // A connection made from an unknown name is not connected. No reply can come, so the folders
    // have to be opened before reveal() returns, and the count is checked without waiting.
    FileManagerRevealer offBus(
        QDBusConnection(QStringLiteral("no such connection")), [&](const QUrl& url) { folders.append(url); });
    offBus.reveal(files);
    EXPECT_EQ(folders.size(), 2);
    offBus.reveal({});
    EXPECT_EQ(folders.size(), 2) << "nothing to show opens nothing";
}

} // namespace
