/*
 * Makes small pictures, videos and sound files from computed pixels and samples, so that a test
 * knows what a decoder should find in them. The picture functions return encoded bytes, some of
 * them patched after encoding; writeFile puts bytes on disk, and writeMetadata reopens such a file
 * by path, so it has to run second. The video and sound writers mux straight to a path through
 * FFmpeg: streams and chapters are set up first, then come the header, the packets and the
 * trailer, in that order. A step passed to check throws when it fails, which stops the test
 * instead of letting it run on half a file.
 */
#include "MediaFixtures.h"

#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <exiv2/exiv2.hpp>
#include <vips/vips.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <stdexcept>

// After <cstdio>: it uses FILE without declaring it.
#include <jpeglib.h>

namespace MediaFixtures {

namespace {

// An ordinary function, not an assert macro: its argument is evaluated in every build, so calls
// with side effects can stand inside it.
void check(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(std::string("fixture: ") + what);
}

} // namespace

QByteArray image(const char* format, int width, int height, Rgb left, Rgb right, std::optional<std::uint8_t> alpha)
{
    // The static is initialised once, even with several threads, and keeps the result, so after a
    // failed start later calls throw as well.
    static const bool vipsReady = VIPS_INIT("MediaFixtures") == 0;
    check(vipsReady, "vips");
    const int bands = alpha ? 4 : 3;
    std::vector<std::uint8_t> pixels;
    pixels.reserve(std::size_t(width) * height * bands);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The halves meet at width / 2 rounded down, so an odd width gives its middle column
            // to the right: with 5 columns, 0 and 1 are left and 2 to 4 are right.
            for (std::uint8_t channel : (x < width / 2 ? left : right))
                pixels.push_back(channel);
            if (alpha)
                pixels.push_back(*alpha);
        }
    }
    VipsImage* picture
        = vips_image_new_from_memory_copy(pixels.data(), pixels.size(), width, height, bands, VIPS_FORMAT_UCHAR);
    check(picture, "image");
    void* buffer = nullptr;
    size_t length = 0;
    const std::string suffix = std::string(".") + format;
    // JPEG is saved without chroma subsampling, which would blend the two colours along the edge
    // between them. AVIF goes through the HEIF writer with AV1 named as its compression; for other
    // formats libvips picks the writer from the suffix.
    const int rc = suffix == ".jpg" ? vips_jpegsave_buffer(picture, &buffer, &length, "Q", 95, "strip", TRUE,
                       "subsample_mode", VIPS_FOREIGN_SUBSAMPLE_OFF, nullptr)
        : suffix == ".avif"         ? vips_heifsave_buffer(
                      picture, &buffer, &length, "compression", VIPS_FOREIGN_HEIF_COMPRESSION_AV1, "strip", TRUE, nullptr)
                            : vips_image_write_to_buffer(picture, suffix.c_str(), &buffer, &length, nullptr);
    // Released before the result is checked, so that a failed save does not leave the picture
    // behind.
    g_object_unref(picture);
    check(rc == 0, "save");
    // The bytes are copied into the array, so the buffer libvips allocated can go back to GLib,
    // whose allocator it came from.
    QByteArray bytes(static_cast<const char*>(buffer), qsizetype(length));
    g_free(buffer);
    return bytes;
}

QByteArray cmykJpeg(int width, int height, std::array<std::uint8_t, 4> ink)
{
    static const bool vipsReady = VIPS_INIT("MediaFixtures") == 0;
    check(vipsReady, "vips");
    std::vector<std::uint8_t> pixels;
    for (int i = 0; i < width * height; ++i)
        pixels.insert(pixels.end(), ink.begin(), ink.end());
    // Raw memory says nothing about colour: four bytes a pixel could as well be RGB with alpha.
    // The copy made below is tagged CMYK, which makes the JPEG writer store four ink components.
    VipsImage* bands
        = vips_image_new_from_memory_copy(pixels.data(), pixels.size(), width, height, 4, VIPS_FORMAT_UCHAR);
    check(bands, "image");
    VipsImage* cmyk = nullptr;
    check(vips_copy(bands, &cmyk, "interpretation", VIPS_INTERPRETATION_CMYK, nullptr) == 0, "cmyk");
    g_object_unref(bands);
    void* buffer = nullptr;
    size_t length = 0;
    const int rc = vips_jpegsave_buffer(cmyk, &buffer, &length, "strip", TRUE, nullptr);
    g_object_unref(cmyk);
    check(rc == 0, "save");
    QByteArray bytes(static_cast<const char*>(buffer), qsizetype(length));
    g_free(buffer);
    return bytes;
}

