/*
 * Opens a media file through MovieFile and copies what FFmpeg reports about its streams and
 * chapters into plain values; separate functions turn rates and times into display text. load
 * walks the streams in container order and keeps what track returns for each, and track fills its
 * fields through mediaTypeName, codecName and positive. The text functions hold no state and don't
 * touch the file. An absent optional means unknown on both sides, so a detail's field can go
 * straight into its text function.
 */
#include "AVDetails.h"

#include "MovieFile.h"

#include <QFileInfo>
#include <QLocale>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include <cmath>
#include <limits>

namespace Branwick::AVDetailsLoader {

namespace {
QString mediaTypeName(const AVStream& stream)
{
    switch (stream.codecpar->codec_type) {
    case AVMEDIA_TYPE_VIDEO:
        return QStringLiteral("Video");
    case AVMEDIA_TYPE_AUDIO:
        return QStringLiteral("Audio");
    // FFmpeg files timed text and closed captions under subtitles, so the codec id has to tell
    // them apart.
    case AVMEDIA_TYPE_SUBTITLE:
        switch (stream.codecpar->codec_id) {
        case AV_CODEC_ID_MOV_TEXT:
            return QStringLiteral("Text");
        case AV_CODEC_ID_EIA_608:
            return QStringLiteral("Closed Caption");
        default:
            return QStringLiteral("Subtitle");
        }
    // A timecode track has no media type of its own in FFmpeg; it arrives as data and is known by
    // its tag.
    case AVMEDIA_TYPE_DATA:
        if (stream.codecpar->codec_tag == MKTAG('t', 'm', 'c', 'd'))
            return QStringLiteral("Timecode");
        return QStringLiteral("Metadata");
    default: {
        const char* name = av_get_media_type_string(stream.codecpar->codec_type);
        return name ? QString::fromLatin1(name) : QStringLiteral("unknown");
    }
    }
}

// The container's four-character code, first byte lowest; containers without one (Matroska) give
// the codec's short name instead.
QString codecName(const AVCodecParameters& parameters)
{
    // Example: the bytes 0x61, 0x76, 0x63, 0x31, lowest first, become "avc1".
    const std::uint32_t tag = parameters.codec_tag;
    if (tag != 0) {
        QString code;
        for (int shift = 0; shift < 32; shift += 8) {
            const auto byte = static_cast<unsigned char>((tag >> shift) & 0xFF);
            // A byte outside ASCII means the tag isn't a readable code, so the whole name is given
            // up rather than shown in part.
            if (byte >= 0x80)
                return QStringLiteral("Unknown");
            code.append(QChar(byte));
        }
        // Codes shorter than four characters are padded, so "raw " becomes "raw"; a code of blanks
        // alone ends up empty and is named "Unknown".
        while (!code.isEmpty() && (code.front() == u' ' || code.front() == u'\t'))
            code.remove(0, 1);
        while (!code.isEmpty() && (code.back() == u' ' || code.back() == u'\t'))
            code.chop(1);
        return code.isEmpty() ? QStringLiteral("Unknown") : code;
    }
    const char* name = avcodec_get_name(parameters.codec_id);
    return name ? QString::fromLatin1(name) : QStringLiteral("Unknown");
}

// FFmpeg reports an unknown rate as 0, which becomes an absent value here. The upper limit is
// tested before the cast because converting a double beyond float's range is undefined.
std::optional<float> positive(double value)
{
    if (!std::isfinite(value) || value <= 0 || value > std::numeric_limits<float>::max())
        return std::nullopt;
    return float(value);
}

// Gives nothing for a picture attached as a video stream; otherwise each field that the stream
// doesn't state is left absent.
std::optional<AVTrackDetail> track(const AVStream& stream)
{
    const AVCodecParameters& parameters = *stream.codecpar;
    if (parameters.codec_type == AVMEDIA_TYPE_VIDEO && (stream.disposition & AV_DISPOSITION_ATTACHED_PIC))
        return std::nullopt;
    AVTrackDetail detail;
    // Containers with track numbers (MP4, Matroska) keep them in id; others count from 1.
    detail.id = stream.id != 0 ? std::int32_t(stream.id) : std::int32_t(stream.index + 1);
    detail.mediaType = mediaTypeName(stream);
    // avcodec_get_name returns a text even for no codec, so it must not be asked when both id and
    // tag are empty.
    if (parameters.codec_id != AV_CODEC_ID_NONE || parameters.codec_tag != 0)
        detail.codec = codecName(parameters);
    if (parameters.codec_type == AVMEDIA_TYPE_VIDEO) {
        // The height may be negative, which marks a flipped picture, so its magnitude is shown.
        if (parameters.width > 0)
            detail.dimensions = QStringLiteral("%1 \u00D7 %2").arg(parameters.width).arg(std::abs(parameters.height));
        // The average rate is preferred; r_frame_rate is FFmpeg's estimate of a base rate and
        // serves when there is no average. Both parts are checked first so that av_q2d never
        // divides by zero.
        if (stream.avg_frame_rate.num > 0 && stream.avg_frame_rate.den > 0)
            detail.frameRate = positive(av_q2d(stream.avg_frame_rate));
        else if (stream.r_frame_rate.num > 0 && stream.r_frame_rate.den > 0)
            detail.frameRate = positive(av_q2d(stream.r_frame_rate));
    }
    detail.dataRateBitsPerSecond = positive(double(parameters.bit_rate));
    if (const AVDictionaryEntry* language = av_dict_get(stream.metadata, "language", nullptr, 0)) {
        const QString code = QString::fromUtf8(language->value);
        if (!code.isEmpty() && code != QStringLiteral("und"))
            detail.languageCode = code;
    }
    return detail;
}

// Formats with a fixed number of decimals, then drops the zeros at the end and a bare decimal
// point: with two decimals, 25 goes from "25.00" to "25" and 29.97 stays. Zeros are cut only
// behind a decimal point, or "100" would shrink to "1".
QString trimmedNumber(double value, int decimals, const QLocale& locale)
{
    QString text = locale.toString(value, 'f', decimals);
    const QString point = locale.decimalPoint();
    if (decimals > 0 && text.contains(point)) {
        while (text.endsWith(locale.zeroDigit()))
            text.chop(locale.zeroDigit().size());
        if (text.endsWith(point))
            text.chop(point.size());
    }
    return text;
}
} // namespace

AVDetails load(const QString& path)
{
    AVDetails details;
    if (!QFileInfo::exists(path))
        return details;
    const std::unique_ptr<MovieFile> movie = MovieFile::open(path);
    if (!movie)
        return details;
    // A plain pointer taken from movie, which therefore has to stay alive until both loops are
    // done.
    const AVFormatContext* format = movie->formatContext();
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        if (std::optional<AVTrackDetail> detail = track(*format->streams[i]))
            details.tracks.push_back(std::move(*detail));
    }
    for (unsigned i = 0; i < format->nb_chapters; ++i) {
        // Inside this namespace a bare AVChapter is Branwick's own type, so FFmpeg's needs the
        // leading colons.
        const ::AVChapter* source = format->chapters[i];
        Branwick::AVChapter entry;
        entry.id = int(i);
        const AVDictionaryEntry* title = av_dict_get(source->metadata, "title", nullptr, 0);
        entry.title = title ? QString::fromUtf8(title->value) : QStringLiteral("Chapter %1").arg(i + 1);
        // Starts are counted in the chapter's own time base: 90000 ticks of 1/1000 s are 90 s. A
        // time base with a zero denominator gives a value that isn't finite, which becomes 0
        // below.
        const double start = double(source->start) * av_q2d(source->time_base);
        entry.start = std::isfinite(start) ? start : 0;
        details.chapters.push_back(std::move(entry));
    }
    return details;
}

