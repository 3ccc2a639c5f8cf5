/*
 * Maps plain numbers and settings values to the fixed thumbnail tiers, and tiers to their English
 * names; a settings value passes the same exact match as other numbers.
 */
#include "ThumbnailTier.h"

#include <QSettings>

namespace Trovella {

std::optional<ThumbnailTier> thumbnailTierFromPixels(long long pixels)
{
    for (ThumbnailTier tier : allThumbnailTiers) {
        if (pixelSize(tier) == pixels)
            return tier;
    }
    return std::nullopt;
}

ThumbnailTier defaultThumbnailTier(const QSettings& settings)
{
    // A missing key and text that is no number both give 0, which matches no tier, so standard
    // results.
    const long long pixels = settings.value(QLatin1String(defaultThumbnailTierKey), 0).toLongLong();
    return thumbnailTierFromPixels(pixels).value_or(ThumbnailTier::standard);
}

QString title(ThumbnailTier tier)
{
    switch (tier) {
    case ThumbnailTier::small:
        return QStringLiteral("Small");
    case ThumbnailTier::standard:
        return QStringLiteral("Standard");
    case ThumbnailTier::large:
        return QStringLiteral("Large");
    case ThumbnailTier::extraLarge:
        return QStringLiteral("Extra Large");
    case ThumbnailTier::veryLarge:
        return QStringLiteral("Very Large");
    }
    return {};
}

} // namespace Trovella
