/*
 * Gathers what the file system knows about one file into a single titled group of texts.
 * fileSystemGroup calls stat first and gives up if that fails; after that each line stands alone,
 * and one whose value is absent is dropped without affecting the rest. Origin and comment come
 * from extended attributes in two conventions, read by whereFrom and comment through the shared
 * helper attribute.
 */
#include "AdvancedMetadata.h"

#include "ContentType.h"
#include "ExtendedAttributes.h"
#include "MediaFormat.h"

#include <QDateTime>
#include <QFile>
#include <QStorageInfo>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace Branwick::AdvancedMetadata {

namespace {
constexpr const char* whereFromsAttribute = "user.com.apple.metadata:kMDItemWhereFroms";
constexpr const char* commentAttribute = "user.com.apple.metadata:kMDItemFinderComment";
constexpr const char* xdgOriginAttribute = "user.xdg.origin.url";
constexpr const char* xdgCommentAttribute = "user.xdg.comment";

// Any outcome but a successful read counts as absent. An attribute that exists but is empty comes
// back as an empty array, so callers test for that themselves.
std::optional<QByteArray> attribute(const QByteArray& path, const char* name)
{
    QByteArray value;
    if (ExtendedAttributes::read(path, name, value) != ExtendedAttributes::AttributeRead::read)
        return std::nullopt;
    return value;
}

std::optional<QString> ownerName(uid_t uid)
{
    std::vector<char> buffer(16384);
    passwd entry {};
    passwd* found = nullptr;
    // getpwuid_r returns 0 even when the id has no account and then leaves found null, so both are
    // tested. The name points into buffer and has to be copied out before returning.
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_name)
        return std::nullopt;
    return QString::fromLocal8Bit(found->pw_name);
}

// Joins both sources, property list first; the plain URL is added only if the list doesn't already
// hold it, so a file carrying both doesn't show the same origin twice.
QStringList whereFrom(const QByteArray& path)
{
    QStringList origins;
    if (const std::optional<QByteArray> value = attribute(path, whereFromsAttribute)) {
        if (std::optional<QStringList> texts = ExtendedAttributes::decodeTexts(*value))
            origins = std::move(*texts);
    }
    if (const std::optional<QByteArray> value = attribute(path, xdgOriginAttribute)) {
        const QString url = QString::fromUtf8(*value).trimmed();
        if (!url.isEmpty() && !origins.contains(url))
            origins.append(url);
    }
    return origins;
}

// Takes the first comment that isn't empty, so an empty or undecodable property list still lets
// the freedesktop attribute through.
std::optional<QString> comment(const QByteArray& path)
{
    if (const std::optional<QByteArray> value = attribute(path, commentAttribute)) {
        if (std::optional<QString> text = ExtendedAttributes::decodeText(*value); text && !text->isEmpty())
            return text;
    }
    if (const std::optional<QByteArray> value = attribute(path, xdgCommentAttribute)) {
        QString text = QString::fromUtf8(*value);
        if (!text.isEmpty())
            return text;
    }
    return std::nullopt;
}
} // namespace

std::optional<AdvancedMetadataGroup> fileSystemGroup(const QString& path)
{
    const QByteArray nativePath = QFile::encodeName(path);
    struct stat status { };
    // stat follows symbolic links, so the lines filled from status describe the target of a link.
    if (::stat(nativePath.constData(), &status) != 0)
        return std::nullopt;
    AdvancedMetadataGroup group { QStringLiteral("File System"), {} };
    const auto add = [&](const char* key, const std::optional<QString>& value) {
        if (value)
            group.entries.push_back({ QString::fromLatin1(key), *value });
    };
    if (S_ISREG(status.st_mode))
        add("Type identifier", ContentType::forFile(path).identifier);
    // st_blocks counts units of 512 bytes on Linux whatever the file system's block size. This is
    // the space taken, so a sparse file shows less than its length.
    add("Size on disk", MediaFormat::fileSize(std::int64_t(status.st_blocks) * 512));
    add("Last opened",
        MediaFormat::localDate(Date { double(status.st_atim.tv_sec) + double(status.st_atim.tv_nsec) / 1e9 }));
    const QStorageInfo volume(path);
    if (volume.isValid())
        add("Volume", volume.displayName());
    add("Owner", ownerName(status.st_uid));
    // The mask drops the file type bits and keeps the permissions with the set-id and sticky bits,
    // in octal: mode 0100644 shows as "644", 0104755 as "4755".
    add("Permissions", QString::number(status.st_mode & 07777, 8));
    if (const QStringList origins = whereFrom(nativePath); !origins.isEmpty())
        add("Where from", origins.join(QStringLiteral(", ")));
    add("Finder comment", comment(nativePath));
    return group;
}

} // namespace Branwick::AdvancedMetadata
