#include "ContentType.h"

#include <QFile>
#include <QHash>
#include <QMimeDatabase>
#include <QMimeType>

#include <algorithm>
#include <vector>

namespace Branwick {

namespace {

using C = ContentType::Conformance;
constexpr unsigned image = unsigned(C::image);
constexpr unsigned raw = unsigned(C::image) | unsigned(C::rawImage);
constexpr unsigned movie = unsigned(C::movie);
constexpr unsigned audio = unsigned(C::audio);
constexpr unsigned notMedia = 0;

// mimeType: a shared-mime-info name, or null for a format that database does not know, which
// is then recognised by extension alone. extension: lower case, no dot; a row with one applies
// only to files with that extension and must come before the row of the same MIME type without
// one. identifier: null for the identifier made from the MIME name.
struct Row {
    const char* mimeType;
    const char* extension;
    const char* identifier;
    unsigned conformance;
};

constexpr Row rows[] = {
    { "image/jpeg", nullptr, "public.jpeg", image },
    { "image/png", nullptr, "public.png", image },
    { "image/gif", nullptr, "com.compuserve.gif", image },
    { "image/tiff", nullptr, "public.tiff", image },
    { "image/bmp", nullptr, "com.microsoft.bmp", image },
    // shared-mime-info files both under image/heif.
    { "image/heif", "heif", "public.heif", image },
    { "image/heif", "hif", "public.heif", image },
    { "image/heif", nullptr, "public.heic", image },
    { "image/avif", nullptr, "public.avif", image },
    { "image/webp", nullptr, "org.webmproject.webp", image },
    { "image/jxl", nullptr, "public.jpeg-xl", image },
    { "image/jp2", nullptr, "public.jpeg-2000", image },
    { "image/vnd.adobe.photoshop", nullptr, "com.adobe.photoshop-image", image },
    { "image/vnd.microsoft.icon", nullptr, "com.microsoft.ico", image },
    { "image/x-win-bitmap", nullptr, "com.microsoft.cur", image },
    { "image/x-tga", nullptr, "com.truevision.tga-image", image },
    // Pictures that no decoder we trust reads (vector drawings, Mac-only and studio formats):
    // typed, so that they keep their identifiers, but not catalogued, since they could have
    // neither thumbnail nor colour.
    { "image/svg+xml", nullptr, "public.svg-image", notMedia },
    { "image/x-icns", nullptr, "com.apple.icns", notMedia },
    { "image/x-exr", nullptr, "com.ilm.openexr-image", notMedia },
    { "image/x-pict", nullptr, "com.apple.pict", notMedia },
    { "image/x-quicktime", nullptr, "com.apple.quicktime-image", notMedia },
    { "image/x-xbitmap", nullptr, "public.xbitmap-image", notMedia },
    { "image/x-sgi", nullptr, "com.sgi.sgi-image", notMedia },
    { "image/x-macpaint", nullptr, "com.apple.macpaint-image", notMedia },

    // Camera raw formats; in shared-mime-info they all derive from image/x-dcraw.
    { "image/x-dcraw", nullptr, "public.camera-raw-image", raw },
    { "image/x-adobe-dng", nullptr, "com.adobe.raw-image", raw },
    { "image/x-canon-cr2", nullptr, "com.canon.cr2-raw-image", raw },
    { "image/x-canon-cr3", nullptr, "com.canon.cr3-raw-image", raw },
    { "image/x-canon-crw", nullptr, "com.canon.crw-raw-image", raw },
    { "image/x-nikon-nef", nullptr, "com.nikon.raw-image", raw },
    { "image/x-nikon-nrw", nullptr, "com.nikon.nrw-raw-image", raw },
    { "image/x-sony-arw", nullptr, "com.sony.arw-raw-image", raw },
    { "image/x-sony-sr2", nullptr, "com.sony.sr2-raw-image", raw },
    { "image/x-sony-srf", nullptr, "com.sony.raw-image", raw },
    { "image/x-fuji-raf", nullptr, "com.fuji.raw-image", raw },
    { "image/x-olympus-orf", nullptr, "com.olympus.raw-image", raw },
    { "image/x-panasonic-rw2", nullptr, "com.panasonic.rw2-raw-image", raw },
    { "image/x-panasonic-rw", nullptr, "com.panasonic.raw-image", raw },
    { "image/x-pentax-pef", nullptr, "com.pentax.raw-image", raw },
    { "image/x-sigma-x3f", nullptr, "com.sigma.raw-image", raw },
    { "image/x-minolta-mrw", nullptr, "com.konicaminolta.raw-image", raw },
    { "image/x-kodak-dcr", nullptr, "com.kodak.raw-image", raw },
    // Raw formats shared-mime-info 2.2 lacks; most are TIFF inside, so content would say TIFF.
    { nullptr, "srw", "com.samsung.raw-image", raw },
    { nullptr, "rwl", "com.leica.rwl-raw-image", raw },
    { nullptr, "3fr", "com.hasselblad.3fr-raw-image", raw },
    { nullptr, "fff", "com.hasselblad.fff-raw-image", raw },
    { nullptr, "iiq", "com.phaseone.raw-image", raw },
    { nullptr, "erf", "com.epson.raw-image", raw },
    { nullptr, "mos", "com.leafamerica.raw-image", raw },
    { nullptr, "mef", "com.mamiya.raw-image", raw },

    { "video/quicktime", nullptr, "com.apple.quicktime-movie", movie },
    { "video/mp4", "m4v", "com.apple.m4v-video", movie },
    { "video/mp4", nullptr, "public.mpeg-4", movie },
    { "video/x-msvideo", nullptr, "public.avi", movie },
    { "video/mpeg", nullptr, "public.mpeg", movie },
    { "video/3gpp", nullptr, "public.3gpp", movie },
    { "video/3gpp2", nullptr, "public.3gpp2", movie },
    { "video/mp2t", "mts", "public.avchd-mpeg-2-transport-stream", movie },
    { "video/mp2t", "m2ts", "public.avchd-mpeg-2-transport-stream", movie },
    { "video/mp2t", nullptr, "public.mpeg-2-transport-stream", movie },
    { "video/dv", nullptr, "public.dv-movie", movie },
    { "video/x-ms-wmv", nullptr, "com.microsoft.windows-media-wmv", movie },
    // Movie containers filed under application/.
    { "application/vnd.ms-asf", nullptr, "com.microsoft.advanced-systems-format", movie },
    { "application/vnd.rn-realmedia", nullptr, nullptr, movie },
    { "application/mxf", nullptr, nullptr, movie },

    { "audio/mpeg", nullptr, "public.mp3", audio },
    { "audio/mp4", nullptr, "public.mpeg-4-audio", audio },
    { "audio/x-wav", nullptr, "com.microsoft.waveform-audio", audio },
    { "audio/flac", nullptr, "org.xiph.flac", audio },
    { "audio/x-aiff", nullptr, "public.aiff-audio", audio },
    { "audio/x-aifc", nullptr, "public.aifc-audio", audio },
    { "audio/aac", nullptr, "public.aac-audio", audio },
    { "audio/ac3", nullptr, "public.ac3-audio", audio },
    { "audio/AMR", nullptr, "org.3gpp.adaptive-multi-rate-audio", audio },
    { "audio/basic", nullptr, "public.au-audio", audio },
    { "audio/midi", nullptr, "public.midi-audio", audio },
    { "audio/x-ms-wma", nullptr, "com.microsoft.windows-media-wma", audio },
    { nullptr, "caf", "com.apple.coreaudio-format", audio },

    // Filed under audio/ or image/ but not something to catalogue: playlists, side files of
    // other formats, 3D models and drawings.
    { "audio/x-scpls", nullptr, nullptr, notMedia },
    { "audio/x-ms-asx", nullptr, nullptr, notMedia },
    { "audio/x-iriver-pla", nullptr, nullptr, notMedia },
    { "audio/x-amzxml", nullptr, nullptr, notMedia },
    { "audio/x-wavpack-correction", nullptr, nullptr, notMedia },
    { "audio/x-psflib", nullptr, nullptr, notMedia },
    { "image/x-3ds", nullptr, nullptr, notMedia },
    { "image/x-lwo", nullptr, nullptr, notMedia },
    { "image/x-lws", nullptr, nullptr, notMedia },
    { "image/vnd.dwg", nullptr, nullptr, notMedia },
    { "image/vnd.dxf", nullptr, nullptr, notMedia },

    // The catalogue document, installed as a MIME type of ours or not.
    { nullptr, "trovella", "fr.korrin.trovella", notMedia },
    // Editors' side files, common next to photos: known here so that their contents are not
    // read to type them. THM files are JPEG previews of a camera's videos, not photos.
    { nullptr, "xmp", "public.data", notMedia },
    { nullptr, "aae", "public.data", notMedia },
    { nullptr, "thm", "public.data", notMedia },
    { nullptr, "pp3", "public.data", notMedia },
    { nullptr, "dop", "public.data", notMedia },
    { "application/octet-stream", nullptr, "public.data", notMedia },
    { "inode/directory", nullptr, "public.folder", notMedia },
    { "text/plain", nullptr, "public.plain-text", notMedia },
    { "application/pdf", nullptr, "com.adobe.pdf", notMedia },
};

const QLatin1String dynamicPrefix("org.freedesktop.mime.");

QString dynamicIdentifier(const QString& mimeName)
{
    QString identifier = dynamicPrefix + mimeName;
    const qsizetype slash = identifier.indexOf(QLatin1Char('/'), dynamicPrefix.size());
    if (slash >= 0)
        identifier[slash] = QLatin1Char('.');
    return identifier;
}

struct Index {
    std::vector<ContentType> types; // one per row, built once so that copies share their text
    QHash<QString, int> firstRowOfMimeType;
    QHash<QString, int> rowOfExtension;
    QHash<QString, int> firstRowOfIdentifier;
};

const Index& index()
{
    static const Index built = [] {
        Index index;
        for (int i = 0; i < int(std::size(rows)); ++i) {
            const Row& row = rows[i];
            const QString identifier
                = row.identifier ? QString::fromLatin1(row.identifier) : dynamicIdentifier(QLatin1String(row.mimeType));
            index.types.push_back(ContentType { identifier, ContentType::Conformances::fromInt(row.conformance) });
            if (row.mimeType && !index.firstRowOfMimeType.contains(QLatin1String(row.mimeType)))
                index.firstRowOfMimeType.insert(QLatin1String(row.mimeType), i);
            if (!row.mimeType)
                index.rowOfExtension.insert(QLatin1String(row.extension), i);
            if (!index.firstRowOfIdentifier.contains(identifier))
                index.firstRowOfIdentifier.insert(identifier, i);
        }
        return index;
    }();
    return built;
}

const ContentType& fromRow(int row)
{
    return index().types[size_t(row)];
}

QString lowerExtension(const QString& fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const qsizetype slash = fileName.lastIndexOf(QLatin1Char('/'));
    if (dot < 0 || dot < slash)
        return {};
    return fileName.mid(dot + 1).toLower();
}

ContentType::Conformances dynamicConformance(const QMimeType& mime)
{
    // Playlists and other text filed under audio/ or video/ are not media.
    if (mime.inherits(QStringLiteral("text/plain")))
        return {};
    const QString name = mime.name();
    if (name.startsWith(QLatin1String("image/"))) {
        // Raw files are read by LibRaw; the other picture types the table does not name have no
        // decoder we trust, so they are not catalogued.
        if (mime.inherits(QStringLiteral("image/x-dcraw")))
            return C::image | C::rawImage;
        return {};
    }
    if (name.startsWith(QLatin1String("video/")))
        return C::movie | C::video;
    if (name.startsWith(QLatin1String("audio/")))
        return C::audio;
    return {};
}

ContentType forMime(const QMimeType& mime, const QString& fileName)
{
    const QString name = mime.name();
    const auto found = index().firstRowOfMimeType.constFind(name);
    if (found != index().firstRowOfMimeType.constEnd()) {
        const QString extension = lowerExtension(fileName);
        for (int i = *found; i < int(std::size(rows)) && name == QLatin1String(rows[i].mimeType); ++i) {
            if (!rows[i].extension || extension == QLatin1String(rows[i].extension))
                return fromRow(i);
        }
    }
    return ContentType { dynamicIdentifier(name), dynamicConformance(mime) };
}

} // namespace

ContentType::NameMatch ContentType::matchName(const QString& fileName)
{
    const auto byExtension = index().rowOfExtension.constFind(lowerExtension(fileName));
    if (byExtension != index().rowOfExtension.constEnd())
        return NameMatch { fromRow(*byExtension), {} };
    const QList<QMimeType> matches = QMimeDatabase().mimeTypesForFileName(fileName);
    if (matches.size() == 1)
        return NameMatch { forMime(matches.first(), fileName), {} };
    NameMatch match;
    for (const QMimeType& mime : matches)
        match.candidates.append(mime.name());
    // Unreadable files then get the same pick every time.
    match.candidates.sort();
    return match;
}

ContentType ContentType::forFile(const QString& path, const NameMatch& byName)
{
    if (byName.type)
        return *byName.type;
    const QString fileName = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const QMimeDatabase database;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        if (byName.candidates.isEmpty())
            return forMime(database.mimeTypeForData(&file), fileName);
        return forMime(database.mimeTypeForFileNameAndData(fileName, &file), fileName);
    }
    if (byName.candidates.isEmpty())
        return fromRow(index().firstRowOfMimeType.value(QStringLiteral("application/octet-stream")));
    return forMime(database.mimeTypeForName(byName.candidates.first()), fileName);
}