// The same arguments give the same bytes on every run, so two callers can compare results without
// sharing a buffer. jpegWithLayout and jpegFromWriter both start from it, which makes their JPEGs
// encodings of one picture.
std::vector<std::uint8_t> testPattern(int width, int height, int bands, unsigned seed)
{
    std::vector<std::uint8_t> pixels(std::size_t(width) * std::size_t(height) * std::size_t(bands));
    std::uint32_t state = seed;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Unsigned arithmetic wraps at 32 bits by definition, so the sequence does not depend
            // on the platform. It advances once per pixel, not per band: the bands of a pixel
            // share their noise.
            state = state * 1664525 + 1013904223;
            // The top four bits give 0 to 15, hence noise from -8 to 7. In a generator that wraps
            // at a power of two the low bits repeat after few steps, so the high ones are used.
            const int noise = int(state >> 28) - 8;
            // A checkerboard of cells 23 wide and 17 high: (0, 0) gives 0 + 0, even, so 200; (23,
            // 0) gives 1 + 0, odd, so 40; (23, 17) gives 2, so 200 again. Neither size is a
            // multiple of 8, so most edges fall inside JPEG blocks instead of on their borders.
            const bool stripe = (x / 23 + y / 17) % 2 == 0;
            // Band 0 rises from left to right, band 1 from top to bottom, band 2 holds the
            // checkerboard. At x = 99 of 100 the first is 255 * 99 / 100 = 252. A picture of one
            // band has the horizontal gradient only.
            const int values[3] = { 255 * x / width, 255 * y / height, stripe ? 200 : 40 };
            // The sum is clamped before it is narrowed to a byte: 0 with noise -3 stays 0 and does
            // not wrap to 253. There are three values to index, so bands must not exceed 3.
            for (int band = 0; band < bands; ++band)
                pixels[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * std::size_t(bands) + std::size_t(band)]
                    = std::uint8_t(std::clamp(values[band] + noise, 0, 255));
        }
    }
    return pixels;
}

QByteArray jpegWithLayout(int width, int height, const JpegLayout& layout)
{
    std::vector<std::uint8_t> pixels = testPattern(width, height, layout.bands, layout.seed);
    // Errors in a fixture end the test run: there is nothing to recover.
    jpeg_compress_struct info {};
    jpeg_error_mgr errors {};
    // The error handler has to be in place before the compressor is created, because creation
    // already reports through it.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long length = 0;
    // libjpeg allocates this buffer with malloc and may replace it as the output grows; the
    // pointer and length are final only after jpeg_finish_compress, and the caller frees it.
    jpeg_mem_dest(&info, &buffer, &length);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = layout.bands;
    info.in_color_space = layout.bands == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // Derives the settings from the input colour space, so that has to be set first. It also
    // resets what the lines below change, so they have to stay after it.
    jpeg_set_defaults(&info);
    // Stores the three components without conversion to YCbCr. This call rewrites the component
    // table, sampling factors and table numbers included, so it must precede the assignments to
    // comp_info.
    if (layout.rgb)
        jpeg_set_colorspace(&info, JCS_RGB);
    jpeg_set_quality(&info, layout.quality, TRUE);
    info.comp_info[0].h_samp_factor = layout.horizontal;
    info.comp_info[0].v_samp_factor = layout.vertical;
    // With the other components at 1, the first one's factors alone set the subsampling: 2 and 2
    // give 4:2:0 with MCUs of 16x16 pixels, 2 and 1 give 4:2:2, 1 and 1 give 4:4:4.
    for (int i = 1; i < info.num_components; ++i)
        info.comp_info[i].h_samp_factor = info.comp_info[i].v_samp_factor = 1;
    // Component 2 is Cr, and tables 0 are the luma ones. Cb keeps tables 1, its default in YCbCr.
    if (layout.crOnLumaTables && info.num_components == 3)
        info.comp_info[2].dc_tbl_no = info.comp_info[2].ac_tbl_no = 0;
    info.restart_interval = unsigned(layout.restartInterval);
    // The scan script is built from the component count and colour space, so both must be settled
    // by now.
    if (layout.progressive)
        jpeg_simple_progression(&info);
    info.optimize_coding = layout.optimized ? TRUE : FALSE;
    jpeg_start_compress(&info, TRUE);
    // jpeg_write_scanlines advances next_scanline itself, so it serves as loop counter and as the
    // index of the row to pass.
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = pixels.data() + std::size_t(info.next_scanline) * std::size_t(width) * std::size_t(layout.bands);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    QByteArray bytes(reinterpret_cast<const char*>(buffer), qsizetype(length));
    std::free(buffer);
    return bytes;
}

