// Offline volumes against missing folders, on a folder tree that plays the mount roots, with a
// mount table written as /proc/self/mountinfo writes it.

#include "Branwick/SourceReachability.h"

#include "QStringPrinting.h"
#include "support/TemporaryFolder.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <ostream>

using namespace Branwick;

namespace {

// Appends "/d0", "/d1" and so on, so the result lies the given number of levels below path:
// deep("/x", 2) is "/x/d0/d1". No folder is created, which gives the walk upwards a known number
// of missing levels to climb.
QString deep(const QString& path, int levels)
{
    QString result = path;
    for (int i = 0; i < levels; ++i)
        result += QStringLiteral("/d%1").arg(i);
    return result;
}

class Reachability : public testing::Test {
protected:
    void SetUp() override
    {
        // canonicalFilePath resolves symbolic links, so the roots and mount points built from base
        // match a source path that has been resolved too. It needs the folder to exist and gives
        // an empty string otherwise.
        base = QFileInfo(folder.path()).canonicalFilePath();
        // What is not made matters as well: media/alice/Stick and media/bob stay absent,
        // mnt/backup stays empty, and mnt/local gets a child although the mount table does not
        // list it.
        for (const char* made : { "media/alice/Archive/Photos", "media/alice/My Disk/Photos", "mnt/backup",
                 "mnt/nas/Shared", "mnt/local/Photos", "home/alice/Pictures" })
            QDir().mkpath(at(made));
        // The archive, "My Disk" and the share are mounted; /mnt/backup is the folder an unmounted
        // share leaves behind.
        const QByteArray mountInfo = "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                                     "40 22 8:17 / "
            + at("media/alice/Archive").toUtf8()
            + " rw,nosuid shared:50 - ext4 /dev/sdb1 rw\n"
              "41 22 8:33 / "
            + at("media/alice/My\\040Disk").toUtf8()
            + " rw,nosuid shared:51 - vfat /dev/sdc1 rw\n"
              "42 22 0:50 / "
            + at("mnt/nas").toUtf8() + " rw - nfs server:/export rw\n";
        // media/bob is left out on purpose of the cases below: a path under it has to be settled
        // by media itself.
        mounts.roots = { at("media"), at("media/alice"), at("mnt") };
        // The table goes through the real parser, so the "My Disk" case also depends on \040
        // turning into a space.
        mounts.points = SourceReachability::mountPoints(mountInfo);
    }

    // Joins as plain text, so a trailing slash or ".." in a case reaches isVolumeOffline
    // unresolved.
    QString at(const char* relative) const { return base + QLatin1Char('/') + QString::fromUtf8(relative); }

