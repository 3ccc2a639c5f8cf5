#pragma once

// The edge length in pixels at which a catalogue stores its thumbnails. Raw values are the pixel
// sizes, as written to the info keys "thumb_tier" and "thumb_max_px" and the preference
// "defaultThumbnailTier". A plain value; any thread.

#include <QString>

#include <array>
#include <optional>

class QSettings;

namespace Trovella {

enum class ThumbnailTier : int { small = 128, standard = 256, large = 512, extraLarge = 768, veryLarge = 1024 };

// In the order menus and pickers show them.
inline constexpr std::array<ThumbnailTier, 5> allThumbnailTiers { ThumbnailTier::small, ThumbnailTier::standard,
    ThumbnailTier::large, ThumbnailTier::extraLarge, ThumbnailTier::veryLarge };

inline constexpr const char* defaultThumbnailTierKey = "defaultThumbnailTier";

inline constexpr int pixelSize(ThumbnailTier tier)
{
    return static_cast<int>(tier);
}
// A change to this tier needs new thumbnails only when it is larger than what is stored.
inline constexpr bool isLarger(ThumbnailTier tier, int pixels)
{
    return pixelSize(tier) > pixels;
}

// Exactly one of the five sizes; any other number (negative ones included) gives none.
std::optional<ThumbnailTier> thumbnailTierFromPixels(long long pixels);
// The tier for new catalogues from "defaultThumbnailTier"; absent or not one of the five sizes
// gives standard. Never fails.
ThumbnailTier defaultThumbnailTier(const QSettings& settings);
// "Small", "Standard", "Large", "Extra Large", "Very Large".
QString title(ThumbnailTier tier);

} // namespace Trovella
