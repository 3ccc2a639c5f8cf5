#include "ColorProfiles.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace Branwick::ColorProfiles {

namespace {

struct TransformDeleter {
    void operator()(void* transform) const { cmsDeleteTransform(transform); }
};
using Transform = std::shared_ptr<void>;

// What a transform reads: 8-bit RGB, or floats (0 to 1 for white) of RGB or grey. It always writes
// 8-bit sRGB.
enum class Input { rgb8, rgbFloat, greyFloat };

struct CacheKey {
    QByteArray profile;
    Input input;
    bool operator==(const CacheKey&) const = default;
};

// Most recently used first. A transform taken out stays valid while its user holds it, even if it
// is dropped from here meanwhile.
constexpr std::size_t cacheSize = 8;
std::mutex cacheMutex;
std::vector<std::pair<CacheKey, Transform>> cache;

Transform made(const CacheKey& key)
{
    cmsHPROFILE input = cmsOpenProfileFromMem(key.profile.constData(), cmsUInt32Number(key.profile.size()));
    if (!input)
        return {};
    const cmsColorSpaceSignature space = key.input == Input::greyFloat ? cmsSigGrayData : cmsSigRgbData;
    const cmsUInt32Number format = key.input == Input::rgb8 ? TYPE_RGB_8
        : key.input == Input::rgbFloat                      ? TYPE_RGB_FLT
                                                            : TYPE_GRAY_FLT;
    Transform transform;
    if (cmsGetColorSpace(input) == space) {
        cmsHPROFILE sRGB = cmsCreate_sRGBProfile();
        // No cache inside the transform: one transform is used by several threads at once.
        if (cmsHTRANSFORM handle = sRGB
                ? cmsCreateTransform(input, format, sRGB, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE)
                : nullptr)
            transform = Transform(handle, TransformDeleter {});
        if (sRGB)
            cmsCloseProfile(sRGB);
    }
    cmsCloseProfile(input);
    return transform;
}

// The transform of a profile; damaged profiles are remembered as null so they are parsed once.
Transform transformFor(const CacheKey& key)
{
    {
        const std::lock_guard lock(cacheMutex);
        const auto found
            = std::find_if(cache.begin(), cache.end(), [&](const auto& entry) { return entry.first == key; });
        if (found != cache.end()) {
            std::rotate(cache.begin(), found, found + 1);
            return cache.front().second;
        }
    }
    Transform transform = made(key); // outside the lock: parsing takes a while
    const std::lock_guard lock(cacheMutex);
    cache.insert(cache.begin(), { key, transform });
    if (cache.size() > cacheSize)
        cache.pop_back();
    return transform;
}

std::uint8_t encodedSRGB(float linear)
{
    // Also catches NaN.
    if (!(linear > 0.0f))
        return 0;
    if (linear >= 1.0f)
        return 255;
    const double encoded = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(double(linear), 1 / 2.4) - 0.055;
    return std::uint8_t(std::lround(encoded * 255));
}

} // namespace

bool convertToSRGB(PixelBuffer& image, const QByteArray& profile)
{
    if (image.bands != 3 || !image.isConsistent() || profile.isEmpty())
        return false;
    const Transform transform = transformFor({ profile, Input::rgb8 });
    if (!transform)
        return false;
    for (int y = 0; y < image.height; ++y) {
        std::uint8_t* row = image.pixels.data() + std::size_t(y) * image.rowBytes();
        cmsDoTransform(transform.get(), row, row, cmsUInt32Number(image.width));
    }
    return true;
}

PixelBuffer linearToSRGB(
    const float* samples, int width, int height, int bands, bool hasAlpha, const QByteArray& profile)
{
    const int colours = bands - (hasAlpha ? 1 : 0);
    if (!samples || width <= 0 || height <= 0 || (colours != 1 && colours != 3) || bands > 4)
        return {};
    const std::size_t count = std::size_t(width) * std::size_t(height);
    // Flattened onto black, which in linear light is a product.
    std::vector<float> flat(count * std::size_t(colours));
    for (std::size_t i = 0; i < count; ++i) {
        const float* pixel = samples + i * std::size_t(bands);
        const float alpha = hasAlpha ? std::clamp(pixel[bands - 1], 0.0f, 1.0f) : 1.0f;
        for (int c = 0; c < colours; ++c)
            flat[i * std::size_t(colours) + std::size_t(c)] = std::isfinite(pixel[c]) ? pixel[c] * alpha : 0.0f;
    }
    const Transform transform = profile.isEmpty()
        ? Transform()
        : transformFor({ profile, colours == 3 ? Input::rgbFloat : Input::greyFloat });
    PixelBuffer image;
    image.width = width;
    image.height = height;
    image.bands = transform ? 3 : colours;
    image.pixels.resize(count * std::size_t(image.bands));
    if (transform) {
        for (int y = 0; y < height; ++y) {
            cmsDoTransform(transform.get(), flat.data() + std::size_t(y) * std::size_t(width) * std::size_t(colours),
                image.pixels.data() + std::size_t(y) * image.rowBytes(), cmsUInt32Number(width));
        }
    } else {
        std::transform(flat.begin(), flat.end(), image.pixels.begin(), encodedSRGB);
    }
    return image;
}

} // namespace Branwick::ColorProfiles
