/*
 * Exercises bookmarks of files and folders against a real temporary folder: creating one from a
 * path, resolving it after the item was left alone, replaced, removed or renamed, and counting
 * accesses per path. A bookmark is a blob of bytes that resolve turns back into a path and a stale
 * flag, or into nothing. Most tests take the bookmark first, then change the disk, then resolve,
 * and that order is what gives them meaning. The blob tests alter the bytes instead of the disk.
 */
#include "app/session/FileBookmarkService.h"

#include "TemporaryFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

using namespace Trovella;

namespace {

// Gives each test a fresh temporary folder and service, so neither files nor access counts carry
// over from one test to the next.
class FileBookmarkServiceTest : public testing::Test {
protected:
    // Writes a small file and returns its path. The QFile closes on return, so the contents are on
    // disk before the caller goes on. EXPECT is used because googletest's ASSERT macros can't be
    // used in a function that returns a value.
    QString makeFile(const QString& relative, const QByteArray& contents = "x")
    {
        const QString path = folder.file(relative);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
        return path;
    }

    // For paths that must be bookmarkable: a failure is reported with the path, and the caller
    // goes on with an empty blob.
    QByteArray bookmarkOf(const QString& path)
    {
        const std::optional<QByteArray> bookmark = service.createBookmark(path);
        EXPECT_TRUE(bookmark.has_value()) << path.toStdString();
        return bookmark.value_or(QByteArray());
    }

    TemporaryFolder folder;
    FileBookmarkService service;
};

} // namespace

TEST_F(FileBookmarkServiceTest, ResolvesAnUntouchedItemToItsCanonicalPath)
{
    const QString catalogue = folder.makeFolder(QStringLiteral("Photos.trovella"));
    const QString file = makeFile(QStringLiteral("notes.txt"));
    // The link points at the temporary folder itself, so alias/Photos.trovella is a second route
    // to the same catalogue.
    ASSERT_TRUE(QFile::link(folder.path(), folder.file(QStringLiteral("alias"))));
    // The temporary folder may itself be reached through a link, so expected paths are built on
    // its canonical form.
    const QString canonicalRoot = QFileInfo(folder.path()).canonicalFilePath();

    const struct {
        QString given;
        QString resolved;
    } cases[] = {
        { catalogue, canonicalRoot + QStringLiteral("/Photos.trovella") },
        { catalogue + QLatin1Char('/'), canonicalRoot + QStringLiteral("/Photos.trovella") },
        { folder.file(QStringLiteral("alias/Photos.trovella")), canonicalRoot + QStringLiteral("/Photos.trovella") },
        { file, canonicalRoot + QStringLiteral("/notes.txt") },
    };
    for (const auto& c : cases) {
        const std::optional<BookmarkService::Resolved> resolved = service.resolve(bookmarkOf(c.given));
        ASSERT_TRUE(resolved.has_value()) << c.given.toStdString();
        EXPECT_EQ(resolved->path, c.resolved);
        EXPECT_FALSE(resolved->isStale) << c.given.toStdString();
    }
}

TEST_F(FileBookmarkServiceTest, NothingToBookmarkGivesNone)
{
    // An item that doesn't exist, a relative path and an empty one all give no bookmark, rather
    // than one that could never resolve.
    EXPECT_EQ(service.createBookmark(folder.file(QStringLiteral("absent"))), std::nullopt);
    EXPECT_EQ(service.createBookmark(QStringLiteral("relative/path")), std::nullopt);
    EXPECT_EQ(service.createBookmark(QString()), std::nullopt);
}

TEST_F(FileBookmarkServiceTest, AnotherItemAtThePathIsStale)
{
    const QString file = makeFile(QStringLiteral("a.jpg"), "old");
    const QString catalogue = folder.makeFolder(QStringLiteral("A.trovella"));
    // Both bookmarks must be taken before the swap below, as they have to describe the old items.
    const QByteArray fileBookmark = bookmarkOf(file);
    const QByteArray folderBookmark = bookmarkOf(catalogue);

    // Renamed over the old one, so the new item cannot reuse the old inode.
    const QString replacement = makeFile(QStringLiteral("a.jpg.new"), "new");
    // The C function replaces an existing target, which QFile::rename refuses to do.
    ASSERT_EQ(::rename(QFile::encodeName(replacement).constData(), QFile::encodeName(file).constData()), 0);
    // The old folder is moved aside, not deleted, so it keeps its inode and the new folder of the
    // same name must get a different one.
    ASSERT_TRUE(QDir().rename(catalogue, folder.file(QStringLiteral("elsewhere"))));
    folder.makeFolder(QStringLiteral("A.trovella"));

    for (const QByteArray& bookmark : { fileBookmark, folderBookmark }) {
        const std::optional<BookmarkService::Resolved> resolved = service.resolve(bookmark);
        ASSERT_TRUE(resolved.has_value());
        EXPECT_TRUE(resolved->isStale);
    }
    // The stale result still names the original path, where the new file now lies.
    EXPECT_EQ(service.resolve(fileBookmark)->path, QFileInfo(file).canonicalFilePath());
}

