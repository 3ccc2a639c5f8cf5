#include "ColorProfiles.h"

#include <lcms2.h>

#include <algorithm>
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

// Most recently used first. A transform taken out stays valid while its user holds it, even if it
// is dropped from here meanwhile.
constexpr std::size_t cacheSize = 8;
std::mutex cacheMutex;
std::vector<std::pair<QByteArray, Transform>> cache;

Transform made(const QByteArray& profile)
{
    cmsHPROFILE input = cmsOpenProfileFromMem(profile.constData(), cmsUInt32Number(profile.size()));
    if (!input)
        return {};
    Transform transform;
    if (cmsGetColorSpace(input) == cmsSigRgbData) {
        cmsHPROFILE sRGB = cmsCreate_sRGBProfile();
        // No cache inside the transform: one transform is used by several threads at once.
        if (cmsHTRANSFORM handle = sRGB ? cmsCreateTransform(input, TYPE_RGB_8, sRGB, TYPE_RGB_8,
                                       INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE)
                                        : nullptr)
            transform = Transform(handle, TransformDeleter {});
        if (sRGB)
            cmsCloseProfile(sRGB);
    }
    cmsCloseProfile(input);
    return transform;
}

// The transform of a profile; damaged profiles are remembered as null so they are parsed once.
Transform transformFor(const QByteArray& profile)
{
    {
        const std::lock_guard lock(cacheMutex);
        const auto found
            = std::find_if(cache.begin(), cache.end(), [&](const auto& entry) { return entry.first == profile; });
        if (found != cache.end()) {
            std::rotate(cache.begin(), found, found + 1);
            return cache.front().second;
        }
    }
    Transform transform = made(profile); // outside the lock: parsing takes a while
    const std::lock_guard lock(cacheMutex);
    cache.insert(cache.begin(), { profile, transform });
    if (cache.size() > cacheSize)
        cache.pop_back();
    return transform;
}

} // namespace

bool convertToSRGB(PixelBuffer& image, const QByteArray& profile)
{
    if (image.bands != 3 || !image.isConsistent() || profile.isEmpty())
        return false;
    const Transform transform = transformFor(profile);
    if (!transform)
        return false;
    for (int y = 0; y < image.height; ++y) {
        std::uint8_t* row = image.pixels.data() + std::size_t(y) * image.rowBytes();
        cmsDoTransform(transform.get(), row, row, cmsUInt32Number(image.width));
    }
    return true;
}

} // namespace Branwick::ColorProfiles
