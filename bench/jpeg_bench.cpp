#include "jpeg_bench.h"

#include "bench_support.h"

#include "Branwick/JpegDecoding.h"
#include "Branwick/ThumbnailEncoding.h"

#include <QDir>
#include <QFile>

#include <vips/vips.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace Trovella::Bench {

namespace {

// libjpeg's eighth-size decode through libvips' loader, which crops to whole output pixels: the
// pixels to compare are that many.
struct Reference {
    int width = 0;
    int height = 0;
    int bands = 0;
    std::vector<std::uint8_t> pixels;
};

Reference libjpegEighth(const QByteArray& jpeg)
{
    Reference reference;
    VipsImage* image = nullptr;
    if (vips_jpegload_buffer(
            const_cast<char*>(jpeg.constData()), std::size_t(jpeg.size()), &image, "shrink", 8, nullptr)
        != 0)
        return reference;
    std::size_t size = 0;
    void* memory = vips_image_write_to_memory(image, &size);
    reference.width = vips_image_get_width(image);
    reference.height = vips_image_get_height(image);
    reference.bands = vips_image_get_bands(image);
    g_object_unref(image);
    if (memory) {
        const auto* bytes = static_cast<const std::uint8_t*>(memory);
        reference.pixels.assign(bytes, bytes + size);
        g_free(memory);
    }
    return reference;
}

bool samePixels(const Branwick::PixelBuffer& image, const Reference& reference)
{
    if (reference.pixels.empty() || image.bands != reference.bands || image.width < reference.width
        || image.height < reference.height)
        return false;
    const std::size_t rowBytes = std::size_t(reference.width) * std::size_t(reference.bands);
    for (int y = 0; y < reference.height; ++y) {
        if (!std::equal(reference.pixels.begin() + std::ptrdiff_t(std::size_t(y) * rowBytes),
                reference.pixels.begin() + std::ptrdiff_t(std::size_t(y + 1) * rowBytes),
                image.pixels.begin() + std::ptrdiff_t(std::size_t(y) * image.rowBytes())))
            return false;
    }
    return true;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int runJpegEighth(const QString& folder, int rounds)
{
    if (!Branwick::ensureVipsStarted())
        throw std::runtime_error("libvips did not start");
    vips_concurrency_set(1);
    vips_cache_set_max(0);
    std::vector<QByteArray> files;
    for (const QFileInfo& info : QDir(folder).entryInfoList({ QStringLiteral("*.jpg") }, QDir::Files, QDir::Name)) {
        QFile file(info.filePath());
        if (file.open(QIODevice::ReadOnly))
            files.push_back(file.readAll());
    }
    if (files.empty())
        throw std::runtime_error("no .jpg files in " + folder.toStdString());

    std::vector<double> ours;
    std::vector<double> libjpeg;
    int declined = 0;
    int different = 0;
    for (int round = 0; round < rounds; ++round) {
        double oursTotal = 0;
        double libjpegTotal = 0;
        for (const QByteArray& bytes : files) {
            // Wall time: libvips decodes on threads of its own, which this thread's processor time misses.
            auto start = Clock::now();
            const std::optional<Branwick::PixelBuffer> image
                = Branwick::JpegDecoding::decodeEighthFromDc({ {}, bytes });
            oursTotal += millisecondsSince(start);
            start = Clock::now();
            const Reference reference = libjpegEighth(bytes);
            libjpegTotal += millisecondsSince(start);
            if (round == 0) {
                declined += image ? 0 : 1;
                different += image && !samePixels(*image, reference) ? 1 : 0;
            }
        }
        ours.push_back(oursTotal / double(files.size()));
        libjpeg.push_back(libjpegTotal / double(files.size()));
    }
    std::printf("%zu JPEGs, %d rounds, time per file (median of rounds):\n", files.size(), rounds);
    std::printf("  from DC coefficients: %.2f ms\n", median(ours));
    std::printf("  libjpeg's eighth-size decode: %.2f ms\n", median(libjpeg));
    std::printf("ratio (ours / libjpeg's): %.3f\n", median(ours) / median(libjpeg));
    std::printf("declined: %d, other pixels than libjpeg's: %d\n", declined, different);
    return 0;
}

} // namespace Trovella::Bench