QByteArray jpegFromWriter(JpegWriter writer, int width, int height, const JpegLayout& layout)
{
    const std::vector<std::uint8_t> pixels = testPattern(width, height, layout.bands, layout.seed);
    if (writer == JpegWriter::libvips) {
        static const bool vipsReady = VIPS_INIT("MediaFixtures") == 0;
        check(vipsReady, "vips");
        VipsImage* picture = vips_image_new_from_memory_copy(
            pixels.data(), pixels.size(), width, height, layout.bands, VIPS_FORMAT_UCHAR);
        check(picture, "image");
        // libvips only offers subsampling on or off, so the exact factors are lost here. On is
        // asked for outright because the automatic mode drops subsampling at high quality, from 90
        // up, which is the layout's default.
        const bool subsampled = layout.horizontal != 1 || layout.vertical != 1;
        void* buffer = nullptr;
        size_t length = 0;
        const int rc = vips_jpegsave_buffer(picture, &buffer, &length, "Q", layout.quality, "subsample_mode",
            subsampled ? VIPS_FOREIGN_SUBSAMPLE_ON : VIPS_FOREIGN_SUBSAMPLE_OFF, "restart_interval",
            layout.restartInterval, "optimize_coding", layout.optimized, "interlace", layout.progressive, nullptr);
        g_object_unref(picture);
        check(rc == 0, "save");
        QByteArray bytes(static_cast<const char*>(buffer), qsizetype(length));
        g_free(buffer);
        return bytes;
    }
    // A PGM or PPM on its standard input, the JPEG on its output.
    QByteArray netpbm = QByteArray(layout.bands == 1 ? "P5\n" : "P6\n") + QByteArray::number(width) + ' '
        + QByteArray::number(height) + " 255\n";
    // The raw netpbm formats want the interleaved order testPattern produces, so the pixels follow
    // the header unchanged: for 640x480 in colour, "P6", "640 480 255", then 921600 bytes.
    netpbm.append(reinterpret_cast<const char*>(pixels.data()), qsizetype(pixels.size()));
    const QString sampling = QStringLiteral("%1x%2").arg(layout.horizontal).arg(layout.vertical);
    QStringList arguments { QStringLiteral("-"), QStringLiteral("-quality"), QString::number(layout.quality),
        QStringLiteral("-sampling-factor"), sampling };
    if (layout.progressive)
        arguments << QStringLiteral("-interlace") << QStringLiteral("JPEG");
    // The input's format is recognised from its P5 or P6 signature; standard output has no file
    // name to take one from, so the output needs the "jpeg:" prefix.
    arguments << QStringLiteral("jpeg:-");
    QProcess convert;
    convert.start(QStringLiteral("convert"), arguments);
    check(convert.waitForStarted(), "start convert");
    convert.write(netpbm);
    // Marks the end of the input once the written bytes have gone out. Without it convert would
    // keep waiting for more and the wait below would run into its limit of 60 seconds.
    convert.closeWriteChannel();
    check(convert.waitForFinished(60000), "convert");
    check(convert.exitStatus() == QProcess::NormalExit && convert.exitCode() == 0, "convert's exit");
    const QByteArray jpeg = convert.readAllStandardOutput();
    // A JPEG starts with these two bytes, the start-of-image marker, so an empty or foreign output
    // is caught here and not in the test that decodes it.
    check(jpeg.startsWith("\xff\xd8"), "convert's output");
    return jpeg;
}

// Replaces what the path held. The file is closed on return, so that writeMetadata can open it
// again by path.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    check(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "open for writing");
    check(file.write(bytes) == bytes.size(), "write");
}

// A missing file throws, whereas an empty one gives an empty array.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    check(file.open(QIODevice::ReadOnly), "open for reading");
    return file.readAll();
}

