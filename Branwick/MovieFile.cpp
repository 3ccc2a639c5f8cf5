/*
 * Opens a video or sound file through FFmpeg, from a path or from bytes in memory, and reads its
 * duration, display size, embedded artwork and single frames. Both ways of opening fill a Private,
 * whose open() sets up the demuxer and picks the video stream that the other methods use. frame()
 * makes a decoder for each call, seeks to before the wanted time, decodes forward and passes the
 * picture to convert(), which scales it and turns it upright. The demuxer is shared state: frame()
 * moves its reading place, and the deadline its interrupt callback checks has to be renewed before
 * each longer piece of work.
 */
#include "MovieFile.h"

#include <QFile>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <vector>

namespace Branwick {

namespace {

using Clock = std::chrono::steady_clock;

// Enough for any sane file; a damaged one that keeps the demuxer or decoder busy longer gives up.
constexpr auto openBudget = std::chrono::seconds(10);
constexpr auto frameBudget = std::chrono::seconds(10);
// Packets read while looking for one frame: a few key-frame intervals of any common video.
constexpr int maxPacketsPerFrame = 3000;
// Size of the buffer through which FFmpeg reads a file held in memory.
constexpr int ioBufferSize = 64 * 1024;

// Containers of video and audio files. Playlists, concatenation lists and image sequences are left
// out: they would make FFmpeg open other files or URLs named inside the one being catalogued.
constexpr const char* formatWhitelist
    = "mov,matroska,avi,mpeg,mpegts,mpegvideo,m4v,h264,hevc,flv,asf,ogg,wav,w64,flac,mp3,aac,ac3,eac3,dts,truehd,"
      "aiff,caf,ape,wv,amr,amrnb,amrwb,au,dv,mxf,rm,nut,tta,tak,mpc,mpc8,dsf,wtv,ivf,obu,xwma,voc,loas,mlp";

void ensureFFmpegQuiet()
{
    // Damaged files are expected input; FFmpeg would print a line for each of them.
    static std::once_flag once;
    // The log level belongs to the whole process, so setting it once is enough, even when several
    // threads open files at the same time.
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

// These FFmpeg functions take the address of a pointer and null it after freeing. Here that is the
// parameter, a copy, which leaves the unique_ptr's own pointer alone.
struct PacketDeleter {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameDeleter {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct CodecDeleter {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct ScaleDeleter {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};
using Packet = std::unique_ptr<AVPacket, PacketDeleter>;
using Frame = std::unique_ptr<AVFrame, FrameDeleter>;
using Decoder = std::unique_ptr<AVCodecContext, CodecDeleter>;
using Scaler = std::unique_ptr<SwsContext, ScaleDeleter>;

// The sides are limited before they are multiplied: at most 65536 * 65536 = 2^32, which the 64-bit
// product holds with ease.
bool isFrameSizeUsable(std::int64_t width, std::int64_t height)
{
    return width > 0 && height > 0 && width <= 65536 && height <= 65536 && width * height <= MovieFile::maxFramePixels;
}

// A display matrix reduced to quarter turns and mirrors: each coefficient -1, 0 or 1.
struct Orientation {
    int a = 1, b = 0, c = 0, d = 1;
    // Valid for what orientation() returns: a is 0 only in a quarter turn, where the target's x
    // comes from the source's y.
    bool swapsSides() const { return a == 0; }
};

// Picks the matrix that turns YUV into RGB. Tags without a case of their own are treated like
// untagged video: 1080 lines get BT.709, 576 lines BT.601.
int colorspaceCoefficients(AVColorSpace space, int height)
{
    switch (space) {
    case AVCOL_SPC_BT709:
        return SWS_CS_ITU709;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
        return SWS_CS_ITU601;
    case AVCOL_SPC_SMPTE240M:
        return SWS_CS_SMPTE240M;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
        return SWS_CS_BT2020;
    case AVCOL_SPC_FCC:
        return SWS_CS_FCC;
    default:
        // Untagged video: HD and larger is almost always BT.709, smaller BT.601.
        return height >= 720 ? SWS_CS_ITU709 : SWS_CS_ITU601;
    }
}

// The YUVJ formats mean full-range values by themselves, even when the frame's colour range is not
// tagged.
bool isFullRangeFormat(int format)
{
    switch (format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ411P:
        return true;
    default:
        return false;
    }
}

} // namespace

// FFmpeg's callbacks keep a pointer to this object, so it must stay at one address from open() on;
// MovieFile therefore holds it by unique_ptr.
struct MovieFile::Private {
    AVFormatContext* format = nullptr;
    AVIOContext* io = nullptr; // ours, for bytes in memory
    QByteArray bytes;
    std::int64_t position = 0;
    int videoStream = -1;
    Clock::time_point deadline;

    ~Private()
    {
        // Closed first, as the demuxer may still use our I/O context. With AVFMT_FLAG_CUSTOM_IO
        // set, FFmpeg leaves that context to us.
        if (format)
            avformat_close_input(&format);
        if (io) {
            // Freed through the context and not through the pointer first allocated, because
            // FFmpeg may have replaced the buffer with another.
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }

    // FFmpeg asks this during blocking operations; 1 makes it give up with an error.
    static int interrupted(void* opaque) { return Clock::now() > static_cast<Private*>(opaque)->deadline ? 1 : 0; }

    static int readBytes(void* opaque, std::uint8_t* buffer, int size)
    {
        auto* self = static_cast<Private*>(opaque);
        const std::int64_t left = self->bytes.size() - self->position;
        // The end is reported as AVERROR_EOF, since FFmpeg does not take a count of 0 as the end
        // of the data.
        if (left <= 0)
            return AVERROR_EOF;
        // May return less than asked for: with 100 bytes, position 90 and size 64 it copies 10,
        // and the next call reports the end.
        const int count = int(std::min<std::int64_t>(left, size));
        std::memcpy(buffer, self->bytes.constData() + self->position, std::size_t(count));
        self->position += count;
        return count;
    }

    static std::int64_t seekBytes(void* opaque, std::int64_t offset, int whence)
    {
        auto* self = static_cast<Private*>(opaque);
        const std::int64_t size = self->bytes.size();
        std::int64_t target = 0;
        // AVSEEK_FORCE is a flag that may be added to any of the modes, so it is masked off before
        // they are compared.
        switch (whence & ~AVSEEK_FORCE) {
        // A question about the length; the position must not move.
        case AVSEEK_SIZE:
            return size;
        case SEEK_SET:
            target = offset;
            break;
        case SEEK_CUR:
            target = self->position + offset;
            break;
        case SEEK_END:
            target = size + offset;
            break;
        default:
            return -1;
        }
        // The place just past the last byte is allowed: a read there reports the end. On failure
        // the old position stays.
        if (target < 0 || target > size)
            return -1;
        self->position = target;
        return target;
    }

    // Opens the demuxer, from `io` when that is set and otherwise from the URL, and looks for the
    // video stream. On failure the object is only fit to be destroyed.
    bool open(const char* url)
    {
        ensureFFmpegQuiet();
        format = avformat_alloc_context();
        if (!format)
            return false;
        // Set before the input is opened, so that opening is bound by the deadline too.
        format->interrupt_callback = { &Private::interrupted, this };
        if (io) {
            format->pb = io;
            format->flags |= AVFMT_FLAG_CUSTOM_IO;
        }
        // One budget for both opening the input and examining its streams.
        deadline = Clock::now() + openBudget;
        AVDictionary* options = nullptr;
        av_dict_set(&options, "format_whitelist", formatWhitelist, 0);
        av_dict_set(&options, "probesize", "5000000", 0); // bytes looked at to recognise the streams
        av_dict_set(&options, "protocol_whitelist", "file", 0);
        const int opened = avformat_open_input(&format, url, nullptr, &options);
        // avformat_open_input leaves the options it did not use in the dictionary, so it is freed
        // on success and on failure alike.
        av_dict_free(&options);
        // The failed call has also set `format` to null, so the destructor does not free it a
        // second time.
        if (opened < 0)
            return false; // avformat_open_input freed the context
        // Stream parameters and the duration estimate need a look at the first packets; a few
        // seconds of them are enough, and the whole file is never read for it.
        format->max_analyze_duration = 3 * AV_TIME_BASE;
        // Here the context is still open; the destructor closes it.
        if (avformat_find_stream_info(format, nullptr) < 0)
            return false;
        // Takes the first video stream that is not a cover picture, which containers also store as
        // video. Without one videoStream stays -1 and opening still succeeds, as for a sound file.
        for (unsigned i = 0; i < format->nb_streams; ++i) {
            const AVStream* stream = format->streams[i];
            if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO
                && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
                videoStream = int(i);
                break;
            }
        }
        return true;
    }

    const AVStream* video() const { return videoStream >= 0 ? format->streams[videoStream] : nullptr; }

    Orientation orientation() const
    {
        Orientation result;
        const AVStream* stream = video();
        if (!stream)
            return result;
        std::size_t size = 0;
        const auto* matrix
            = reinterpret_cast<const std::int32_t*>(av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size));
        // The matrix is nine 32-bit numbers; shorter side data must not be read as one.
        if (!matrix || size < 9 * sizeof(std::int32_t))
            return result;
        // These coefficients are 16.16 fixed point: 65536 is 1 and -65536 is -1.
        const auto unit = [](std::int32_t value) { return int(std::lround(value / 65536.0)); };
        // Elements 2 and 5 belong to the projective column and 6 and 7 are the translation. They
        // are left out, since convert() moves the turned picture back to the origin itself.
        const Orientation turned { unit(matrix[0]), unit(matrix[1]), unit(matrix[3]), unit(matrix[4]) };
        // At 45 degrees all four coefficients are about 0.707 in size and round to 1 or -1. That
        // fits neither pattern, and the picture stays unturned.
        const bool straight = std::abs(turned.a) == 1 && turned.b == 0 && turned.c == 0 && std::abs(turned.d) == 1;
        const bool quarter = turned.a == 0 && std::abs(turned.b) == 1 && std::abs(turned.c) == 1 && turned.d == 0;
        // Other angles are rare enough to show unturned rather than resample.
        return straight || quarter ? turned : result;
    }

    double sampleAspect() const
    {
        const AVRational aspect = av_guess_sample_aspect_ratio(format, const_cast<AVStream*>(video()), nullptr);
        // An unknown ratio comes as 0/1; the pixels are then taken as square.
        if (aspect.num <= 0 || aspect.den <= 0)
            return 1.0;
        const double value = av_q2d(aspect);
        // A ratio outside this range would stretch the picture to a useless strip, so it counts as
        // square as well.
        return value > 0.01 && value < 100 ? value : 1.0;
    }

    std::optional<RgbaImage> convert(const AVFrame& frame, int maxPixel) const;
};

// open() and fromBytes() pass a Private only after its own open() succeeded, so the other methods
// use d->format without checking it.
MovieFile::MovieFile(std::unique_ptr<Private> d)
    : d(std::move(d))
{
}

MovieFile::~MovieFile() = default;

std::unique_ptr<MovieFile> MovieFile::open(const QString& path)
{
    const QByteArray encoded = QFile::encodeName(path);
    struct stat status;
    // Only absolute paths to regular files get through. stat follows symbolic links, so a link to
    // a file works, while a directory, pipe or device is turned down before FFmpeg opens it.
    if (!encoded.startsWith('/') || ::stat(encoded.constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return nullptr;
    auto d = std::make_unique<Private>();
    // "file:" keeps FFmpeg from reading a protocol name out of the path.
    if (!d->open(("file:" + encoded).constData()))
        return nullptr;
    return std::unique_ptr<MovieFile>(new MovieFile(std::move(d)));
}

std::unique_ptr<MovieFile> MovieFile::fromBytes(QByteArray bytes)
{
    if (bytes.isEmpty())
        return nullptr;
    auto d = std::make_unique<Private>();
    // The bytes must be in place before FFmpeg reads, since readBytes() and seekBytes() find them
    // through the Private they are given.
    d->bytes = std::move(bytes);
    // Has to come from av_malloc, because FFmpeg may free or replace the buffer with its own
    // functions.
    auto* buffer = static_cast<unsigned char*>(av_malloc(ioBufferSize));
    if (!buffer)
        return nullptr;
    d->io = avio_alloc_context(buffer, ioBufferSize, 0, d.get(), &Private::readBytes, nullptr, &Private::seekBytes);
    if (!d->io) {
        // Without a context nothing owns the buffer yet; from here on the Private's destructor
        // frees it with the context.
        av_free(buffer);
        return nullptr;
    }
    // No URL is needed, as the data comes through `io`.
    if (!d->open(nullptr))
        return nullptr;
    return std::unique_ptr<MovieFile>(new MovieFile(std::move(d)));
}

// Prefers the container's duration and falls back to the longest stream.
std::optional<double> MovieFile::duration() const
{
    double seconds = -1;
    if (d->format->duration != AV_NOPTS_VALUE) {
        // The container counts in microseconds: 12500000 is 12.5 seconds.
        seconds = double(d->format->duration) / AV_TIME_BASE;
    } else {
        for (unsigned i = 0; i < d->format->nb_streams; ++i) {
            const AVStream* stream = d->format->streams[i];
            // Each stream counts in its own time base: 450000 units of 1/90000 second are 5
            // seconds. Streams without a duration are passed over.
            if (stream->duration != AV_NOPTS_VALUE && stream->time_base.den > 0)
                seconds = std::max(seconds, double(stream->duration) * av_q2d(stream->time_base));
        }
    }
    // Still -1 when neither the container nor a stream gave a duration.
    if (!std::isfinite(seconds) || seconds < 0)
        return std::nullopt;
    return seconds;
}

// The context stays owned by this object and is valid only while it lives.
const AVFormatContext* MovieFile::formatContext() const
{
    return d->format;
}

bool MovieFile::hasVideoTrack() const
{
    return d->videoStream >= 0;
}

std::optional<MovieFile::PixelSize> MovieFile::displaySize() const
{
    const AVStream* stream = d->video();
    if (!stream || stream->codecpar->width <= 0 || stream->codecpar->height <= 0)
        return std::nullopt;
    const double width = stream->codecpar->width * d->sampleAspect();
    const double height = stream->codecpar->height;
    double a = 1, b = 0, c = 0, e = 1; // the matrix as it is, fractions and all
    std::size_t size = 0;
    const auto* matrix
        = reinterpret_cast<const std::int32_t*>(av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size));
    if (matrix && size >= 9 * sizeof(std::int32_t)) {
        a = matrix[0] / 65536.0;
        b = matrix[1] / 65536.0;
        c = matrix[3] / 65536.0;
        e = matrix[4] / 65536.0;
    }
    // The extents of the turned picture; a turn or mirror can make them negative, hence the
    // absolute value. For 1920 x 1080 with a = 0, b = 1, c = -1, e = 0 the result is 1080 x 1920.
    const double displayWidth = std::abs(a * width + c * height);
    const double displayHeight = std::abs(b * width + e * height);
    // Converting a double beyond the 64-bit range to an integer is undefined, so sizes near that
    // range are refused first.
    constexpr double largest = double(std::numeric_limits<std::int64_t>::max() / 2);
    if (!std::isfinite(displayWidth) || !std::isfinite(displayHeight) || displayWidth >= largest
        || displayHeight >= largest)
        return std::nullopt;
    return PixelSize { std::int64_t(displayWidth), std::int64_t(displayHeight) };
}

// Returns the first attached picture as it is stored, still encoded. The bytes are copied, so they
// outlive the demuxer.
std::optional<QByteArray> MovieFile::artwork() const
{
    for (unsigned i = 0; i < d->format->nb_streams; ++i) {
        const AVStream* stream = d->format->streams[i];
        if ((stream->disposition & AV_DISPOSITION_ATTACHED_PIC) && stream->attached_pic.size > 0)
            return QByteArray(reinterpret_cast<const char*>(stream->attached_pic.data), stream->attached_pic.size);
    }
    return std::nullopt;
}

// With `exact`, decodes on to the frame shown at that time; without it, takes the first frame the
// decoder yields after the seek, which is quicker but may lie earlier. `seconds` counts from the
// start of the stream.
std::optional<RgbaImage> MovieFile::frame(double seconds, bool exact, int maxPixel)
{
    AVStream* stream = d->videoStream >= 0 ? d->format->streams[d->videoStream] : nullptr;
    if (!stream || maxPixel <= 0 || !std::isfinite(seconds) || seconds < 0)
        return std::nullopt;
    const AVCodecParameters* parameters = stream->codecpar;
    // Checks the size the container states before a decoder is made; convert() checks again, as a
    // decoded frame can have another size.
    if (!isFrameSizeUsable(parameters->width, parameters->height))
        return std::nullopt;
    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    if (!codec)
        return std::nullopt;
    Decoder decoder(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), parameters) < 0)
        return std::nullopt;
    // Parallelism comes from the import's workers; the decoder refuses frames over the limit before
    // allocating them.
    decoder->thread_count = 1;
    decoder->max_pixels = maxFramePixels;
    decoder->pkt_timebase = stream->time_base;
    if (avcodec_open2(decoder.get(), codec, nullptr) < 0)
        return std::nullopt;

    // The deadline from opening may be long past; unless renewed, the interrupt callback would
    // stop the reads below.
    d->deadline = Clock::now() + frameBudget;
    const double timeBase = av_q2d(stream->time_base);
    if (!(timeBase > 0))
        return std::nullopt;
    const std::int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    // Seconds to stream units: 2 seconds at 1/90000 are 180000. The cap keeps the rounding below
    // within 64 bits for absurdly late times.
    const double offset = std::min(seconds / timeBase, 1e15);
    const std::int64_t target = start + std::int64_t(std::llround(offset));
    // Seeks to a key frame at or before the target, because the frames that follow one need it for
    // decoding. If that fails, the start of the stream is tried; should this fail too, reading
    // goes on from the current place.
    if (av_seek_frame(d->format, d->videoStream, target, AVSEEK_FLAG_BACKWARD) < 0 && target != start)
        av_seek_frame(d->format, d->videoStream, start, AVSEEK_FLAG_BACKWARD);

    Packet packet(av_packet_alloc());
    Frame decoded(av_frame_alloc());
    Frame best;
    if (!packet || !decoded)
        return std::nullopt;
    bool done = false;
    bool draining = false;
    for (int packets = 0; !done && packets < maxPacketsPerFrame && Clock::now() <= d->deadline;) {
        if (!draining) {
            const int read = av_read_frame(d->format, packet.get());
            if (read < 0) {
                // Reached at the end of the file and on a read error, an expired deadline
                // included. The null packet tells the decoder to hand out the frames it still
                // holds back.
                draining = true;
                avcodec_send_packet(decoder.get(), nullptr);
            } else {
                const bool ours = packet->stream_index == d->videoStream;
                if (ours) {
                    // Only packets of the video stream count towards the limit; those of other
                    // streams are bounded by the deadline alone.
                    ++packets;
                    avcodec_send_packet(decoder.get(), packet.get()); // a damaged packet is skipped
                }
                // The packet's data is released before the next read fills it again, also for
                // streams that are skipped.
                av_packet_unref(packet.get());
                if (!ours)
                    continue;
            }
        }
        int received = 0;
        // One packet may yield no frame, one or several, so the decoder is emptied before more is
        // read. A result other than 0 means that it wants more input, has finished or failed.
        while (!done && (received = avcodec_receive_frame(decoder.get(), decoded.get())) == 0) {
            const std::int64_t pts = decoded->best_effort_timestamp;
            // With target 100 and frames at 80, 95 and 120, the first two become `best` in turn
            // and 120 ends the search, leaving 95. A frame at exactly 100 is kept too, until a
            // later one proves it the last. A frame without a timestamp cannot be placed and is
            // taken at once.
            if (!exact || pts == AV_NOPTS_VALUE || pts > target) {
                // The frame shown at `target` is the last one starting at or before it; a frame
                // after it is only taken when none came before.
                if (!best || !exact || pts == AV_NOPTS_VALUE)
                    best = std::move(decoded);
                done = true;
            } else {
                best = std::move(decoded);
            }
            // Moving the frame into `best` left `decoded` empty, and the decoder needs a frame to
            // fill.
            if (!decoded)
                decoded.reset(av_frame_alloc());
            if (!decoded)
                return std::nullopt;
        }
        if (draining && received != 0)
            break; // the decoder has given everything it had
    }
    // A search stopped by the packet limit or the deadline still uses the last frame it kept, if
    // there is one.
    if (!best)
        return std::nullopt;
    return d->convert(*best, maxPixel);
}

// Scales the frame to RGBA with square pixels, then copies it pixel by pixel into its upright
// position.
std::optional<RgbaImage> MovieFile::Private::convert(const AVFrame& frame, int maxPixel) const
{
    if (!isFrameSizeUsable(frame.width, frame.height) || frame.format < 0)
        return std::nullopt;
    // Widens or narrows the picture by the shape of its pixels: 720 x 576 with a ratio of 64:45 is
    // shown as 1024 x 576.
    const double displayWidth = frame.width * sampleAspect();
    const double displayHeight = frame.height;
    // maxPixel bounds the longer side, and the 1.0 prevents enlarging. 1024 x 576 with maxPixel
    // 512 gives 0.5, thus 512 x 288.
    const double scale = std::min(1.0, maxPixel / std::max(displayWidth, displayHeight));
    // A very narrow picture could round to 0, which is no valid size for the scaler: 2000 x 1 at a
    // scale of 0.1 keeps a height of 1.
    const int width = std::max(1, int(std::lround(displayWidth * scale)));
    const int height = std::max(1, int(std::lround(displayHeight * scale)));

    Scaler scaler(sws_getContext(frame.width, frame.height, AVPixelFormat(frame.format), width, height, AV_PIX_FMT_RGBA,
        SWS_AREA, nullptr, nullptr, nullptr));
    if (!scaler)
        return std::nullopt;
    const bool fullRange = frame.color_range == AVCOL_RANGE_JPEG || isFullRangeFormat(frame.format);
    // Source matrix and range first, then full range for the RGB output. The last three leave
    // brightness, contrast and saturation unchanged; 1 << 16 is 1.0 in fixed point.
    sws_setColorspaceDetails(scaler.get(), sws_getCoefficients(colorspaceCoefficients(frame.colorspace, frame.height)),
        fullRange ? 1 : 0, sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);

    // Rows are padded to a multiple of 64 bytes for the scaler's vector code: a width of 100 needs
    // 400 bytes and gets 448.
    const int stride = FFALIGN(width * 4, 64);
    std::vector<std::uint8_t> scaled(std::size_t(stride) * height + 64);
    std::uint8_t* planes[4] = { scaled.data(), nullptr, nullptr, nullptr };
    const int strides[4] = { stride, 0, 0, 0 };
    // sws_scale returns the number of rows written; anything but the full height means an
    // incomplete picture.
    if (sws_scale(scaler.get(), frame.data, frame.linesize, 0, frame.height, planes, strides) != height)
        return std::nullopt;

    // Turn by the display matrix: source pixel (x, y) lands on (a x + c y, b x + d y), moved back
    // into the picture.
    const Orientation turn = orientation();
    RgbaImage image;
    image.width = turn.swapsSides() ? height : width;
    image.height = turn.swapsSides() ? width : height;
    // The result has no padding, unlike the scaled rows, so the two need different strides in the
    // copy below.
    image.bytesPerRow = image.width * RgbaImage::bytesPerPixel;
    image.pixels.resize(std::size_t(image.bytesPerRow) * image.height);
    // The lowest coordinate the turn produces; subtracting it makes the picture start at 0. With a
    // = 0, b = 1, c = -1, d = 0 and 4 x 3 pixels, shiftX is -2 and shiftY 0: pixel (0, 0) lands on
    // (2, 0), the top right of the 3 x 4 result, and pixel (3, 2) on (0, 3).
    const int shiftX = std::min(turn.a, 0) * (width - 1) + std::min(turn.c, 0) * (height - 1);
    const int shiftY = std::min(turn.b, 0) * (width - 1) + std::min(turn.d, 0) * (height - 1);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = scaled.data() + std::size_t(y) * stride;
        for (int x = 0; x < width; ++x) {
            // The coefficients form a quarter turn, half turn or mirror, so each source pixel has
            // a target of its own and the result is filled without gaps.
            const int targetX = turn.a * x + turn.c * y - shiftX;
            const int targetY = turn.b * x + turn.d * y - shiftY;
            std::memcpy(image.pixels.data() + std::size_t(targetY) * image.bytesPerRow + std::size_t(targetX) * 4,
                row + std::size_t(x) * 4, 4);
        }
    }
    return image;
}

} // namespace Branwick