    TemporaryFolder folder;
    QString base;
    SourceReachability::Mounts mounts;
};

TEST_F(Reachability, TellsOfflineVolumesFromMissingFolders)
{
    // The nearest existing folder decides a missing path. For media/alice/Stick/DCIM it is
    // media/alice, a mount root, so the volume is offline; for mnt/nas/Gone it is mnt/nas, a
    // listed mount point, so just the folder is gone. mnt/backup shows that existing is not
    // enough: it is empty, directly below a root and not mounted.
    const struct {
        const char* path;
        bool offline;
        const char* why;
    } cases[] = {
        { "media/alice/Archive/Photos", false, "exists" },
        { "media/alice/Archive/Photos/", false, "exists, with a trailing slash" },
        { "media/alice/Archive/Photos/2023", false, "mounted volume, folder deleted" },
        { "media/alice/Archive/2023/Trips", false, "mounted volume, two levels gone" },
        { "media/alice/Stick/DCIM", true, "volume not mounted under /media/$USER" },
        { "media/bob/Stick/DCIM", true, "another user's volume: the walk ends at /media" },
        { "mnt/backup/Photos", true, "the folder left for an unmounted share" },
        { "mnt/nas/Shared/Gone", false, "mounted share, folder deleted" },
        { "mnt/nas/Gone", false, "mounted share, folder at its top deleted" },
        { "media/alice/My Disk/Photos/Gone", false, "mount point with an escaped space" },
        { "home/alice/Pictures/Old", false, "plain missing folder" },
        { "home/bob/Pictures", false, "missing outside the mount roots" },
        { "media/alice/Archive/x/../Photos", false, "judged after resolving .." },
        { "media/alice/Stick/x/../y", true, "judged after resolving .., still offline" },
        { "mnt/backup", true, "a source that was the unmounted share's own folder, left empty" },
        { "media/alice/Archive", false, "a mounted volume's own folder" },
        { "mnt/local", false, "a folder below a mount root that holds something: the system's disk" },
        { "mnt", false, "a mount root itself" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(SourceReachability::isVolumeOffline(at(c.path), mounts), c.offline) << c.path << ": " << c.why;
}

TEST_F(Reachability, RootAndEmptyAndNothingThatExists)
{
    EXPECT_FALSE(SourceReachability::isVolumeOffline(QString(), mounts));
    EXPECT_FALSE(SourceReachability::isVolumeOffline(QStringLiteral("/"), mounts));
    // Even the top folder is missing here, so the nearest existing one is /, which counts as
    // offline although it is not among the roots.
    EXPECT_TRUE(SourceReachability::isVolumeOffline(QStringLiteral("/trovella-no-such-top/Folder"), mounts))
        << "the walk reaches /";
    EXPECT_FALSE(SourceReachability::isVolumeOffline(QStringLiteral("/.."), mounts)) << "/.. is /";
}

TEST_F(Reachability, GivesUpSixtyFourLevelsUp)
{
    // Stick is missing too, so media/alice lies 63 parents above this path, still within reach.
    EXPECT_TRUE(SourceReachability::isVolumeOffline(deep(at("media/alice/Stick"), 62), mounts));
    EXPECT_FALSE(SourceReachability::isVolumeOffline(deep(at("media/alice/Stick"), 64), mounts))
        << "the walk stops at a folder never found to exist";
    // mnt/backup is 64 parents up. Had the walk reached that empty, unmounted folder, the answer
    // would be true, so the limit lies between 63 and 64.
    EXPECT_FALSE(SourceReachability::isVolumeOffline(deep(at("mnt/backup"), 64), mounts));
}

TEST(SourceReachability, MountPointsDecodeTheirEscapes)
{
    // The mount point is the fifth field. \011 is a tab and \134 a backslash in octal, raw UTF-8
    // bytes pass through, and \04x stays as it is because x is no octal digit. Lines with too few
    // fields are skipped, and the rest keep their order.
    const QByteArray mountInfo = "1 0 8:1 / /media/alice/My\\040Disk rw - vfat /dev/sdb1 rw\n"
                                 "2 0 8:2 / /mnt/tab\\011and\\134slash rw - ext4 /dev/sdb2 rw\n"
                                 "3 0 8:3 / /mnt/caf\xC3\xA9 rw - ext4 /dev/sdb3 rw\n"
                                 "4 0 8:4 / /mnt/odd\\04x rw - ext4 /dev/sdb4 rw\n"
                                 "short line\n"
                                 "\n";
    EXPECT_EQ(SourceReachability::mountPoints(mountInfo),
        (std::vector<QString> { QStringLiteral("/media/alice/My Disk"), QStringLiteral("/mnt/tab\tand\\slash"),
            QStringLiteral("/mnt/caf\u00E9"), QStringLiteral("/mnt/odd\\04x") }));
}

TEST(SourceReachability, RootsOfTheUserAndTheMountedSystem)
{
    EXPECT_EQ(SourceReachability::mountRoots(QStringLiteral("alice")),
        (std::vector<QString> { QStringLiteral("/media"), QStringLiteral("/run/media"), QStringLiteral("/mnt"),
            QStringLiteral("/media/alice"), QStringLiteral("/run/media/alice") }));
    // Without a user name the two per-user folders are left out, rather than added with an empty
    // last part.
    EXPECT_EQ(SourceReachability::mountRoots(QString()).size(), 3u);

    // Reads the mount table of the machine running the test, so it needs a Linux system whose
    // table lists /.
    const auto current = SourceReachability::currentMounts();
    EXPECT_NE(std::find(current.points.begin(), current.points.end(), QStringLiteral("/")), current.points.end());
    EXPECT_FALSE(SourceReachability::isVolumeOffline(QDir::tempPath()));
}

} // namespace
