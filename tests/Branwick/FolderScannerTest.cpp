/*
 * Builds small folder trees on disk and checks what FolderScanner hands out for them: which files
 * count as media, under which spelling of their paths, and with which facts. The ScanTree fixture
 * lays out the same tree for each of its tests; the others build their own. Whole-folder scans,
 * the stepwise FolderWalk and the single-file scan are covered, and the last tests go one layer
 * down to ContentType, whose conformances decide the media kind. Scan results are sorted before
 * they are compared, because the order of entries in a folder is up to the file system.
 */
#include "Branwick/FolderScanner.h"
#include "Branwick/ContentType.h"
#include "Branwick/PathForm.h"

#include "QStringPrinting.h"
#include "support/TemporaryFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <optional>
#include <ostream>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <tuple>
#include <unistd.h>
#include <vector>

using namespace Branwick;

namespace {

// The lengths are spelled out because the bytes contain zeros, at which a plain C string would
// end. Neither holds picture data; the leading bytes are enough to tell the type.
const QByteArray jpeg("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00\xFF\xD9", 22);
const QByteArray png("\x89PNG\r\n\x1A\n\x00\x00\x00\x0DIHDR\x00\x00\x00\x01\x00\x00\x00\x01\x08\x02\x00\x00\x00", 29);

// Five packets of an MPEG transport stream: sync bytes 188 bytes apart.
const QByteArray transportStream = [] {
    // 940 bytes, with the sync byte 0x47 at 0, 188, 376, 564 and 752.
    QByteArray bytes(188 * 5, '\0');
    for (int packet = 0; packet < 5; ++packet)
        bytes[packet * 188] = 0x47;
    return bytes;
}();

void write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

// The target is stored as given: a relative one such as . is later resolved from the link's own
// folder, not from the working directory.
void link(const QString& target, const QString& path)
{
    ASSERT_EQ(symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()), 0)
        << path.toStdString();
}

std::vector<QString> relativePaths(const std::vector<ScannedFile>& files)
{
    std::vector<QString> paths;
    for (const ScannedFile& file : files)
        paths.push_back(file.relativePath);
    std::sort(paths.begin(), paths.end());
    return paths;
}

// Resolves links in the path, so that the expected urls can be built by plain joining even if the
// temporary folder lies behind a link. The path must exist, as Qt returns an empty text otherwise.
QString canonical(const QString& path)
{
    return QFileInfo(path).canonicalFilePath();
}

// What a typical source holds, next to what must never be found.
class ScanTree : public testing::Test {
protected:
    void SetUp() override
    {
        root = canonical(folder.makeFolder(QStringLiteral("Photos")));
        write(root + "/a.jpg", jpeg);
        write(root + "/b.png", png);
        write(root + "/raw.CR2", "II*\0");
        write(root + "/song.mp3", "ID3");
        write(root + "/notes.txt", "text");
        write(root + "/doc.pdf", "%PDF-1.4\n");
        QDir().mkpath(root + "/empty folder");
        write(root + "/2024/c.jpg", jpeg);
        write(root + "/2024/deeper/clip.mov", "");
        // The extension is matched without regard to case, and both a folder and a file of that
        // name are left out, even though JPEG bytes are inside.
        write(root + "/Old.TROVELLA/catalog.jpg", jpeg);
        write(root + "/Cat.trovella", jpeg);
        write(root + "/.hidden.jpg", jpeg);
        write(root + "/.cache/f.jpg", jpeg);
        write(root + "/Viewer.app/Contents/g.jpg", jpeg);
        write(root + "/nested/h.jpg", jpeg);
        write(root + "/nested/inner/i.jpg", jpeg);
    }

    TemporaryFolder folder;
    QString root;
    const std::vector<QString> allMedia { "2024/c.jpg", "2024/deeper/clip.mov", "a.jpg", "b.png", "nested/h.jpg",
        "nested/inner/i.jpg", "raw.CR2", "song.mp3" };
    const std::vector<QString> outsideNested { "2024/c.jpg", "2024/deeper/clip.mov", "a.jpg", "b.png", "raw.CR2",
        "song.mp3" };
};