TEST_F(FileBookmarkServiceTest, GoneItemGivesNone)
{
    const QString file = makeFile(QStringLiteral("gone.mov"));
    const QString catalogue = folder.makeFolder(QStringLiteral("Gone.trovella"));
    const QByteArray fileBookmark = bookmarkOf(file);
    const QByteArray folderBookmark = bookmarkOf(catalogue);
    // Both items are deleted outright, with nothing put in their place, so the result is none
    // instead of a stale path.
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(QDir(catalogue).removeRecursively());

    EXPECT_EQ(service.resolve(fileBookmark), std::nullopt);
    EXPECT_EQ(service.resolve(folderBookmark), std::nullopt);
}

TEST_F(FileBookmarkServiceTest, FolderRenamedInPlaceIsFollowed)
{
    const QString catalogue = folder.makeFolder(QStringLiteral("Trip.trovella"));
    // Following a rename is expected only where the file system reports birth times; elsewhere the
    // test is skipped, not failed.
    if (!QFileInfo(catalogue).birthTime().isValid())
        GTEST_SKIP() << "the file system keeps no birth times";
    const QByteArray bookmark = bookmarkOf(catalogue);
    // A second folder beside the renamed one, so the search has a wrong candidate to pass over.
    folder.makeFolder(QStringLiteral("Unrelated"));
    const QString renamed = folder.file(QStringLiteral("Trip 2024.trovella"));
    ASSERT_TRUE(QDir().rename(catalogue, renamed));

    const std::optional<BookmarkService::Resolved> resolved = service.resolve(bookmark);
    ASSERT_TRUE(resolved.has_value());
    EXPECT_EQ(resolved->path, QFileInfo(renamed).canonicalFilePath());
    // Found again, but not at the path the bookmark holds, so the caller is told that the bookmark
    // is out of date.
    EXPECT_TRUE(resolved->isStale);

    // Moved under another parent: out of reach of the bounded search.
    const QString nested = folder.makeFolder(QStringLiteral("Unrelated")) + QStringLiteral("/Trip.trovella");
    ASSERT_TRUE(QDir().rename(renamed, nested));
    EXPECT_EQ(service.resolve(bookmark), std::nullopt);
}

TEST_F(FileBookmarkServiceTest, BlobsThatAreNotOursGiveNone)
{
    const QByteArray valid = bookmarkOf(folder.makeFolder(QStringLiteral("C.trovella")));
    // Proves that the untouched blob resolves, so each refusal below comes from the change made to
    // it.
    ASSERT_TRUE(service.resolve(valid).has_value());

    const struct {
        const char* what;
        // Takes the blob by value, because replace edits in place and each case must start from
        // the intact bytes.
        std::function<QByteArray(QByteArray)> blob;
    } cases[] = {
        { "empty", [](QByteArray) { return QByteArray(); } },
        { "not JSON", [](QByteArray) { return QByteArray("\x01\x02garbage"); } },
        { "truncated", [](QByteArray b) { return b.left(b.size() / 2); } },
        { "an array", [](QByteArray) { return QByteArray("[1,2]"); } },
        { "newer version", [](QByteArray b) { return b.replace("\"trovellaBookmark\":1", "\"trovellaBookmark\":2"); } },
        { "no inode", [](QByteArray b) { return b.replace("\"inode\"", "\"inodes\""); } },
        { "relative path", [](QByteArray b) { return b.replace("\"path\":\"/", "\"path\":\""); } },
    };
    for (const auto& c : cases) {
        const QByteArray blob = c.blob(valid);
        // A replace that finds no match returns the blob unchanged. If the stored format ever
        // changed its spacing or key names, this check would show that the case no longer tests
        // anything.
        EXPECT_NE(blob, valid) << c.what << ": the case changes nothing";
        EXPECT_EQ(service.resolve(blob), std::nullopt) << c.what;
    }
}

TEST_F(FileBookmarkServiceTest, AccessIsCountedPerPath)
{
    const QString catalogue = folder.makeFolder(QStringLiteral("D.trovella"));
    const QString absent = folder.file(QStringLiteral("absent.trovella"));

    // A failed start must not count, or the caller would owe a stop for access it never got.
    EXPECT_FALSE(service.startAccess(absent));
    EXPECT_EQ(service.accessCount(absent), 0);

    EXPECT_TRUE(service.startAccess(catalogue));
    // With and without the trailing slash is the same folder, so both starts add to one count: 2,
    // then 1 and 0 after the two stops.
    EXPECT_TRUE(service.startAccess(catalogue + QLatin1Char('/')));
    EXPECT_EQ(service.accessCount(catalogue), 2);
    service.stopAccess(catalogue);
    EXPECT_EQ(service.accessCount(catalogue + QLatin1Char('/')), 1);
    service.stopAccess(catalogue);
    EXPECT_EQ(service.accessCount(catalogue), 0);

    service.stopAccess(catalogue); // unbalanced: ignored, never negative
    EXPECT_EQ(service.accessCount(catalogue), 0);
    // Had the extra stop taken the count to -1, this start would give 0 instead of 1.
    EXPECT_TRUE(service.startAccess(catalogue));
    EXPECT_EQ(service.accessCount(catalogue), 1);
}
