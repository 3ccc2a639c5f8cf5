// The application killed with SIGKILL while an untitled window holds work, then launched again:
// each run is a process of its own (launch_host, the application with scripted dialogs) over one
// throwaway home, killed once it reports the moment each test aims at.

#include "MediaFixtures.h"
#include "TemporaryFolder.h"

#include "app/session/ScratchCatalogues.h"

#include "Branwick/SQLiteDatabase.h"
#include "Branwick/Statement.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

constexpr int patienceMilliseconds = 90000;

// One run of the application, read line by line as it reports.
class Host {
public:
    Host(const QProcessEnvironment& environment, const QStringList& arguments)
    {
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(LAUNCH_HOST_PATH), arguments);
    }

    ~Host() { kill(); }

    // Waits for a line the test is after; the lines read meanwhile are kept. The line, or none when
    // the process ended or took too long.
    std::optional<QString> waitForLine(const std::function<bool(const QString&)>& wanted)
    {
        QElapsedTimer elapsed;
        elapsed.start();
        for (;;) {
            while (m_process.canReadLine()) {
                const QString line = QString::fromLocal8Bit(m_process.readLine()).trimmed();
                m_lines.append(line);
                if (wanted(line))
                    return line;
            }
            const qint64 left = patienceMilliseconds - elapsed.elapsed();
            if (left <= 0 || m_process.state() == QProcess::NotRunning)
                return std::nullopt;
            m_process.waitForReadyRead(int(std::min<qint64>(left, 1000)));
        }
    }

    std::optional<QString> waitForPrefix(const QString& prefix)
    {
        return waitForLine([&](const QString& line) { return line.startsWith(prefix); });
    }

    // Dead at once, as a crash or the system's kill leaves it.
    void kill()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(m_process.processId()), SIGKILL);
        m_process.waitForFinished(patienceMilliseconds);
    }

    bool diedOfKill() const { return m_process.exitStatus() == QProcess::CrashExit; }
    const QStringList& lines() const { return m_lines; }

private:
    QProcess m_process;
    QStringList m_lines;
};