TEST_F(ScanTree, FindsMediaWithKindsAndSkipsTheRest)
{
    const auto files = FolderScanner::scan(root, true, { root + "/nested" });
    using Found = std::tuple<QString, MediaKind, bool, QString>;
    std::vector<Found> found;
    for (const ScannedFile& file : files) {
        // The relative path comes first in the tuple and is unique, so it alone settles the sort
        // order. A missing identifier shows up as ? in the failure output.
        found.emplace_back(file.relativePath, file.kind, file.isRAW, file.contentTypeIdentifier.value_or("?"));
        EXPECT_EQ(file.url, root + '/' + file.relativePath);
        EXPECT_EQ(file.name, QFileInfo(file.url).fileName());
    }
    std::sort(found.begin(), found.end());
    const std::vector<Found> expected {
        { "2024/c.jpg", MediaKind::image, false, "public.jpeg" },
        { "2024/deeper/clip.mov", MediaKind::video, false, "com.apple.quicktime-movie" },
        { "a.jpg", MediaKind::image, false, "public.jpeg" },
        { "b.png", MediaKind::image, false, "public.png" },
        { "raw.CR2", MediaKind::image, true, "com.canon.cr2-raw-image" },
        { "song.mp3", MediaKind::audio, false, "public.mp3" },
    };
    EXPECT_EQ(found, expected);
}

TEST_F(ScanTree, RootSpellingsGiveTheSameRelativePaths)
{
    link(root, folder.file("Alias"));
    // Seven spellings of one folder, with extra slashes, dots, a detour and a link. The relative
    // paths must not carry a trace of the one used.
    const QString spellings[] = { root, root + "/", root + "//", root + "/./", root + "/2024/..", folder.file("Alias"),
        folder.file("Alias/") };
    for (const QString& spelling : spellings) {
        SCOPED_TRACE(spelling.toStdString());
        // The nested source is given canonically; the root spelling must not matter for it either.
        const auto files = FolderScanner::scan(spelling, true, { root + "/nested" });
        EXPECT_EQ(relativePaths(files), outsideNested);
        // The url may well go through the link, so it is not compared with root; it must just lead
        // to a file.
        for (const ScannedFile& file : files)
            EXPECT_TRUE(QFileInfo::exists(file.url)) << file.url.toStdString();
    }
}

TEST_F(ScanTree, ExcludedFoldersMatchHoweverTheyAreSpelled)
{
    link(root + "/nested", folder.file("NestedAlias"));
    // The name is written as e followed by the combining accent U+0301, two code points, while
    // precomposedPath has the single U+00E9. Linux file systems commonly compare names by bytes,
    // so the two are different names on disk.
    const QString decomposedName = QStringLiteral("Re\u0301sume\u0301");
    write(root + '/' + decomposedName + "/j.jpg", jpeg);
    const QString precomposedPath = root + QStringLiteral("/R\u00E9sum\u00E9");

    const std::vector<QString> everything = [&] {
        auto paths = allMedia;
        paths.push_back(PathForm::nfc(decomposedName + "/j.jpg"));
        std::sort(paths.begin(), paths.end());
        return paths;
    }();
    const auto without = [&](const QString& prefix) {
        auto paths = everything;
        std::erase_if(paths, [&](const QString& path) { return path.startsWith(prefix); });
        return paths;
    };
    struct Case {
        QSet<QString> excluded;
        std::vector<QString> expected;
    };
    // A folder excluded through a link drops the real folder, and excluding nested/inner keeps
    // nested/h.jpg. In the last two rows outsideNested has no j.jpg either, which shows that the
    // accented folder was recognised in both spellings.
    const Case cases[] = {
        { {}, everything },
        { { folder.file("elsewhere") }, everything },
        { { root + "/nested/" }, without("nested/") },
        { { folder.file("NestedAlias"), root + "/nested/inner" }, without("nested/") },
        { { root + "/nested/inner" }, without("nested/inner/") },
        // Stored paths are NFC while the folder is decomposed on disk, and the reverse.
        { { precomposedPath, root + "/./nested" }, outsideNested },
        { { root + '/' + decomposedName, root + "/nested" }, outsideNested },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringList(c.excluded.begin(), c.excluded.end()).join(", ").toStdString());
        EXPECT_EQ(relativePaths(FolderScanner::scan(root, true, c.excluded)), c.expected);
    }
}