std::optional<QString> dataRateText(std::optional<float> bitsPerSecond)
{
    // Written as a negated comparison so that NaN is refused along with zero and negative rates.
    if (!bitsPerSecond || !(*bitsPerSecond > 0))
        return std::nullopt;
    const QLocale locale;
    // 2,500,000 gives "2.5 Mbps", 3,000,000 gives "3 Mbps" and 128,000 stays below one megabit and
    // gives "128 kbps".
    const double megabits = double(*bitsPerSecond) / 1'000'000;
    if (megabits >= 1)
        return trimmedNumber(megabits, 1, locale) + QStringLiteral(" Mbps");
    return locale.toString(double(*bitsPerSecond) / 1000, 'f', 0) + QStringLiteral(" kbps");
}

std::optional<QString> frameRateText(std::optional<float> framesPerSecond)
{
    if (!framesPerSecond || !(*framesPerSecond > 0))
        return std::nullopt;
    return trimmedNumber(double(*framesPerSecond), 2, QLocale()) + QStringLiteral(" fps");
}

std::optional<QString> timeText(std::optional<double> seconds)
{
    if (!seconds || !std::isfinite(*seconds) || *seconds < 0)
        return std::nullopt;
    // Far beyond any recording; keeps the conversion defined.
    const auto total = static_cast<std::int64_t>(std::round(std::min(*seconds, 1e15)));
    // The form is chosen after rounding, so 3599.5 becomes 3600 and shows as "1:00:00", not
    // "60:00". The first part is unpadded and the later ones have two digits: 3725 gives
    // "1:02:05".
    if (total < 3600)
        return QStringLiteral("%1:%2").arg(total / 60).arg(total % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2:%3")
        .arg(total / 3600)
        .arg(total % 3600 / 60, 2, 10, QLatin1Char('0'))
        .arg(total % 60, 2, 10, QLatin1Char('0'));
}

} // namespace Branwick::AVDetailsLoader