// The path must name an existing image that exiv2 recognises. Tags already in the file are read
// first and edited as copies, so those not listed here survive. exiv2 reports its own failures as
// exceptions, without check.
void writeMetadata(const QString& path, const std::vector<Tag>& tags, const QByteArray& exifThumbnail)
{
    auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
    image->readMetadata();
    Exiv2::ExifData exif = image->exifData();
    Exiv2::IptcData iptc = image->iptcData();
    for (const Tag& tag : tags) {
        if (tag.key.rfind("Iptc.", 0) == 0) {
            // IPTC values are added, not assigned, because a key such as a keyword may repeat: two
            // tags with that key give two entries.
            auto value = Exiv2::Value::create(Exiv2::string);
            value->read(tag.value);
            iptc.add(Exiv2::IptcKey(tag.key), value.get());
        } else if (tag.exiv2Type) {
            // The given type is used as it is, without asking exiv2 for the tag's usual one. The
            // value is added next to an entry that may already have the key, unlike the assignment
            // below.
            auto value = Exiv2::Value::create(Exiv2::TypeId(*tag.exiv2Type));
            value->read(tag.value);
            exif.add(Exiv2::ExifKey(tag.key), value.get());
        } else {
            // Finds the entry or creates it, so a repeated key overwrites. The text is parsed by
            // the tag's type: "40/10" becomes a rational for the f-number.
            exif[tag.key] = tag.value;
        }
    }
    if (!exifThumbnail.isEmpty()) {
        // The thumbnail is stored as entries of exif itself, so this has to happen before exif is
        // handed back to the image.
        Exiv2::ExifThumb thumb(exif);
        thumb.setJpegThumbnail(reinterpret_cast<const Exiv2::byte*>(exifThumbnail.constData()), exifThumbnail.size());
    }
    image->setExifData(exif);
    image->setIptcData(iptc);
    image->writeMetadata();
}

void writeCameraPhoto(const QString& path, int width, int height, const Camera& camera)
{
    writeFile(path, image("jpg", width, height, red, blue));
    // The pixels must be on disk before this call, which edits the file in place. The offset time
    // is the one tag here with an explicit type.
    writeMetadata(path,
        { { "Exif.Image.Make", camera.make }, { "Exif.Image.Model", camera.model }, { "Exif.Image.Orientation", "1" },
            { "Exif.Photo.LensModel", camera.lens }, { "Exif.Photo.FNumber", "40/10" },
            { "Exif.Photo.ExposureTime", "1/250" }, { "Exif.Photo.ISOSpeedRatings", "400" },
            { "Exif.Photo.FocalLength", "105/1" }, { "Exif.Photo.DateTimeOriginal", "2024:06:01 14:32:10" },
            { "Exif.Photo.OffsetTimeOriginal", "+02:00", exifAscii } });
}

// Callers asking for the same size and orientation get the same file, so a test that wants to
// change it must work on a copy.
QString cameraPhoto(int width, int height, int orientation)
{
    // The three statics live for the whole process. The folder is removed when they are destroyed
    // at exit, so a returned path must not be kept beyond that.
    static QTemporaryDir folder;
    static std::map<std::pair<int, int>, QByteArray> pictures;
    static std::mutex mutex;
    // Held until the function returns, so that a second thread cannot find the file by its name
    // while its tags are still being written.
    const std::lock_guard lock(mutex);
    check(folder.isValid(), "photo folder");
    const QString path = folder.filePath(QStringLiteral("IMG_%1x%2_%3.jpg").arg(width).arg(height).arg(orientation));
    if (QFile::exists(path))
        return path;
    // Encoding is the slow part and does not depend on the orientation, so the untagged JPEG is
    // kept per size: eight orientations of 4000x3000 are encoded once and written eight times.
    // Looking up a new size inserts an empty array, which marks it as not made yet.
    QByteArray& bytes = pictures[{ width, height }];
    if (bytes.isEmpty())
        bytes = jpegWithLayout(width, height, {});
    writeFile(path, bytes);
    writeMetadata(path,
        { { "Exif.Image.Make", "Trovella Optics" }, { "Exif.Image.Model", "Field 12" },
            { "Exif.Image.Orientation", std::to_string(orientation) },
            { "Exif.Photo.DateTimeOriginal", "2024:05:01 12:30:00" } });
    return path;
}

// width and height are those of the stored picture. For orientations 5 to 8 the shown picture has
// them swapped, so there x runs below height and y below width.
std::pair<int, int> storedPosition(int orientation, int x, int y, int width, int height)
{
    switch (orientation) {
    case 2:
        return { width - 1 - x, y };
    case 3:
        return { width - 1 - x, height - 1 - y };
    case 4:
        return { x, height - 1 - y };
    // From here on the shown x selects a stored row and the shown y a stored column. Orientation 6
    // on a 4000x3000 picture: shown (0, 0) is stored at (0, 2999), the bottom left corner, and
    // shown (2999, 0) at (0, 0).
    case 5:
        return { y, x };
    case 6:
        return { y, height - 1 - x };
    case 7:
        return { width - 1 - y, height - 1 - x };
    case 8:
        return { width - 1 - y, x };
    // Orientation 1, and any value outside 2 to 8, counts as upright.
    default:
        return { x, y };
    }
}

