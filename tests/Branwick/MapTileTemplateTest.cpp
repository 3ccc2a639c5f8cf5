/*
 * Checks how a tile address pattern is parsed and filled in, and how downloaded tiles are kept on
 * disk. Parsing comes first: a refused pattern yields no value, an accepted one makes addresses
 * and also keys a cache. Caches of different patterns share one root folder but not their tiles,
 * while trimming works on that root across all of them. The trim test sets file times by hand,
 * since the order of deletion depends on them.
 */
#include "Branwick/MapTileTemplate.h"
#include "Branwick/MapTileCache.h"

#include "support/TemporaryFolder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using Branwick::MapTileCache;
using Branwick::MapTileTemplate;

namespace {

struct PatternCase {
    const char* text;
    // The address of tile z 5, x 17, y 11; none when the pattern is refused.
    const char* expected;
};

class TilePattern : public testing::TestWithParam<PatternCase> { };

TEST_P(TilePattern, PutsOnlyTheTileNumbersInAnHttpAddress)
{
    const PatternCase& c = GetParam();
    const auto pattern = MapTileTemplate::parse(QString::fromUtf8(c.text));
    // Stops here on a mismatch, so an address is asked for only when both sides agree that the
    // pattern is valid.
    ASSERT_EQ(pattern.has_value(), c.expected != nullptr) << c.text;
    if (pattern)
        EXPECT_EQ(pattern->url({ 5, 17, 11 }).toString(), QString::fromUtf8(c.expected)) << c.text;
}

// Placeholders are replaced by name, not by position: {y}/{x}/{z} gives 11/17/5. Spaces around the
// pattern are dropped, and scheme and host come out in lower case.
INSTANTIATE_TEST_SUITE_P(Patterns, TilePattern,
    testing::Values(
        PatternCase { "https://tiles.example.org/{z}/{x}/{y}.png", "https://tiles.example.org/5/17/11.png" },
        PatternCase { "  http://maps.example:8080/t?z={z}&x={x}&y={y}&key=abc ",
            "http://maps.example:8080/t?z=5&x=17&y=11&key=abc" },
        PatternCase { "HTTPS://Tiles.Example.org/{y}/{x}/{z}", "https://tiles.example.org/11/17/5" },
        PatternCase { "https://{z}.example.org/{x}/{y}", "https://5.example.org/17/11" },
        // Other schemes never reach the network, whatever their form.
        PatternCase { "file:///home/me/tiles/{z}/{x}/{y}.png", nullptr },
        PatternCase { "ftp://tiles.example.org/{z}/{x}/{y}.png", nullptr },
        PatternCase { "javascript:alert('{z}{x}{y}')", nullptr },
        PatternCase { "data:image/png;base64,{z}{x}{y}", nullptr },
        PatternCase { "//tiles.example.org/{z}/{x}/{y}.png", nullptr },
        PatternCase { "tiles.example.org/{z}/{x}/{y}.png", nullptr },
        PatternCase { "https:///{z}/{x}/{y}.png", nullptr },
        // Every placeholder is needed, and no other one is filled in.
        PatternCase { "https://tiles.example.org/{z}/{x}.png", nullptr },
        PatternCase { "https://{s}.tiles.example.org/{z}/{x}/{y}.png", nullptr },
        PatternCase { "https://tiles.example.org/{z}/{x}/{y}{r}.png", nullptr }, PatternCase { "", nullptr },
        PatternCase { "   ", nullptr }));

TEST(MapTileCache, KeepsEachPatternsTilesApartByTheirNumbers)
{
    TemporaryFolder folder;
    const auto first = *MapTileTemplate::parse(QStringLiteral("https://a.example/{z}/{x}/{y}.png"));
    const auto second = *MapTileTemplate::parse(QStringLiteral("https://b.example/{z}/{x}/{y}.png"));
    const MapTileCache cache(folder.path(), first);
    const MapTileCache other(folder.path(), second);

    // A tile not yet written reads as no value, not as empty bytes.
    EXPECT_EQ(cache.read({ 3, 1, 2 }), std::nullopt);
    ASSERT_TRUE(cache.write({ 3, 1, 2 }, "tile bytes"));
    EXPECT_EQ(cache.read({ 3, 1, 2 }), QByteArray("tile bytes"));
    // Swapped x and y name a different tile, which would be found here if the two were mixed up.
    EXPECT_EQ(cache.read({ 3, 2, 1 }), std::nullopt);
    EXPECT_EQ(other.read({ 3, 1, 2 }), std::nullopt) << "another pattern's tiles are other pictures";
    EXPECT_TRUE(cache.path({ 3, 1, 2 }).startsWith(folder.path() + u'/'));
    EXPECT_TRUE(cache.path({ 3, 1, 2 }).endsWith(QStringLiteral("/3/1/2")));

    // A folder where the tile's file should be: the write fails, nothing is thrown.
    ASSERT_TRUE(QDir().mkpath(cache.path({ 4, 0, 0 })));
    // The folder made above occupies the tile's own path, so the file cannot be put there; write
    // reports this through its result.
    EXPECT_FALSE(cache.write({ 4, 0, 0 }, "x"));
    EXPECT_EQ(cache.read({ 4, 0, 0 }), std::nullopt);
}

TEST(MapTileCache, TrimDeletesTheTilesUsedLongestAgoUntilTheRestFit)
{
    TemporaryFolder folder;
    const auto pattern = *MapTileTemplate::parse(QStringLiteral("https://a.example/{z}/{x}/{y}.png"));
    const auto other = *MapTileTemplate::parse(QStringLiteral("https://b.example/{z}/{x}/{y}.png"));
    const MapTileCache cache(folder.path(), pattern);
    const MapTileCache second(folder.path(), other);
    const QByteArray hundred(100, 'x');
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Written an hour, two, three and four hours ago; the oldest is read now.
    const std::vector<std::pair<const MapTileCache*, Branwick::WebMercator::Tile>> tiles { { &cache, { 1, 0, 0 } },
        { &second, { 1, 0, 1 } }, { &cache, { 1, 1, 0 } }, { &cache, { 1, 1, 1 } } };
    // Tile k is dated k + 1 hours back, so the last one, k = 3, starts as the oldest at four
    // hours.
    for (std::size_t k = 0; k < tiles.size(); ++k) {
        const auto& [owner, tile] = tiles[k];
        ASSERT_TRUE(owner->write(tile, hundred));
        QFile file(owner->path(tile));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // Set after the write, which would otherwise leave the current time on the file.
        ASSERT_TRUE(file.setFileTime(now.addSecs(-3600 * qint64(k + 1)), QFileDevice::FileModificationTime));
    }
    // Reading must renew the tile's time; otherwise it would be the first one deleted below.
    ASSERT_TRUE(cache.read({ 1, 1, 1 }));

    // The limit is in bytes and the result is the number of tiles deleted: four tiles of 100 bytes
    // stay below 1000.
    EXPECT_EQ(MapTileCache::trim(folder.path(), 1000), 0) << "under the limit nothing goes";
    // 400 bytes must come down to 250. One deletion leaves 300, still too much, and the second
    // leaves 200. After the read, the oldest are { 1, 1, 0 } at three hours and the second
    // pattern's { 1, 0, 1 } at two.
    EXPECT_EQ(MapTileCache::trim(folder.path(), 250), 2);
    EXPECT_TRUE(cache.read({ 1, 0, 0 }));
    EXPECT_FALSE(second.read({ 1, 0, 1 })) << "every pattern's tiles count";
    EXPECT_FALSE(cache.read({ 1, 1, 0 }));
    EXPECT_TRUE(cache.read({ 1, 1, 1 })) << "a tile read was used now";
    // A root that does not exist counts as empty, even with a limit of zero.
    EXPECT_EQ(MapTileCache::trim(folder.path() + QStringLiteral("/none"), 0), 0);
}

} // namespace
