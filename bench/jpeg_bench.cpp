/*
 * Decodes the same files in memory with two eighth-size decoders and compares their processor time
 * and their pixels. A first pass, outside the timing, marks the files the DC decode declines. Each
 * round then runs both decoders on one file after the other and keeps an average per file, and the
 * median over the rounds is what gets printed. The marks let the declined files be totalled a
 * second time on their own.
 */
#include "jpeg_bench.h"

#include "bench_support.h"

#include "Branwick/JpegDecoding.h"

#include <QDir>
#include <QFile>

#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace Trovella::Bench {

namespace {

// libjpeg hands its callbacks only a pointer to the error manager. The manager has to stay the
// first member, so that this pointer can be cast back to the whole struct and reach the jump
// buffer.
struct ErrorJump {
    jpeg_error_mgr manager {};
    std::jmp_buf jump {};
};

// libjpeg requires that its error handler doesn't return. Jumping with the value 1 makes setjmp
// come back a second time, now nonzero, and so enter the failure branch.
[[noreturn]] void jumpOut(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<ErrorJump*>(info->err)->jump, 1);
}

// libjpeg's own eighth-size decode (the DCT's scaling), as a competent caller writes it: 8-bit
// grey or RGB rows into one buffer. Absent when libjpeg fails.
std::optional<Branwick::PixelBuffer> libjpegEighth(const QByteArray& jpeg)
{
    jpeg_decompress_struct info {};
    ErrorJump error;
    info.err = jpeg_std_error(&error.manager);
    // The stock handler ends the process, so a single broken file would stop the benchmark. The
    // stock message output would write to the error stream.
    error.manager.error_exit = jumpOut;
    error.manager.output_message = [](j_common_ptr) {};
    Branwick::PixelBuffer image;
    // Has to be in place before the first decoder call that can fail, as the error handler jumps
    // here. The decoder's memory is released on this path too.
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return std::nullopt;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(jpeg.constData()), (unsigned long)jpeg.size());
    jpeg_read_header(&info, TRUE);
    // Sizes round up: 4032 × 3024 becomes 504 × 378, and a width of 100 becomes 13.
    info.scale_num = 1;
    info.scale_denom = 8;
    info.out_color_space = info.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_start_decompress(&info);
    // The output size is final only once decompression has started, so the buffer can't be
    // allocated earlier.
    image.width = int(info.output_width);
    image.height = int(info.output_height);
    image.bands = info.output_components;
    image.pixels.resize(image.rowBytes() * std::size_t(image.height));
    while (info.output_scanline < info.output_height) {
        // Reading a row advances output_scanline, so the target row is worked out anew on each
        // turn and the loop ends by itself.
        JSAMPROW row = image.pixels.data() + image.rowBytes() * info.output_scanline;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return image;
}

// A missing result never matches, not even another missing one, so a file that neither decoder can
// read counts as different.
bool samePixels(const std::optional<Branwick::PixelBuffer>& ours, const std::optional<Branwick::PixelBuffer>& theirs)
{
    return ours && theirs && ours->width == theirs->width && ours->height == theirs->height
        && ours->bands == theirs->bands && ours->pixels == theirs->pixels;
}

} // namespace

// The return value is 0 only when all files gave the same pixels in both decoders, and 1
// otherwise, so a script can use the benchmark as a check.
int runJpegEighth(const QString& folder, int rounds)
{
    std::vector<QByteArray> files;
    const QStringList patterns { QStringLiteral("*.jpg"), QStringLiteral("*.jpeg"), QStringLiteral("*.JPG"),
        QStringLiteral("*.JPEG") };
    for (const QFileInfo& info : QDir(folder).entryInfoList(patterns, QDir::Files, QDir::Name)) {
        QFile file(info.filePath());
        // Files that can't be opened are left out, and the averages divide by the number actually
        // read.
        if (file.open(QIODevice::ReadOnly))
            files.push_back(file.readAll());
    }
    if (files.empty())
        throw std::runtime_error("no JPEG files in " + folder.toStdString());

    // Which files the DC decode declines: those cost the attempt and libjpeg's decode.
    std::vector<bool> declined(files.size());
    for (std::size_t i = 0; i < files.size(); ++i)
        declined[i] = !Branwick::JpegDecoding::decodeEighthFromDc({ {}, files[i] });
    const auto declinedCount = std::size_t(std::count(declined.begin(), declined.end(), true));

    std::vector<double> ours, theirs, oursDeclined, theirsDeclined;
    int different = 0;
    for (int round = 0; round < rounds; ++round) {
        double oursTotal = 0, theirsTotal = 0, oursDeclinedTotal = 0, theirsDeclinedTotal = 0;
        for (std::size_t i = 0; i < files.size(); ++i) {
            // Processor time of this thread: both decode here, and other processes inflate it less.
            double start = threadMilliseconds();
            const std::optional<Branwick::PixelBuffer> image = Branwick::JpegDecoding::decode({ {}, files[i] }, 8);
            const double oursTime = threadMilliseconds() - start;
            start = threadMilliseconds();
            const std::optional<Branwick::PixelBuffer> reference = libjpegEighth(files[i]);
            const double theirsTime = threadMilliseconds() - start;
            oursTotal += oursTime;
            theirsTotal += theirsTime;
            if (declined[i]) {
                oursDeclinedTotal += oursTime;
                theirsDeclinedTotal += theirsTime;
            }
            // One comparison per file is enough, as later rounds decode the same bytes. It comes
            // after both times have been taken and so isn't measured.
            if (round == 0 && !samePixels(image, reference))
                ++different;
        }
        ours.push_back(oursTotal / double(files.size()));
        theirs.push_back(theirsTotal / double(files.size()));
        // Without declined files the average would divide by zero; the printing below has the same
        // guard, so it never takes the median of these lists while they are empty.
        if (declinedCount > 0) {
            oursDeclined.push_back(oursDeclinedTotal / double(declinedCount));
            theirsDeclined.push_back(theirsDeclinedTotal / double(declinedCount));
        }
    }
    std::printf("%zu JPEGs (%zu declined by the DC decode), %d rounds, processor time per file (median of rounds):\n",
        files.size(), declinedCount, rounds);
    std::printf("  the thumbnail path's eighth-size decode: %.2f ms\n", median(ours));
    std::printf("  libjpeg's eighth-size decode: %.2f ms\n", median(theirs));
    std::printf("ratio (ours / libjpeg's, below 1 is faster): %.3f\n", median(ours) / median(theirs));
    if (declinedCount > 0) {
        std::printf("declined files alone: ours %.2f ms, libjpeg's %.2f ms, ratio %.3f\n", median(oursDeclined),
            median(theirsDeclined), median(oursDeclined) / median(theirsDeclined));
    }
    std::printf("files with other pixels than libjpeg's: %d\n", different);
    return different == 0 ? 0 : 1;
}

} // namespace Trovella::Bench