ContentType ContentType::forFile(const QString& path)
{
    return forFile(path, matchName(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1)));
}

QStringList ContentType::audioFilePatterns()
{
    static const QStringList patterns = [] {
        QStringList found;
        for (const QMimeType& mime : QMimeDatabase().allMimeTypes()) {
            if (forMime(mime, {}).conformsTo(C::audio))
                found.append(mime.globPatterns());
        }
        for (const Row& row : rows) {
            if (!row.mimeType && row.extension && (row.conformance & audio))
                found.append(QStringLiteral("*.") + QLatin1String(row.extension));
        }
        found.removeDuplicates();
        // A pattern that names another type first (*.ass, subtitles) would offer files that are not music.
        found.removeIf([](const QString& pattern) {
            if (!pattern.startsWith(QLatin1String("*.")) || pattern.size() < 3)
                return false;
            const NameMatch byName = ContentType::matchName(QStringLiteral("x") + pattern.mid(1));
            return byName.type && !byName.type->conformsTo(C::audio);
        });
        found.sort();
        return found;
    }();
    return patterns;
}

std::optional<ContentType> ContentType::fromIdentifier(const QString& identifier)
{
    const auto found = index().firstRowOfIdentifier.constFind(identifier);
    if (found != index().firstRowOfIdentifier.constEnd())
        return fromRow(*found);
    if (!identifier.startsWith(dynamicPrefix))
        return std::nullopt;
    QString mimeName = identifier.mid(dynamicPrefix.size());
    const qsizetype dot = mimeName.indexOf(QLatin1Char('.'));
    if (dot <= 0)
        return std::nullopt;
    mimeName[dot] = QLatin1Char('/');
    const QMimeType mime = QMimeDatabase().mimeTypeForName(mimeName);
    if (!mime.isValid())
        return std::nullopt;
    // Only the identifiers we hand out count; an alias or a tabled type spelled this way does not.
    ContentType type = forMime(mime, {});
    if (type.identifier != identifier)
        return std::nullopt;
    return type;
}

std::optional<QString> ContentType::description(const QString& identifier)
{
    QString mimeName;
    const auto found = index().firstRowOfIdentifier.constFind(identifier);
    if (found != index().firstRowOfIdentifier.constEnd()) {
        if (!rows[*found].mimeType)
            return std::nullopt;
        mimeName = QLatin1String(rows[*found].mimeType);
    } else if (fromIdentifier(identifier)) {
        mimeName = identifier.mid(dynamicPrefix.size());
        mimeName[mimeName.indexOf(QLatin1Char('.'))] = QLatin1Char('/');
    } else {
        return std::nullopt;
    }
    const QMimeType mime = QMimeDatabase().mimeTypeForName(mimeName);
    if (!mime.isValid() || mime.comment().isEmpty())
        return std::nullopt;
    return mime.comment();
}

} // namespace Branwick