QByteArray jpegClaiming(int width, int height)
{
    QByteArray bytes = image("jpg", 16, 16, red, blue);
    // Starts after the two bytes of the start-of-image marker and looks for a baseline, extended
    // or progressive frame header. The bound leaves room for the size fields patched below.
    for (qsizetype i = 2; i + 9 < bytes.size(); ++i) {
        const auto marker = std::uint8_t(bytes[i + 1]);
        if (std::uint8_t(bytes[i]) == 0xff && (marker == 0xc0 || marker == 0xc1 || marker == 0xc2)) {
            // After the marker come the segment length (2) and the precision (1), then the height
            // and the width, high byte first. A height of 40000 is 0x9c40, so 0x9c and 0x40. The
            // fields have 16 bits: sizes up to 65535 fit.
            bytes[i + 5] = char(height >> 8);
            bytes[i + 6] = char(height & 0xff);
            bytes[i + 7] = char(width >> 8);
            bytes[i + 8] = char(width & 0xff);
            return bytes;
        }
    }
    throw std::runtime_error("fixture: no start of frame");
}

QByteArray pngClaiming(int width, int height)
{
    QByteArray bytes = image("png", 16, 16, red, blue);
    // Signature (8), chunk length (4), "IHDR" (4), then width and height; the chunk's CRC follows
    // its 13 data bytes and covers the type too.
    for (int k = 0; k < 4; ++k) {
        // PNG integers are big-endian, so k = 0 takes the top byte: a width of 100000 is stored as
        // 00 01 86 a0.
        bytes[16 + k] = char(width >> (24 - 8 * k));
        bytes[20 + k] = char(height >> (24 - 8 * k));
    }
    // The header's checksum must match the new size, or a reader could reject the chunk before it
    // looks at the dimensions. This is CRC-32 bit by bit, starting from all ones and inverted at
    // the end; 0 - (crc & 1) is a mask of all ones when the low bit is set and zero otherwise.
    std::uint32_t crc = 0xffffffff;
    for (int i = 12; i < 12 + 4 + 13; ++i) {
        crc ^= std::uint8_t(bytes[i]);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320 & (0 - (crc & 1)));
    }
    crc = ~crc;
    // The checksum's place follows from the layout: 8 + 4 + 4 + 13 = 29.
    for (int k = 0; k < 4; ++k)
        bytes[29 + k] = char(crc >> (24 - 8 * k));
    return bytes;
}

QByteArray pngWithChunkClaiming(std::uint32_t length)
{
    QByteArray bytes = image("png", 16, 16, red, blue);
    QByteArray chunk;
    for (int k = 0; k < 4; ++k)
        chunk.append(char(length >> (24 - 8 * k)));
    // Four letters of chunk type, then the keyword, which the first of the zero bytes ends. The
    // data present is 7 + 64 = 71 bytes, whatever length says, and no checksum follows it, so a
    // reader that believes a larger length runs on into the next chunks.
    chunk.append("zTXtComment");
    chunk.append(QByteArray(64, '\0'));
    // A chunk takes 12 bytes besides its data (length, type, checksum), so the header chunk ends
    // at offset 33.
    bytes.insert(8 + 12 + 13, chunk); // after the signature and the header chunk
    return bytes;
}