TEST_F(ScanTree, SubfoldersOffKeepsTheRootsOwnFiles)
{
    const std::vector<QString> expected { "a.jpg", "b.png", "raw.CR2", "song.mp3" };
    EXPECT_EQ(relativePaths(FolderScanner::scan(root, false, {})), expected);
    // Nothing below the root is reported here anyway, so excluding a subfolder changes nothing.
    EXPECT_EQ(relativePaths(FolderScanner::scan(root, false, { root + "/nested" })), expected);
}

TEST(FolderScanner, DecomposedNamesComeOutComposedAndStillOpen)
{
    TemporaryFolder folder;
    const QString decomposedRoot = canonical(folder.makeFolder(QStringLiteral("Cafe\u0301")));
    write(decomposedRoot + QStringLiteral("/Se\u0301ance/E\u0301te\u0301.jpg"), jpeg);

    // Given as stored (NFC) although the disk spells it decomposed.
    const QString storedRoot = PathForm::nfc(decomposedRoot);
    // Guards the premise: if both spellings were equal, the rest would show nothing.
    ASSERT_NE(storedRoot, decomposedRoot);
    const auto files = FolderScanner::scan(storedRoot, true, {});
    ASSERT_EQ(files.size(), 1u);
    // relativePath and name come out composed, while url has to keep a spelling that exists on
    // disk.
    EXPECT_EQ(files[0].relativePath, QStringLiteral("S\u00E9ance/\u00C9t\u00E9.jpg"));
    EXPECT_EQ(files[0].name, QStringLiteral("\u00C9t\u00E9.jpg"));
    EXPECT_TRUE(QFileInfo::exists(files[0].url));

    // The other way round, from a stored path: the composed spelling has to find the decomposed
    // file and report the same url.
    const auto single = FolderScanner::scanFile(PathForm::nfc(files[0].url));
    ASSERT_TRUE(single);
    EXPECT_EQ(single->url, files[0].url);
    EXPECT_EQ(single->name, files[0].name);
}

