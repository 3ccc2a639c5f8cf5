/*
 * Checks that directorySize adds up the bytes of regular files at every depth and gives 0 for a
 * path that does not exist.
 */
#include "TemporaryFolder.h"

#include "app/session/CatalogueSize.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace Trovella;

namespace {

void write(const QString& path, int bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(bytes, 'x'));
}

} // namespace

TEST(CatalogueSize, CountsRegularFilesHiddenOnesIncludedButNotLinksOrFolders)
{
    TemporaryFolder folder;
    const QString package = folder.makeFolder(QStringLiteral("A.trovella"));
    write(package + QStringLiteral("/catalog.sqlite"), 1000);
    write(package + QStringLiteral("/.hidden"), 20);
    write(package + QStringLiteral("/sub/deeper/x"), 3);
    write(folder.file(QStringLiteral("outside")), 5000);
    ASSERT_TRUE(QFile::link(folder.file(QStringLiteral("outside")), package + QStringLiteral("/link")));
    // This link leads back to the folder that holds the package, so following it would come round
    // to the package again.
    ASSERT_TRUE(QFile::link(folder.path(), package + QStringLiteral("/folderLink")));
    // 1000 + 20 + 3 = 1023; the 5000 bytes behind the link stay out.
    EXPECT_EQ(directorySize(package), 1023);
    EXPECT_EQ(directorySize(folder.file(QStringLiteral("missing"))), 0);
}
