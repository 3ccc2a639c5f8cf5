/*
 * Checks the two ways a number becomes a thumbnail tier: a strict conversion that gives no tier
 * for a size that is not exactly a tier's, and the stored preference, which falls back to the
 * standard tier for such a value.
 */
#include "app/session/ThumbnailTier.h"

#include "TemporaryFolder.h"

#include <QSettings>

#include <gtest/gtest.h>

using namespace Trovella;

TEST(ThumbnailTier, OnlyTheFiveSizesMakeATier)
{
    // The last value is 4294967552, whose low 32 bits are 256, so narrowing it to int would turn
    // it into the standard tier.
    const std::pair<long long, std::optional<ThumbnailTier>> cases[] = {
        { 128, ThumbnailTier::small },
        { 256, ThumbnailTier::standard },
        { 512, ThumbnailTier::large },
        { 768, ThumbnailTier::extraLarge },
        { 1024, ThumbnailTier::veryLarge },
        { 0, std::nullopt },
        { 384, std::nullopt },
        { 640, std::nullopt },
        { -256, std::nullopt },
        { 256LL + (1LL << 32), std::nullopt }, // no truncation to int on the way
    };
    for (const auto& [pixels, expected] : cases)
        EXPECT_EQ(thumbnailTierFromPixels(pixels), expected) << pixels;
}

TEST(ThumbnailTier, DefaultTierFallsBackToStandard)
{
    TemporaryFolder folder;
    QSettings settings(folder.file(QStringLiteral("prefs.ini")), QSettings::IniFormat);
    EXPECT_EQ(defaultThumbnailTier(settings), ThumbnailTier::standard) << "absent";

    const std::pair<QVariant, ThumbnailTier> cases[] = {
        { 0, ThumbnailTier::standard },
        { 300, ThumbnailTier::standard },
        { 384, ThumbnailTier::standard },
        { QStringLiteral("large"), ThumbnailTier::standard },
        { 1024, ThumbnailTier::veryLarge },
        { 512, ThumbnailTier::large },
        { 128, ThumbnailTier::small },
    };
    // None of the valid values is 256, so a fallback to standard cannot pass for a successful
    // read.
    for (const auto& [stored, expected] : cases) {
        settings.setValue(QStringLiteral("defaultThumbnailTier"), stored);
        EXPECT_EQ(defaultThumbnailTier(settings), expected) << stored.toString().toStdString();
    }
}
