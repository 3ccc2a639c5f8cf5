// Place names from the offline city list for a few well-known places, and none out at sea.

#include "Branwick/OfflineReverseGeocoder.h"
#include "Branwick/PlaceGeocoder.h"
#include "QStringPrinting.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace Branwick;

namespace {

// A missing city says that no place is expected there. The country is read only when the city is
// set, so a case with a city needs a country too.
struct PlaceCase {
    const char* name;
    double latitude;
    double longitude;
    std::optional<const char*> country;
    std::optional<const char*> city;
};

class OfflinePlace : public testing::TestWithParam<PlaceCase> { };

TEST_P(OfflinePlace, NamesTheNearestTown)
{
    const PlaceCase& param = GetParam();
    OfflineReverseGeocoder geocoder;
    const auto places = geocoder.places(param.latitude, param.longitude);
    if (!param.city) {
        EXPECT_TRUE(places.empty());
        return;
    }
    // A fatal check, because places[0] is read next and an empty list would be indexed out of
    // range.
    ASSERT_EQ(places.size(), 1u);
    EXPECT_EQ(places[0].regionName, QString::fromUtf8(*param.country));
    EXPECT_EQ(places[0].cityName, QString::fromUtf8(*param.city));
}

// The case's name becomes the end of the test's name, so it must be unique in this list and hold
// no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(Places, OfflinePlace,
    testing::Values(PlaceCase { "Paris", 48.8566, 2.3522, "France", "Paris" },
        PlaceCase { "Tokyo", 35.6895, 139.6917, "Japan", "Tokyo" },
        PlaceCase { "Sydney", -33.8568, 151.2153, "Australia", "Sydney" },
        PlaceCase { "Reykjavik", 64.1466, -21.9426, "Iceland", "Reykjavik" },
        PlaceCase { "OffNice", 43.65, 7.35, "France", "Nice" }, // 9 km out at sea: the coast is named
        PlaceCase { "MidAtlantic", 0, -30, std::nullopt, std::nullopt },
        PlaceCase { "SouthPole", -90, 0, std::nullopt, std::nullopt }),
    [](const testing::TestParamInfo<PlaceCase>& info) { return info.param.name; });

TEST(OfflineReverseGeocoder, TheDistanceLimitDecidesWhatIsTooFar)
{
    // Off Nice by about 9 km.
    EXPECT_TRUE(OfflineReverseGeocoder(5'000).places(43.65, 7.35).empty());
    // The same point goes from no place to a place as the limit passes its distance from the
    // coast: 5'000 falls short of the 9 km, 20'000 reaches beyond it.
    EXPECT_FALSE(OfflineReverseGeocoder(20'000).places(43.65, 7.35).empty());
    EXPECT_GT(OfflineReverseGeocoder::placeCount(), 10'000u);
}

TEST(OfflineReverseGeocoder, ResolvesCellsThroughThePlaceGeocoder)
{
    OfflineReverseGeocoder geocoder;
    std::vector<std::pair<QString, PlaceGeocoder::Resolved>> results;
    // The coordinates reach the geocoder through their keys, rounded to three decimals: 48.8566,
    // 2.3522 is asked as 48.857, 2.352.
    const auto outcome
        = PlaceGeocoder::resolve({ PlaceGeocoder::cellKey(48.8566, 2.3522), PlaceGeocoder::cellKey(0, -30) }, geocoder,
            [&](const QString& cell, const PlaceGeocoder::Resolved& result) { results.emplace_back(cell, result); });
    // The cell at sea counts as resolved although it has no place, hence 2; false says that
    // nothing was throttled.
    EXPECT_EQ(outcome, (PlaceGeocoder::Outcome { 2, false }));
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].second, (PlaceGeocoder::Resolved { QStringLiteral("France"), QStringLiteral("Paris") }));
    EXPECT_TRUE(results[1].second.isEmpty());
}

} // namespace
