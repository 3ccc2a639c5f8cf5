#include "TemporaryFolder.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The folders the scanner and import tests fill hold names that are not UTF-8 and folders without
// write permission; they go with the test all the same.
TEST(TemporaryFolderRemoval, EverythingInsideGoesNamesThatAreNotUtf8AndClosedFoldersIncluded)
{
    QString path;
    {
        const TemporaryFolder folder;
        path = folder.path();
        const QByteArray root = QFile::encodeName(folder.makeFolder(QStringLiteral("F\u00F6to/sub")));
        for (const QByteArray& name : { QByteArray("/caf\xE9.jpg"), QByteArray("/\xFF.png"), QByteArray("/ok.jpg") }) {
            const int descriptor = ::open((root + name).constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
            ASSERT_GE(descriptor, 0);
            ::close(descriptor);
        }
        const QByteArray strange = QFile::encodeName(folder.path()) + "/\xE9t\xE9";
        ASSERT_EQ(::mkdir(strange.constData(), 0700), 0);
        ASSERT_EQ(::symlink(root.constData(), (strange + "/link").constData()), 0);
        ASSERT_EQ(::chmod(strange.constData(), 0500), 0);
        ASSERT_EQ(::chmod(root.constData(), 0500), 0);
    }
    EXPECT_FALSE(QFileInfo::exists(path));
}

} // namespace
