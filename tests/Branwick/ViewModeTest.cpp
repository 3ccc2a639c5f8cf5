/*
 * Checks that every view mode converts to its raw string and back, and that near misses such as
 * another case or a leading space give no mode.
 */
#include "Branwick/ViewMode.h"

#include <gtest/gtest.h>

using Branwick::ViewMode;

TEST(ViewMode, RawValuesRoundTripAndKeysFollowTheOrder)
{
    const char* raws[] = { "list", "thumbnails", "media" };
    const char16_t keys[] = { u'1', u'2', u'3' };
    // Both arrays run parallel to allViewModes, so a mode added there needs an entry in each, or
    // the index runs past their ends.
    for (std::size_t index = 0; index < Branwick::allViewModes.size(); ++index) {
        const ViewMode mode = Branwick::allViewModes[index];
        EXPECT_EQ(Branwick::rawValue(mode), QLatin1String(raws[index]));
        EXPECT_EQ(Branwick::viewModeFromRaw(QLatin1String(raws[index])), mode);
        EXPECT_EQ(Branwick::keyEquivalent(mode), QChar(keys[index]));
        EXPECT_EQ(Branwick::menuTitle(mode), QStringLiteral("as ") + Branwick::title(mode));
    }
    EXPECT_EQ(Branwick::title(ViewMode::thumbnails), QStringLiteral("Thumbnails"));
}

TEST(ViewMode, OnlyExactRawValuesMakeAMode)
{
    for (const char* text : { "Media", "LIST", " list", "", "grid" })
        EXPECT_EQ(Branwick::viewModeFromRaw(QLatin1String(text)), std::nullopt) << text;
}
