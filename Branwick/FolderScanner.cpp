#include "FolderScanner.h"

#include "PathForm.h"

#include <QByteArrayView>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace Branwick::FolderScanner {

namespace {

// Folders the Mac shows as one document; what is inside belongs to the application that made
// them, even when it holds pictures (a photo library's originals).
constexpr const char* packageExtensions[] = {
    "app",
    "bundle",
    "framework",
    "plugin",
    "photoslibrary",
    "photolibrary",
    "migratedphotolibrary",
    "aplibrary",
    "fcpbundle",
    "imovielibrary",
    "tvlibrary",
    "musiclibrary",
    "logicx",
    "rtfd",
};

constexpr unsigned statxMask = STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_BTIME;

QString lowerExtension(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

bool isPackage(const QString& name)
{
    const QString extension = lowerExtension(name);
    if (extension.isEmpty())
        return false;
    for (const char* package : packageExtensions) {
        if (extension == QLatin1String(package))
            return true;
    }
    return false;
}

Date dateOf(const statx_timestamp& time)
{
    return Date { double(time.tv_sec) + double(time.tv_nsec) / 1e9 };
}

QString lastComponent(const QString& path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// Linux keeps names as they were written, so a path stored in NFC may sit on disk decomposed:
// the spelling on disk, else the path unchanged.
QString onDiskSpelling(const QString& path)
{
    return PathForm::existingSpelling(path).value_or(path);
}

QString standardised(const QString& path)
{
    return QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
}

// The record of a regular file whose statx succeeded; none when its type is no media kind.
std::optional<ScannedFile> scannedFile(const QString& url, const QString& relativePath, const QString& nfcName,
    const ContentType& type, const struct statx& info, bool readTags = true)
{
    const std::optional<MediaKind> kind = mediaKind(type);
    if (!kind)
        return std::nullopt;
    ScannedFile file;
    file.url = url;
    file.relativePath = relativePath;
    file.name = nfcName;
    file.kind = *kind;
    file.contentTypeIdentifier = type.identifier;
    file.isRAW = type.conformsTo(ContentType::Conformance::rawImage);
    if (info.stx_mask & STATX_SIZE)
        file.fileSize = std::int64_t(info.stx_size);
    if (info.stx_mask & STATX_BTIME)
        file.createdAt = dateOf(info.stx_btime);
    if (info.stx_mask & STATX_MTIME)
        file.modifiedAt = dateOf(info.stx_mtime);
    if (readTags)
        file.tags = FinderTags::read(url);
    return file;
}

// Each prefix ends in "/", so the root "/" needs no special case.
struct Folder {
    QByteArray diskPrefix; // as on disk, for opening
    QString prefix; // the same, decoded: the start of every url below
    QString relativePrefix; // NFC; empty for the root
    QString canonicalPrefix; // NFC, symbolic links resolved: for the excluded set
    bool unspellable = false; // the name of a folder on the way is not UTF-8
};

} // namespace

struct FolderWalk::Private {
    Private(bool includeSubfolders, QSet<QString> excluded, bool readTags)
        : includeSubfolders(includeSubfolders)
        , excluded(std::move(excluded))
        , readTags(readTags)
    {
    }
    ~Private() { closeFolder(); }

    std::optional<ScannedFile> next()
    {
        for (;;) {
            if (!listing) {
                if (pending.empty())
                    return std::nullopt;
                current = std::move(pending.back());
                pending.pop_back();
                openFolder();
                isRoot = false;
                continue;
            }
            const dirent* entry = readdir(listing);
            if (!entry) {
                closeFolder();
                // Depth first, subfolders in listing order.
                pending.insert(pending.end(), std::make_move_iterator(subfolders.rbegin()),
                    std::make_move_iterator(subfolders.rend()));
                subfolders.clear();
                continue;
            }
            if (std::optional<ScannedFile> file = consider(*entry))
                return file;
        }
    }

    void openFolder()
    {
        // The root may be reached through a link; below it, a folder replaced by a link since
        // it was listed is not entered.
        const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (isRoot ? 0 : O_NOFOLLOW);
        const int descriptor = open(current.diskPrefix.constData(), flags);
        if (descriptor < 0) {
            if ((errno == EACCES || errno == EPERM) && onUnreadable)
                onUnreadable(current.diskPrefix, std::nullopt);
            return;
        }
        struct stat info;
        // Bind mounts can still make a folder its own descendant.
        if (fstat(descriptor, &info) != 0 || !visited.insert({ info.st_dev, info.st_ino }).second) {
            close(descriptor);
            return;
        }
        listing = fdopendir(descriptor);
        if (!listing)
            close(descriptor);
    }

    void closeFolder()
    {
        if (listing)
            closedir(listing);
        listing = nullptr;
    }

    std::optional<ScannedFile> consider(const dirent& entry)
    {
        const Folder& folder = current;
        const int descriptor = dirfd(listing);
        const char* rawName = entry.d_name;
        if (rawName[0] == '.') // hidden, and "." and ".."
            return std::nullopt;
        const QString name = QString::fromUtf8(rawName);
        // A name that is not UTF-8 could not be spelled again to open the file later.
        const bool unspellable = folder.unspellable
            || (name.contains(QChar::ReplacementCharacter) && !QByteArrayView(rawName).isValidUtf8());
        if (unspellable && !onUnspellable)
            return std::nullopt;
        if (lowerExtension(name) == QLatin1String("trovella"))
            return std::nullopt;

        unsigned char type = entry.d_type;
        if (type == DT_UNKNOWN) {
            struct statx info;
            if (statx(descriptor, rawName, AT_SYMLINK_NOFOLLOW, STATX_TYPE, &info) != 0)
                return std::nullopt;
            type = S_ISDIR(info.stx_mode) ? DT_DIR
                : S_ISLNK(info.stx_mode)  ? DT_LNK
                : S_ISREG(info.stx_mode)  ? DT_REG
                                          : DT_UNKNOWN;
        }
        if (type == DT_DIR) {
            if (!includeSubfolders || isPackage(name))
                return std::nullopt;
            const QString nfcName = PathForm::nfc(name);
            const QString canonical = folder.canonicalPrefix + nfcName;
            if (!excluded.isEmpty() && excluded.contains(canonical))
                return std::nullopt;
            subfolders.push_back(Folder { folder.diskPrefix + rawName + '/', folder.prefix + name + QLatin1Char('/'),
                folder.relativePrefix + nfcName + QLatin1Char('/'), canonical + QLatin1Char('/'), unspellable });
            return std::nullopt;
        }
        if (type != DT_REG && type != DT_LNK)
            return std::nullopt;

        struct statx info;
        if (statx(descriptor, rawName, AT_STATX_SYNC_AS_STAT, statxMask, &info) != 0)
            return std::nullopt; // vanished since listed, or a dangling link
        if (!(info.stx_mask & STATX_TYPE) || !S_ISREG(info.stx_mode))
            return std::nullopt;
        const QString url = folder.prefix + name;
        const QString nfcName = PathForm::nfc(name);
        if (unspellable) {
            if (const std::optional<ScannedFile> file
                = scannedFile(url, folder.relativePrefix + nfcName, nfcName, typeOf(url, name), info, false))
                onUnspellable(folder.diskPrefix + rawName, *file);
            return std::nullopt;
        }
        if (onUnreadable && faccessat(descriptor, rawName, R_OK, AT_EACCESS) != 0
            && (errno == EACCES || errno == EPERM)) {
            if (const std::optional<ScannedFile> file
                = scannedFile(url, folder.relativePrefix + nfcName, nfcName, typeOf(url, name), info, false))
                onUnreadable(folder.diskPrefix + rawName, file);
            return std::nullopt;
        }
        return scannedFile(url, folder.relativePrefix + nfcName, nfcName, typeOf(url, name), info, readTags);
    }

    ContentType typeOf(const QString& url, const QString& name)
    {
        // Names in a folder mostly differ by digits ("IMG_0001.JPG", "IMG_0002.JPG"), and no
        // file-name pattern asks for a particular digit before the first dot: names that differ
        // only there match the same types, so the name database is asked once for all of them.
        QString key = name;
        const qsizetype dot = key.indexOf(QLatin1Char('.'));
        for (qsizetype i = 0, stemEnd = dot < 0 ? key.size() : dot; i < stemEnd; ++i) {
            if (key[i] >= QLatin1Char('0') && key[i] <= QLatin1Char('9'))
                key[i] = QLatin1Char('1');
        }
        auto found = nameMatches.constFind(key);
        if (found == nameMatches.constEnd()) {
            if (nameMatches.size() >= maxRememberedNames)
                nameMatches.clear();
            found = nameMatches.insert(key, ContentType::matchName(name));
        }
        return ContentType::forFile(url, *found);
    }

    static constexpr qsizetype maxRememberedNames = 4096;

    const bool includeSubfolders;
    const QSet<QString> excluded;
    const bool readTags;
    UnspellableHandler onUnspellable;
    UnreadableHandler onUnreadable;
    std::set<std::pair<dev_t, ino_t>> visited;
    QHash<QString, ContentType::NameMatch> nameMatches;
    std::vector<Folder> pending; // to list, the next at the back
    Folder current;
    std::vector<Folder> subfolders; // of the current folder, in listing order
    DIR* listing = nullptr;
    bool isRoot = true;
};

namespace {

QString withoutTrailingSlash(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

QString withTrailingSlash(const QString& path)
{
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

} // namespace

FolderWalk::FolderWalk(
    const QString& rootPath, bool includeSubfolders, const QSet<QString>& excludedFolderPaths, bool readTags)
{
    const QString root = onDiskSpelling(standardised(rootPath));
    // Callers should pass canonical paths already; resolving again keeps a stray "/" or link from
    // letting a nested source in twice.
    QSet<QString> excluded;
    for (const QString& path : excludedFolderPaths)
        excluded.insert(withoutTrailingSlash(PathForm::canonicalPath(standardised(path))));
    const QString prefix = withTrailingSlash(root);
    m_canonicalRoot = withoutTrailingSlash(PathForm::canonicalPath(root));
    d = std::make_unique<Private>(includeSubfolders, std::move(excluded), readTags);
    d->pending.push_back(Folder { QFile::encodeName(prefix), prefix, QString(), withTrailingSlash(m_canonicalRoot) });
}

FolderWalk::~FolderWalk() = default;

std::optional<ScannedFile> FolderWalk::next()
{
    return d->next();
}

void FolderWalk::onUnspellable(UnspellableHandler handler)
{
    d->onUnspellable = std::move(handler);
}

void FolderWalk::onUnreadable(UnreadableHandler handler)
{
    d->onUnreadable = std::move(handler);
}

std::vector<ScannedFile> scan(const QString& rootPath, bool includeSubfolders, const QSet<QString>& excludedFolderPaths)
{
    FolderWalk walk(rootPath, includeSubfolders, excludedFolderPaths);
    std::vector<ScannedFile> found;
    while (std::optional<ScannedFile> file = walk.next())
        found.push_back(std::move(*file));
    return found;
}

std::optional<ScannedFile> scanFile(const QString& path)
{
    const QString url = onDiskSpelling(standardised(path));
    struct statx info;
    if (statx(AT_FDCWD, QFile::encodeName(url).constData(), AT_STATX_SYNC_AS_STAT, statxMask, &info) != 0)
        return std::nullopt;
    if (!(info.stx_mask & STATX_TYPE) || !S_ISREG(info.stx_mode))
        return std::nullopt;
    return scannedFile(url, QString(), PathForm::nfc(lastComponent(url)), ContentType::forFile(url), info);
}

std::optional<MediaKind> mediaKind(const ContentType& type)
{
    using C = ContentType::Conformance;
    if (type.conformsTo(C::image))
        return MediaKind::image;
    if (type.conformsTo(C::movie))
        return MediaKind::video;
    if (type.conformsTo(C::video))
        return MediaKind::video;
    if (type.conformsTo(C::audio))
        return MediaKind::audio;
    return std::nullopt;
}

} // namespace Branwick::FolderScanner
