/*
 * Turns an item, its parsed metadata, its tracks or a whole selection into labelled text rows, in
 * the order they are to be shown. Each builder fills a fresh list from its arguments and shares no
 * state with the others. Most values pass through one helper that drops absent ones, so a missing
 * value shortens the list instead of leaving a blank row. The selection summary reads the
 * library's columns directly and builds no item records.
 */
#include "ItemInfoRows.h"

#include "ItemLibrary.h"
#include "ItemSelection.h"

#include "Branwick/ContentType.h"
#include "Branwick/Facet.h"
#include "Branwick/MediaFormat.h"

#include <QLocale>

#include <array>

namespace Trovella::ItemInfoRows {

namespace {
// Only an absent value is skipped; a present but empty string still makes a row. Labels are read
// as Latin-1, so they must stay within that set.
void add(std::vector<InfoRow>& rows, const char* label, const std::optional<QString>& value)
{
    if (value)
        rows.push_back({ QString::fromLatin1(label), *value });
}

QString kindText(const MediaItem& item)
{
    // The description of the content type is preferred as the more specific; the general kind is
    // used when there is no identifier or no description for it.
    if (item.contentTypeIdentifier) {
        if (std::optional<QString> description = Branwick::ContentType::description(*item.contentTypeIdentifier))
            return *description;
    }
    switch (item.kind) {
    case Branwick::MediaKind::video:
        return QStringLiteral("Video");
    case Branwick::MediaKind::audio:
        return QStringLiteral("Audio");
    default:
        return QStringLiteral("Image");
    }
}

std::optional<QString> languageName(const std::optional<QString>& code)
{
    if (!code)
        return std::nullopt;
    const QLocale::Language language = QLocale::codeToLanguage(*code, QLocale::AnyLanguageCode);
    // A code Qt does not know gives AnyLanguage, and C is no spoken language; both leave the row
    // out.
    if (language == QLocale::AnyLanguage || language == QLocale::C)
        return std::nullopt;
    return QLocale().languageToString(language);
}
} // namespace

std::vector<InfoRow> fileRows(const MediaItem& item, const std::optional<QString>& filePath)
{
    std::vector<InfoRow> rows;
    add(rows, "Name", item.name);
    add(rows, "Kind", kindText(item));
    add(rows, "Size", Branwick::MediaFormat::fileSize(item.fileSize));
    // Rotation counts quarter turns and may be negative or above 3, so it is first brought into 0
    // to 3. For -1, the remainder -1 plus 4 gives 3, which is odd: the sides swap. For 6 it gives
    // 2, and they do not.
    const bool turned = ((item.rotation % 4) + 4) % 4 % 2 == 1;
    const std::optional<QString> dimensions = turned
        ? Branwick::MediaFormat::dimensions(item.pixelHeight, item.pixelWidth)
        : Branwick::MediaFormat::dimensions(item.pixelWidth, item.pixelHeight);
    // The dereferences inside rely on the formatter giving a text only when both pixel sizes are
    // present.
    if (dimensions) {
        add(rows, "Dimensions", dimensions);
        add(rows, "Width", QStringLiteral("%1 px").arg(*item.pixelWidth));
        add(rows, "Height", QStringLiteral("%1 px").arg(*item.pixelHeight));
    }
    add(rows, "Duration", Branwick::MediaFormat::duration(item.duration));
    // The capture date is formatted with the offset stored beside it, while the file dates below
    // have no offset of their own.
    add(rows, "Captured", Branwick::MediaFormat::date(item.captureDate, item.captureOffset));
    add(rows, "Created", Branwick::MediaFormat::localDate(item.createdAt));
    add(rows, "Modified", Branwick::MediaFormat::localDate(item.modifiedAt));
    add(rows, "Path", filePath);
    return rows;
}

std::vector<InfoRow> cameraRows(const Branwick::MetadataDetails& details)
{
    std::vector<InfoRow> rows;
    // Cameras write their make into the model too ("Canon" / "Canon EOS R5"): name the device as
    // the Device facet does, so the pane doesn't read "Canon Canon EOS R5".
    add(rows, "Camera",
        Branwick::facetDeviceName(details.cameraMake.value_or(QString()), details.cameraModel.value_or(QString())));
    add(rows, "Lens", details.lensModel);
    add(rows, "Aperture", Branwick::MediaFormat::aperture(details.fNumber));
    add(rows, "Exposure", Branwick::MediaFormat::exposure(details.exposureSeconds));
    add(rows, "ISO", Branwick::MediaFormat::iso(details.iso));
    add(rows, "Focal length", Branwick::MediaFormat::focalLength(details.focalLengthMM));
    // Three states: unknown adds no row, whereas a known false is worth showing and reads "Did not
    // fire".
    if (details.flashFired)
        add(rows, "Flash", *details.flashFired ? QStringLiteral("Fired") : QStringLiteral("Did not fire"));
    add(rows, "Color model", details.colorModel);
    if (details.depth)
        add(rows, "Depth", QStringLiteral("%1 bit").arg(*details.depth));
    return rows;
}

std::vector<InfoRows> trackSections(const Branwick::AVDetails& details)
{
    std::vector<InfoRows> sections;
    // Numbers appear only when there is more than one track, and count over all media types
    // together. Tracks of type Video, Audio and Audio become "Video Track 1", "Audio Track 2" and
    // "Audio Track 3"; a lone one is just "Video Track".
    const bool several = details.tracks.size() > 1;
    for (std::size_t i = 0; i < details.tracks.size(); ++i) {
        const Branwick::AVTrackDetail& track = details.tracks[i];
        InfoRows section;
        section.title = several ? QStringLiteral("%1 Track %2").arg(track.mediaType).arg(i + 1)
                                : track.mediaType + QStringLiteral(" Track");
        add(section.rows, "Codec", track.codec);
        add(section.rows, "Size", track.dimensions);
        add(section.rows, "Frame rate", Branwick::AVDetailsLoader::frameRateText(track.frameRate));
        add(section.rows, "Data rate", Branwick::AVDetailsLoader::dataRateText(track.dataRateBitsPerSecond));
        add(section.rows, "Language", languageName(track.languageCode));
        // Added even when no row was filled in, so every track keeps its title.
        sections.push_back(std::move(section));
    }
    if (!details.chapters.empty()) {
        InfoRows chapters { QStringLiteral("Chapters"), {} };
        // The start time serves as the label and the chapter title as the value; a start that
        // cannot be formatted reads 0:00.
        for (const Branwick::AVChapter& chapter : details.chapters)
            chapters.rows.push_back(
                { Branwick::AVDetailsLoader::timeText(chapter.start).value_or(QStringLiteral("0:00")), chapter.title });
        sections.push_back(std::move(chapters));
    }
    return sections;
}

std::vector<InfoRow> selectionRows(const ItemLibrary& library, const ItemSelection& selection)
{
    std::int64_t total = 0;
    std::size_t items = 0;
    std::array<std::size_t, 3> byKind {};
    const auto& flags = library.flags();
    const auto& kinds = library.kinds();
    const auto& sizes = library.fileSizes();
    selection.forEachRow([&](Row row) {
        // The selection can name rows past the end or no longer live. The range test must come
        // first, since isLive is asked about that row; skipped rows count in no figure.
        if (row >= library.rowCount() || !library.isLive(row))
            return;
        ++items;
        // An item of unknown size still counts as an item but adds nothing to the total. Two
        // images of 100 and 200 bytes and a video without a size give 3 items, a total of 300, 2
        // images and 1 video.
        if (flags[row] & ItemFlag::hasFileSize)
            total += sizes[row];
        // The raw kind is the index, so a value of 3 or more is left out of the split by kind,
        // though the item is already counted.
        if (kinds[row] < byKind.size())
            ++byKind[kinds[row]];
    });
    const QLocale locale;
    std::vector<InfoRow> result { { QStringLiteral("Items"), locale.toString(qulonglong(items)) },
        { QStringLiteral("Total size"), Branwick::MediaFormat::fileSize(total).value_or(QStringLiteral("\u2014")) } };
    const std::array<std::pair<Branwick::MediaKind, const char*>, 3> labels { {
        { Branwick::MediaKind::image, "Images" },
        { Branwick::MediaKind::video, "Videos" },
        { Branwick::MediaKind::audio, "Audio" },
    } };
    for (const auto& [kind, label] : labels) {
        // The same index as in the count above, so the enum values must match the raw kinds and
        // stay below 3. A kind with no items gets no row, while the first two rows are present
        // even for an empty selection.
        if (const std::size_t count = byKind[std::size_t(kind)])
            result.push_back({ QString::fromLatin1(label), locale.toString(qulonglong(count)) });
    }
    return result;
}

} // namespace Trovella::ItemInfoRows