class LaunchAfterKillTest : public testing::Test {
protected:
    LaunchAfterKillTest()
    {
        const QString runtime = home.makeFolder(QStringLiteral("runtime"));
        ::chmod(QFile::encodeName(runtime).constData(), 0700);
        environment.insert(QStringLiteral("HOME"), home.makeFolder(QStringLiteral("home")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.makeFolder(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.makeFolder(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.makeFolder(QStringLiteral("cache")));
        // The instance channel lives here: no other run on this machine answers it.
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }

    // Camera photos enough that an import is still running when its first items are stored.
    QString photos(int count)
    {
        const QString folder = home.makeFolder(QStringLiteral("Pictures/Trip"));
        MediaFixtures::JpegLayout layout;
        const QByteArray jpeg = MediaFixtures::jpegWithLayout(1024, 768, layout);
        for (int i = 0; i < count; ++i) {
            const QString path = QStringLiteral("%1/IMG_%2.JPG").arg(folder).arg(1000 + i);
            MediaFixtures::writeFile(path, jpeg);
            MediaFixtures::writeMetadata(path,
                { { "Exif.Image.Make", "Canon" }, { "Exif.Image.Model", "Canon EOS R6" },
                    { "Exif.Photo.DateTimeOriginal",
                        QStringLiteral("2024:07:14 10:%1:00").arg(i % 60, 2, 10, QLatin1Char('0')).toStdString() } });
        }
        return folder;
    }

    static QString pathIn(const QString& line, const QString& prefix)
    {
        return line.mid(prefix.size()).section(QLatin1Char(' '), 0, 0);
    }

    static qint64 storedItems(const QString& package)
    {
        auto database = Branwick::SQLiteDatabase::open(package + QStringLiteral("/catalog.sqlite"),
            Branwick::SQLiteDatabase::Threading::ownerThread, Branwick::SQLiteDatabase::Creation::existingOnly);
        auto count = database->prepare(QStringLiteral("SELECT count(*) FROM items"));
        return count->step() ? count->columnInt64(0).value_or(0) : 0;
    }

    // As if the crash happened a month ago: older than the sweep's week.
    static void makeOld(const QString& package)
    {
        const timespec monthAgo { time(nullptr) - 30 * 86400, 0 };
        const timespec times[2] = { monthAgo, monthAgo };
        for (const QString& name : QDir(package).entryList(QDir::Files | QDir::Hidden))
            utimensat(AT_FDCWD, QFile::encodeName(package + QLatin1Char('/') + name).constData(), times, 0);
        utimensat(AT_FDCWD, QFile::encodeName(package).constData(), times, 0);
    }

    // Launches again and waits for the window that shows package untitled; its line.
    std::optional<QString> relaunchShowing(Host& next, const QString& package)
    {
        return next.waitForLine([&](const QString& line) {
            return line.startsWith(QStringLiteral("shows untitled ") + package + QLatin1Char(' '));
        });
    }

    TemporaryFolder home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
};

TEST_F(LaunchAfterKillTest, AnUntitledImportKilledOpensAgainAndIsNotSwept)
{
    const QString folder = photos(160);
    QString package;
    qint64 stored = 0;
    {
        Host first(environment, { QStringLiteral("import"), folder });
        const auto scratch = first.waitForPrefix(QStringLiteral("scratch "));
        ASSERT_TRUE(scratch) << first.lines().join(u'\n').toStdString();
        package = pathIn(*scratch, QStringLiteral("scratch "));
        ASSERT_TRUE(first.waitForPrefix(QStringLiteral("importing "))) << first.lines().join(u'\n').toStdString();
        first.kill();
        EXPECT_TRUE(first.diedOfKill());
    }
    ASSERT_TRUE(QFileInfo(package).isDir());
    stored = storedItems(package);
    ASSERT_GT(stored, 0);
    makeOld(package);

    Host next(environment, {});
    const auto shown = relaunchShowing(next, package);
    ASSERT_TRUE(shown) << next.lines().join(u'\n').toStdString();
    EXPECT_EQ(shown->section(QLatin1Char(' '), -1).toLongLong(), stored);
    // The sweep at launch, which runs first, left it alone; and the user was told where it is.
    EXPECT_TRUE(QFileInfo(package).isDir());
    EXPECT_EQ(storedItems(package), stored);
    const QStringList told = next.lines().filter(QStringLiteral("asked Unsaved work was found."));
    ASSERT_EQ(told.size(), 1) << next.lines().join(u'\n').toStdString();
    EXPECT_TRUE(told[0].contains(package));
    EXPECT_EQ(next.lines().filter(QStringLiteral("windows ")), QStringList { QStringLiteral("windows 1") });
}

struct SaveKill {
    const char* name;
    const char* moment; // launch_host's word for where the save stops
    const char* told; // the alert of the next launch
};

std::ostream& operator<<(std::ostream& stream, const SaveKill& c)
{
    return stream << c.name;
}

class SaveAsKilledTest : public LaunchAfterKillTest, public testing::WithParamInterface<SaveKill> { };

TEST_P(SaveAsKilledTest, TheUntitledCatalogueOpensAgainOnceAndIsNotSwept)
{
    const SaveKill& c = GetParam();
    const QString folder = photos(12);
    const QString target = home.file(QStringLiteral("home/Trip.trovella"));
    QString package;
    {
        Host first(environment, { QStringLiteral("save-as"), folder, target, QString::fromLatin1(c.moment) });
        const auto scratch = first.waitForPrefix(QStringLiteral("scratch "));
        ASSERT_TRUE(scratch) << first.lines().join(u'\n').toStdString();
        package = pathIn(*scratch, QStringLiteral("scratch "));
        ASSERT_TRUE(first.waitForPrefix(QStringLiteral("imported 12")));
        const QString stop = QString::fromLatin1(c.moment) == QLatin1String("noted")
            ? QStringLiteral("save noted")
            : QStringLiteral("choosing a save location");
        ASSERT_TRUE(first.waitForPrefix(stop)) << first.lines().join(u'\n').toStdString();
        first.kill();
    }
    ASSERT_TRUE(QFileInfo(package).isDir());
    ASSERT_EQ(storedItems(package), 12);
    makeOld(package);

    Host next(environment, {});
    const auto shown = relaunchShowing(next, package);
    ASSERT_TRUE(shown) << next.lines().join(u'\n').toStdString();
    EXPECT_TRUE(shown->endsWith(QStringLiteral(" 12")));
    EXPECT_TRUE(QFileInfo(package).isDir());
    EXPECT_FALSE(QFileInfo::exists(target));
    const QStringList told = next.lines().filter(QStringLiteral("asked "));
    ASSERT_EQ(told.size(), 1) << next.lines().join(u'\n').toStdString();
    EXPECT_TRUE(told[0].startsWith(QStringLiteral("asked ") + QString::fromLatin1(c.told)));
    EXPECT_TRUE(told[0].contains(package));
    // One window for it, not one per way of finding it.
    EXPECT_EQ(next.lines().filter(QStringLiteral("windows ")), QStringList { QStringLiteral("windows 1") });
}

INSTANTIATE_TEST_SUITE_P(Moments, SaveAsKilledTest,
    testing::Values(SaveKill { "WhileChoosingWhere", "panel", "Unsaved work was found." },
        SaveKill { "OnceNotedBeforeTheCopy", "noted", "A save didn't finish." }),
    [](const testing::TestParamInfo<SaveKill>& info) { return std::string(info.param.name); });

} // namespace