namespace {

// Owns the output context, so that it is released when a check throws as well. The file is closed
// separately and first, because avformat_free_context does not do it; pb stays null until
// avio_open succeeds.
struct Muxer {
    AVFormatContext* format = nullptr;
    ~Muxer()
    {
        if (format) {
            if (format->pb)
                avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }
};

struct Encoder {
    AVCodecContext* context = nullptr;
    ~Encoder() { avcodec_free_context(&context); }
};

// Sends one frame and writes the packets that are ready, which may be none while the encoder holds
// some back. A null frame ends the stream and brings out the rest; after it the encoder takes no
// more frames.
void drain(AVCodecContext* encoder, AVFormatContext* format, AVStream* stream, AVFrame* frame)
{
    check(avcodec_send_frame(encoder, frame) >= 0, "send frame");
    AVPacket* packet = av_packet_alloc();
    while (avcodec_receive_packet(encoder, packet) == 0) {
        if (packet->duration == 0 && encoder->codec_type == AVMEDIA_TYPE_VIDEO)
            packet->duration = 1; // one frame, so that the last one counts in the duration
        // The muxer may have changed the stream's time base when it wrote the header. If 1/10
        // became 1/10240, frame 3 moves from 3 to 3072. The duration above is in the encoder's
        // units, so it has to be set before this.
        av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
        packet->stream_index = stream->index;
        // The muxer takes over the packet's data and leaves the packet blank, ready for the next
        // round.
        check(av_interleaved_write_frame(format, packet) >= 0, "write packet");
    }
    av_packet_free(&packet);
}

} // namespace

void writeVideo(const QString& path, const char* format, int width, int height, double seconds, double switchAt,
    std::optional<double> rotation, int framesPerSecond)
{
    const QByteArray file = QFile::encodeName(path);
    Muxer muxer;
    check(avformat_alloc_output_context2(&muxer.format, nullptr, format, file.constData()) >= 0, "muxer");
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    check(codec, "mpeg4 encoder");
    AVStream* stream = avformat_new_stream(muxer.format, nullptr);
    Encoder encoder { avcodec_alloc_context3(codec) };
    AVCodecContext* context = encoder.context;
    context->width = width;
    context->height = height;
    context->pix_fmt = AV_PIX_FMT_YUV420P;
    // One tick is one frame, so a frame's index serves as its timestamp.
    context->time_base = AVRational { 1, framesPerSecond };
    context->framerate = AVRational { framesPerSecond, 1 };
    context->gop_size = 600; // the largest the encoder takes: every frame after the first is predicted
    context->max_b_frames = 0;
    context->bit_rate = 400000;
    // The frames are made by swscale's default matrix, BT.601 at video range; said so, as cameras
    // say theirs, so that a player does not guess BT.709 for a large frame.
    context->colorspace = AVCOL_SPC_SMPTE170M;
    context->color_primaries = AVCOL_PRI_SMPTE170M;
    context->color_trc = AVCOL_TRC_SMPTE170M;
    context->color_range = AVCOL_RANGE_MPEG;
    // Such containers keep the codec's setup data in their header and not in the stream. The flag
    // counts only if set before the encoder opens, and the parameters are copied after opening,
    // when that data exists.
    if (muxer.format->oformat->flags & AVFMT_GLOBALHEADER)
        context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    check(avcodec_open2(context, codec, nullptr) >= 0, "open encoder");
    check(avcodec_parameters_from_context(stream->codecpar, context) >= 0, "parameters");
    stream->time_base = context->time_base;
    // Has to precede the header, which is where the matrix is stored. The stream owns the memory.
    if (rotation) {
        auto* matrix = reinterpret_cast<std::int32_t*>(
            av_stream_new_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(std::int32_t)));
        check(matrix, "display matrix");
        av_display_rotation_set(matrix, *rotation);
    }
    check(avio_open(&muxer.format->pb, file.constData(), AVIO_FLAG_WRITE) >= 0, "open output");
    check(avformat_write_header(muxer.format, nullptr) >= 0, "header");

    // Input and output have the same size, so only the pixel format changes.
    SwsContext* scaler = sws_getContext(
        width, height, AV_PIX_FMT_RGB24, width, height, AV_PIX_FMT_YUV420P, SWS_POINT, nullptr, nullptr, nullptr);
    AVFrame* frame = av_frame_alloc();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = width;
    frame->height = height;
    check(av_frame_get_buffer(frame, 0) >= 0, "frame buffer");
    std::vector<std::uint8_t> rgb(std::size_t(width) * height * 3);
    const int frames = int(std::lround(seconds * framesPerSecond));
    for (int index = 0; index < frames; ++index) {
        // Rounded like the frame count, so both fall on whole frames: a switch at 1.0 s and 10
        // frames per second makes frame 10 the first green one. A switch at or after the end
        // leaves no green frame.
        const bool later = index >= int(std::lround(switchAt * framesPerSecond));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const Rgb colour = later ? green : (x < width / 2 ? red : blue);
                std::copy(colour.begin(), colour.end(), rgb.begin() + (std::size_t(y) * width + x) * 3);
            }
        // The encoder may still hold a reference to the previous picture's buffer; in that case
        // the frame gets a buffer of its own before it is overwritten.
        check(av_frame_make_writable(frame) >= 0, "writable");
        const std::uint8_t* source[1] = { rgb.data() };
        const int sourceStride[1] = { width * 3 };
        sws_scale(scaler, source, sourceStride, 0, height, frame->data, frame->linesize);
        frame->pts = index;
        drain(context, muxer.format, stream, frame);
    }
    // Brings out the packets still held back; this must come before the trailer, after which no
    // packet can be written.
    drain(context, muxer.format, stream, nullptr);
    check(av_write_trailer(muxer.format) >= 0, "trailer");
    av_frame_free(&frame);
    sws_freeContext(scaler);
}