TEST(FolderScanner, LinksLoopsAndUnreadableEntriesDoNotStopTheScan)
{
    TemporaryFolder folder;
    const QString root = canonical(folder.makeFolder(QStringLiteral("root")));
    write(root + "/a.jpg", jpeg);
    write(root + "/sub/b.jpg", jpeg);
    // A link to a file is listed under its own name. Links to folders are not followed: loop and
    // up would otherwise lead round without end, and sublink would list b.jpg twice.
    link(root + "/a.jpg", root + "/alias.jpg");
    link(".", root + "/sub/loop");
    link("..", root + "/sub/up");
    link("self", root + "/self");
    link(root + "/missing.jpg", root + "/gone.jpg"); // a file that vanished: listed, stat fails
    link(root + "/sub", root + "/sublink");
    // Opening a pipe for reading blocks until somebody writes, so a scan that opened one to look
    // at its content would hang. The .mp3 name checks that the extension does not get a pipe
    // listed.
    ASSERT_EQ(mkfifo(QFile::encodeName(root + "/pipe").constData(), 0600), 0);
    ASSERT_EQ(mkfifo(QFile::encodeName(root + "/pipe.mp3").constData(), 0600), 0);
    link(root + "/pipe", root + "/pipelink");
    // The bytes FF and FE cannot occur in UTF-8, so the path is put together as raw bytes and the
    // file made with open instead of QFile.
    const QByteArray notUtf8 = QFile::encodeName(root) + "/\xFF\xFE.jpg";
    const int descriptor = open(notUtf8.constData(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(descriptor, 0);
    close(descriptor);
    write(root + "/locked/c.jpg", jpeg);
    ASSERT_EQ(chmod(QFile::encodeName(root + "/locked").constData(), 0), 0);

    const auto paths = relativePaths(FolderScanner::scan(root, true, {}));

    // The locked folder must be readable again before the temporary folder can be removed, so this
    // runs ahead of the comparison.
    chmod(QFile::encodeName(root + "/locked").constData(), 0700);
    unlink(notUtf8.constData());
    std::vector<QString> expected { "a.jpg", "alias.jpg", "sub/b.jpg" };
    // Permissions do not stop root.
    if (geteuid() == 0)
        expected.insert(expected.begin() + 2, "locked/c.jpg");
    EXPECT_EQ(paths, expected);
}

// Files whose names, or whose folders' names, are not UTF-8 are never handed out (no text could
// open them again) but are told to whoever asks, with their paths as on disk.
TEST(FolderScanner, TellsOfMediaFilesWhoseNamesAreNotUtf8)
{
    TemporaryFolder folder;
    const QString root = folder.path();
    write(root + "/ok.jpg", jpeg);
    const QByteArray disk = QFile::encodeName(root);
    // The byte F6 cannot occur in UTF-8, so the folder is made from raw bytes. Below it even plain
    // names like a.jpg have a path that no text can spell.
    ASSERT_EQ(mkdir((disk + "/F\xF6to").constData(), 0700), 0);
    ASSERT_EQ(mkdir((disk + "/F\xF6to/sub").constData(), 0700), 0);
    for (const char* name :
        { "/caf\xE9.jpg", "/notes\xE9.txt", "/.hidden\xE9.jpg", "/F\xF6to/a.jpg", "/F\xF6to/sub/b.png" }) {
        const int descriptor = open((disk + name).constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        ASSERT_GE(descriptor, 0);
        // The :: is needed, as the helper write of this file would be found first.
        ASSERT_EQ(::write(descriptor, jpeg.constData(), std::size_t(jpeg.size())), jpeg.size());
        close(descriptor);
    }

    for (const bool includeSubfolders : { true, false }) {
        FolderScanner::FolderWalk walk(root, includeSubfolders);
        std::vector<QByteArray> told;
        // Registered before the first next(), since the files are told of while the walk runs. The
        // notes and .hidden names must not turn up here: the usual rules on media and hidden files
        // still hold.
        walk.onUnspellable([&](const QByteArray& diskPath, const ScannedFile& file) {
            EXPECT_EQ(file.kind, MediaKind::image);
            told.push_back(diskPath);
        });
        std::vector<QString> handedOut;
        while (const std::optional<ScannedFile> file = walk.next())
            handedOut.push_back(file->relativePath);
        std::sort(told.begin(), told.end());
        EXPECT_EQ(handedOut, std::vector<QString> { "ok.jpg" });
        if (includeSubfolders)
            EXPECT_EQ(told,
                (std::vector<QByteArray> {
                    disk + "/F\xF6to/a.jpg", disk + "/F\xF6to/sub/b.png", disk + "/caf\xE9.jpg" }));
        else
            EXPECT_EQ(told, std::vector<QByteArray> { disk + "/caf\xE9.jpg" });
    }
    EXPECT_EQ(relativePaths(FolderScanner::scan(root, true, {})), std::vector<QString> { "ok.jpg" });
}

TEST(FolderScanner, RecordsWhatTheFileSystemReports)
{
    TemporaryFolder folder;
    const QString root = canonical(folder.makeFolder(QStringLiteral("root")));
    const QString path = root + "/sub/a.jpg";
    write(path, jpeg + QByteArray(1000, 'x'));
    // The first entry is the access time, the second the modification time. Half a second is exact
    // in a double, so the comparison below can be exact too.
    const timespec times[2] = { { 1577934245, 0 }, { 1577934245, 500000000 } }; // 2020-01-02 03:04:05.5 UTC
    ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    const QByteArray tags("Holiday, Family");
    ASSERT_EQ(
        setxattr(QFile::encodeName(path).constData(), "user.xdg.tags", tags.constData(), size_t(tags.size()), 0), 0);

    const auto files = FolderScanner::scan(root, true, {});
    ASSERT_EQ(files.size(), 1u);
    const ScannedFile& file = files[0];
    EXPECT_EQ(file.url, path);
    EXPECT_EQ(file.relativePath, "sub/a.jpg");
    EXPECT_EQ(file.name, "a.jpg");
    EXPECT_EQ(file.contentTypeIdentifier, "public.jpeg");
    EXPECT_EQ(file.fileSize, jpeg.size() + 1000);
    EXPECT_EQ(file.modifiedAt, Date { 1577934245.5 });
    // Not every file system keeps a creation time; the returned mask tells whether it was filled
    // in, and without it createdAt must be unset instead of a zero date.
    struct statx info;
    ASSERT_EQ(statx(AT_FDCWD, QFile::encodeName(path).constData(), 0, STATX_BTIME, &info), 0);
    if (info.stx_mask & STATX_BTIME)
        EXPECT_EQ(file.createdAt, (Date { double(info.stx_btime.tv_sec) + info.stx_btime.tv_nsec / 1e9 }));
    else
        EXPECT_EQ(file.createdAt, std::nullopt);
    EXPECT_EQ(file.tags, (std::vector<FinderTag> { { "Holiday", 0 }, { "Family", 0 } }));

    // The single-file scan reports the same facts, with no relative path.
    ScannedFile expected = file;
    // The url is still expected in its plain form, so the dots in the path given to scanFile have
    // to be resolved away: sub/../sub/./a.jpg becomes sub/a.jpg.
    expected.relativePath.clear();
    EXPECT_EQ(FolderScanner::scanFile(root + "/sub/../sub/./a.jpg"), expected);
}

TEST(FolderScanner, ScanFileAcceptsOnlyReadableMediaFiles)
{
    TemporaryFolder folder;
    const QString root = canonical(folder.makeFolder(QStringLiteral("root")));
    write(root + "/.secret.jpg", jpeg);
    write(root + "/notes.txt", "text");
    write(root + "/Old.trovella", jpeg);
    link(root + "/missing.jpg", root + "/gone.jpg");
    QDir().mkpath(root + "/folder.jpg");

    // A folder scan leaves hidden files out, but one that is named directly is accepted. There is
    // no source folder to be relative to, so relativePath stays empty.
    const auto hidden = FolderScanner::scanFile(root + "/.secret.jpg");
    ASSERT_TRUE(hidden);
    EXPECT_EQ(hidden->name, ".secret.jpg");
    EXPECT_EQ(hidden->relativePath, "");
    // In turn: no media type, a refused extension, a dangling link, a folder with a picture's
    // name, and nothing at all.
    for (const char* refused : { "notes.txt", "Old.trovella", "gone.jpg", "folder.jpg", "missing.jpg" })
        EXPECT_EQ(FolderScanner::scanFile(root + '/' + refused), std::nullopt) << refused;
}

// Names that differ only in digits share what the name tells, not what the content tells.
TEST(FolderScanner, TypesEachFileThoughNamesLookAlike)
{
    TemporaryFolder folder;
    const QString root = canonical(folder.makeFolder(QStringLiteral("root")));
    // Both files are empty, so only the name can tell: the digits before .vdr make it MPEG, while
    // abc.vdr gets no media type. Treating all .vdr names alike would get one of them wrong.
    write(root + "/001.vdr", "");
    write(root + "/abc.vdr", "");
    write(root + "/IMG_0001.heic", "");
    write(root + "/IMG_0002.heif", "");
    // Three names that differ only in digits, yet the middle one holds a translation file in XML.
    // A type remembered from IMG_0003.ts must not be reused for IMG_0004.ts.
    write(root + "/IMG_0003.ts", transportStream);
    write(root + "/IMG_0004.ts", "<?xml version=\"1.0\"?>\n<!DOCTYPE TS>\n<TS version=\"2.1\">\n</TS>\n");
    write(root + "/IMG_0005.ts", transportStream);
    write(root + "/IMG_0006", jpeg);
    write(root + "/IMG_0007", "plain text");

    std::vector<std::pair<QString, QString>> found;
    for (const ScannedFile& file : FolderScanner::scan(root, true, {}))
        found.emplace_back(file.relativePath, file.contentTypeIdentifier.value_or("?"));
    std::sort(found.begin(), found.end());
    const std::vector<std::pair<QString, QString>> expected {
        { "001.vdr", "public.mpeg" },
        { "IMG_0001.heic", "public.heic" },
        { "IMG_0002.heif", "public.heif" },
        { "IMG_0003.ts", "public.mpeg-2-transport-stream" },
        { "IMG_0005.ts", "public.mpeg-2-transport-stream" },
        { "IMG_0006", "public.jpeg" },
    };
    EXPECT_EQ(found, expected);
}

TEST(FolderScanner, UnopenableRootGivesNothing)
{
    TemporaryFolder folder;
    write(folder.file("file.jpg"), jpeg);
    // A root that is missing, or is a file, gives an empty list, which by itself does not tell the
    // caller apart from an empty folder.
    EXPECT_TRUE(FolderScanner::scan(folder.file("missing"), true, {}).empty());
    EXPECT_TRUE(FolderScanner::scan(folder.file("file.jpg"), true, {}).empty());
}

// Which kind a type gives, in the rule's order: image before movie and video, those before audio.
TEST(FolderScanner, MediaKindRule)
{
    using C = ContentType::Conformance;
    const std::pair<ContentType::Conformances, std::optional<MediaKind>> cases[] = {
        { C::image | C::movie, MediaKind::image },
        { C::image | C::rawImage, MediaKind::image },
        { C::movie | C::audio, MediaKind::video },
        { C::video, MediaKind::video },
        { C::audio, MediaKind::audio },
        { {}, std::nullopt },
    };
    for (const auto& [conformance, kind] : cases)
        EXPECT_EQ(FolderScanner::mediaKind(ContentType { "x", conformance }), kind) << conformance.toInt();
}

struct TypeCase {
    const char* name;
    QByteArray content;
    const char* identifier;
    std::optional<MediaKind> kind;
    bool isRAW = false;
};

void PrintTo(const TypeCase& c, std::ostream* out)
{
    *out << c.name;
}

class ContentTypeOfFile : public testing::TestWithParam<TypeCase> { };

// The name decides when it names one type; content settles the rest. Every identifier handed out
// must lead back to the same type.
TEST_P(ContentTypeOfFile, IdentifiesAndConforms)
{
    TemporaryFolder folder;
    const TypeCase& c = GetParam();
    write(folder.file(c.name), c.content);
    const ContentType type = ContentType::forFile(folder.file(c.name));
    EXPECT_EQ(type.identifier, QString::fromLatin1(c.identifier));
    EXPECT_EQ(FolderScanner::mediaKind(type), c.kind);
    EXPECT_EQ(type.conformsTo(ContentType::Conformance::rawImage), c.isRAW);
    // A stored identifier has to restore the same type without the file at hand.
    EXPECT_EQ(ContentType::fromIdentifier(type.identifier), type);
}

// Rows with empty content rest on the name, while photo rests on its bytes and .ts needs them to
// choose between two meanings. The kind does not simply follow from the identifier: x-xcf lies
// under image and x-mpegurl under audio, yet neither has a kind. Bytes that fit no known type end
// as public.data.
INSTANTIATE_TEST_SUITE_P(Files, ContentTypeOfFile,
    testing::Values(TypeCase { "a.jpg", jpeg, "public.jpeg", MediaKind::image },
        TypeCase { "B.JPEG", jpeg, "public.jpeg", MediaKind::image },
        TypeCase { "c.png", png, "public.png", MediaKind::image },
        TypeCase { "d.heic", {}, "public.heic", MediaKind::image },
        TypeCase { "d.HEIF", {}, "public.heif", MediaKind::image },
        TypeCase { "e.CR2", {}, "com.canon.cr2-raw-image", MediaKind::image, true },
        TypeCase { "f.dng", {}, "com.adobe.raw-image", MediaKind::image, true },
        TypeCase { "g.nef", {}, "com.nikon.raw-image", MediaKind::image, true },
        TypeCase { "h.arw", {}, "com.sony.arw-raw-image", MediaKind::image, true },
        // TIFF inside, and unknown to shared-mime-info: the extension must still win.
        TypeCase { "i.SRW", "II*\0", "com.samsung.raw-image", MediaKind::image, true },
        TypeCase { "j.mov", {}, "com.apple.quicktime-movie", MediaKind::video },
        TypeCase { "k.mp4", {}, "public.mpeg-4", MediaKind::video },
        TypeCase { "k.m4v", {}, "com.apple.m4v-video", MediaKind::video },
        TypeCase { "l.avi", {}, "public.avi", MediaKind::video },
        TypeCase { "m.mkv", {}, "org.freedesktop.mime.video.x-matroska", MediaKind::video },
        TypeCase { "n.mp3", {}, "public.mp3", MediaKind::audio },
        TypeCase { "o.m4a", {}, "public.mpeg-4-audio", MediaKind::audio },
        TypeCase { "p.wav", {}, "com.microsoft.waveform-audio", MediaKind::audio },
        TypeCase { "q.flac", {}, "org.xiph.flac", MediaKind::audio },
        TypeCase { "r.caf", {}, "com.apple.coreaudio-format", MediaKind::audio },
        TypeCase { "photo", jpeg, "public.jpeg", MediaKind::image },
        TypeCase { "clip.ts", transportStream, "public.mpeg-2-transport-stream", MediaKind::video },
        TypeCase { "app_de.ts", "<?xml version=\"1.0\"?>\n<!DOCTYPE TS>\n<TS version=\"2.1\">\n</TS>\n",
            "org.freedesktop.mime.text.vnd.trolltech.linguist", std::nullopt },
        // Pictures no trusted decoder reads are not catalogued.
        TypeCase { "x.xcf", "gimp xcf file\0", "org.freedesktop.mime.image.x-xcf", std::nullopt },
        TypeCase { "y.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>", "public.svg-image", std::nullopt },
        TypeCase { "list.m3u", "#EXTM3U\nsong.mp3\n", "org.freedesktop.mime.audio.x-mpegurl", std::nullopt },
        TypeCase { "list.pls", "[playlist]\n", "org.freedesktop.mime.audio.x-scpls", std::nullopt },
        TypeCase { "Old.trovella", jpeg, "fr.korrin.trovella", std::nullopt },
        TypeCase { "notes.txt", "text", "public.plain-text", std::nullopt },
        TypeCase { "doc.pdf", "%PDF-1.4\n", "com.adobe.pdf", std::nullopt },
        TypeCase { "blob.qqq", QByteArray("\x00\x01\x02\x03\xFE\xFF", 6), "public.data", std::nullopt }));

TEST(ContentType, FromIdentifierKnowsOnlyWhatItHandsOut)
{
    EXPECT_EQ(
        ContentType::fromIdentifier("public.heif"), (ContentType { "public.heif", ContentType::Conformance::image }));
    // Unknown identifiers, an empty one and a bare prefix give nothing rather than a general type.
    // The general form for image/jpeg is refused too, so that public.jpeg stays the one identifier
    // for it.
    for (const char* unknown : { "com.example.nothing", "", "org.freedesktop.mime.", "org.freedesktop.mime.nonsense",
             "org.freedesktop.mime.image.no-such-type",
             // image/jpeg has an identifier of its own
             "org.freedesktop.mime.image.jpeg" })
        EXPECT_EQ(ContentType::fromIdentifier(QString::fromLatin1(unknown)), std::nullopt) << unknown;
}

} // namespace