void writeAudio(const QString& path, const char* format, double seconds, const QByteArray& coverJpeg)
{
    const QByteArray file = QFile::encodeName(path);
    Muxer muxer;
    check(avformat_alloc_output_context2(&muxer.format, nullptr, format, file.constData()) >= 0, "muxer");
    const bool isFlac = std::string(format) == "flac";
    // Any format other than "flac" gets 16-bit PCM, so the container must be one that accepts it.
    const AVCodec* codec = avcodec_find_encoder(isFlac ? AV_CODEC_ID_FLAC : AV_CODEC_ID_PCM_S16LE);
    check(codec, "audio encoder");
    AVStream* stream = avformat_new_stream(muxer.format, nullptr);
    Encoder encoder { avcodec_alloc_context3(codec) };
    AVCodecContext* context = encoder.context;
    context->sample_rate = 8000;
    context->sample_fmt = AV_SAMPLE_FMT_S16;
    av_channel_layout_default(&context->ch_layout, 1);
    // One tick is one sample, so timestamps below are sample counts.
    context->time_base = AVRational { 1, 8000 };
    check(avcodec_open2(context, codec, nullptr) >= 0, "open encoder");
    check(avcodec_parameters_from_context(stream->codecpar, context) >= 0, "parameters");
    stream->time_base = context->time_base;
    // The cover is a stream of its own without an encoder: the JPEG bytes go into the file as they
    // are. The stream has to exist before the header is written, while its single packet can only
    // follow it.
    AVStream* cover = nullptr;
    if (!coverJpeg.isEmpty()) {
        cover = avformat_new_stream(muxer.format, nullptr);
        cover->disposition = AV_DISPOSITION_ATTACHED_PIC;
        cover->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
        cover->codecpar->codec_id = AV_CODEC_ID_MJPEG;
        // Opened only for its width and height, which a stream without an encoder has to be told.
        VipsImage* header
            = vips_image_new_from_buffer(coverJpeg.constData(), std::size_t(coverJpeg.size()), "", nullptr);
        check(header, "cover header");
        cover->codecpar->width = vips_image_get_width(header);
        cover->codecpar->height = vips_image_get_height(header);
        g_object_unref(header);
    }
    check(avio_open(&muxer.format->pb, file.constData(), AVIO_FLAG_WRITE) >= 0, "open output");
    check(avformat_write_header(muxer.format, nullptr) >= 0, "header");
    if (cover) {
        AVPacket* packet = av_packet_alloc();
        check(av_new_packet(packet, int(coverJpeg.size())) >= 0, "cover packet");
        std::copy(coverJpeg.begin(), coverJpeg.end(), packet->data);
        packet->stream_index = cover->index;
        packet->flags |= AV_PKT_FLAG_KEY;
        check(av_interleaved_write_frame(muxer.format, packet) >= 0, "write cover");
        av_packet_free(&packet);
    }
    // FLAC fixes its frame size when the encoder opens; PCM reports 0 and takes any number of
    // samples, so a size is chosen for it.
    const int frameSize = context->frame_size > 0 ? context->frame_size : 1024;
    AVFrame* frame = av_frame_alloc();
    frame->format = context->sample_fmt;
    frame->nb_samples = frameSize;
    av_channel_layout_copy(&frame->ch_layout, &context->ch_layout);
    frame->sample_rate = context->sample_rate;
    check(av_frame_get_buffer(frame, 0) >= 0, "frame buffer");
    const int total = int(std::lround(seconds * context->sample_rate));
    for (int done = 0; done < total; done += frameSize) {
        check(av_frame_make_writable(frame) >= 0, "writable");
        // The last frame may be shorter: 0.5 s are 4000 samples, and with frames of 1024 the
        // fourth starts at 3072 and holds 928.
        frame->nb_samples = std::min(frameSize, total - done);
        auto* samples = reinterpret_cast<std::int16_t*>(frame->data[0]);
        // The phase is computed from the position in the whole tone, done + i, so there is no jump
        // between frames.
        for (int i = 0; i < frame->nb_samples; ++i)
            samples[i] = std::int16_t(3000 * std::sin((done + i) * 2 * M_PI * 440 / context->sample_rate));
        frame->pts = done;
        drain(context, muxer.format, stream, frame);
    }
    drain(context, muxer.format, stream, nullptr);
    check(av_write_trailer(muxer.format) >= 0, "trailer");
    av_frame_free(&frame);
}

// Uses no encoder: a JPEG is already a complete MJPEG frame and PCM is plain samples, so the
// packets are filled by hand.
void writeTracksAndChapters(const QString& path, int width, int height, const std::vector<std::string>& languages,
    const std::vector<Chapter>& chapters)
{
    const QByteArray file = QFile::encodeName(path);
    Muxer muxer;
    check(avformat_alloc_output_context2(&muxer.format, nullptr, "matroska", file.constData()) >= 0, "muxer");
    AVStream* video = avformat_new_stream(muxer.format, nullptr);
    video->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    video->codecpar->codec_id = AV_CODEC_ID_MJPEG;
    video->codecpar->width = width;
    video->codecpar->height = height;
    video->time_base = AVRational { 1, 10 };
    video->avg_frame_rate = AVRational { 10, 1 };
    std::vector<AVStream*> audio;
    for (const std::string& language : languages) {
        AVStream* stream = avformat_new_stream(muxer.format, nullptr);
        stream->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
        stream->codecpar->codec_id = AV_CODEC_ID_PCM_S16LE;
        stream->codecpar->sample_rate = 8000;
        stream->codecpar->format = AV_SAMPLE_FMT_S16;
        av_channel_layout_default(&stream->codecpar->ch_layout, 1);
        stream->time_base = AVRational { 1, 8000 };
        // Without a name the tag is left out altogether, which differs from writing an empty one.
        if (!language.empty())
            av_dict_set(&stream->metadata, "language", language.c_str(), 0);
        audio.push_back(stream);
    }
    for (const Chapter& chapter : chapters) {
        // Allocated with FFmpeg's allocator because the context takes the chapter over and frees
        // it along with itself.
        auto* entry = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
        check(entry, "chapter");
        // Numbered from 1, as Matroska does not allow 0 as a chapter's identifier.
        entry->id = muxer.format->nb_chapters + 1;
        entry->time_base = AVRational { 1, 1000 };
        // Times are whole milliseconds: a start of 0.25 s gives 250 to 350.
        entry->start = std::llround(chapter.start * 1000);
        entry->end = entry->start + 100;
        if (!chapter.title.empty())
            av_dict_set(&entry->metadata, "title", chapter.title.c_str(), 0);
        // av_dynarray_add counts in an int while the context's count is unsigned, hence the copy
        // there and back. On failure it frees the list and sets it to null, which the check below
        // catches.
        int count = int(muxer.format->nb_chapters);
        av_dynarray_add(&muxer.format->chapters, &count, entry);
        check(muxer.format->chapters, "chapter list");
        muxer.format->nb_chapters = unsigned(count);
    }
    check(avio_open(&muxer.format->pb, file.constData(), AVIO_FLAG_WRITE) >= 0, "open output");
    check(avformat_write_header(muxer.format, nullptr) >= 0, "header");
    const QByteArray jpeg = image("jpg", width, height, red, blue);
    // 100 ms of silence: 800 samples at 8000 Hz, two bytes each.
    const QByteArray samples(800 * 2, '\0');
    AVPacket* packet = av_packet_alloc();
    // Ten rounds of 100 ms make the second. Each round writes the picture and then a piece of
    // every audio track, which keeps the streams close together in time.
    for (int index = 0; index < 10; ++index) {
        const auto write = [&](AVStream* stream, const QByteArray& bytes, std::int64_t pts, std::int64_t duration) {
            check(av_new_packet(packet, int(bytes.size())) >= 0, "packet");
            std::copy(bytes.begin(), bytes.end(), packet->data);
            packet->stream_index = stream->index;
            // Times come in as milliseconds and are converted to the stream's time base, read here
            // because writing the header may have changed it. Decoding and display times are
            // equal, as no frame depends on a later one.
            packet->pts = packet->dts = av_rescale_q(pts, AVRational { 1, 1000 }, stream->time_base);
            packet->duration = av_rescale_q(duration, AVRational { 1, 1000 }, stream->time_base);
            packet->flags |= AV_PKT_FLAG_KEY;
            check(av_interleaved_write_frame(muxer.format, packet) >= 0, "write");
        };
        write(video, jpeg, index * 100, 100);
        for (AVStream* stream : audio)
            write(stream, samples, index * 100, 100);
    }
    av_packet_free(&packet);
    check(av_write_trailer(muxer.format) >= 0, "trailer");
}

} // namespace MediaFixtures
