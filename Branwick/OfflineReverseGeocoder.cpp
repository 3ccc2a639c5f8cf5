/*
 * Answers a coordinate by a nearest-point search over a city list shared by the whole process.
 * Whichever of places() and placeCount() is called first copies names and coordinates out of
 * libgeonames and builds the index; later calls only read them. places() turns the position found
 * by the index into a single Place.
 */
#include "OfflineReverseGeocoder.h"

#include "GeoPointIndex.h"

#include <geonames.h>

#include <algorithm>
#include <memory>

namespace Branwick {

namespace {

struct City {
    QString name;
    QString country;
};

// cities and the points given to index are filled in step, so a position returned by index is also
// the position of its city in cities.
struct CityIndex {
    std::vector<City> cities;
    std::unique_ptr<GeoPointIndex> index;
};

const CityIndex& cityIndex()
{
    // Initialisation of a local static runs once: threads arriving meanwhile wait for the lambda
    // to return.
    static const CityIndex shared = [] {
        CityIndex built;
        std::vector<GeoPointIndex::Point> points;
        const int count = geonames_get_n_cities();
        built.cities.reserve(std::max(0, count));
        points.reserve(std::max(0, count));
        for (int i = 0; i < count; ++i) {
            GeonamesCity* city = geonames_get_city(i);
            // Skipping before either list grows keeps their positions equal.
            if (!city)
                continue;
            built.cities.push_back({ QString::fromUtf8(geonames_city_get_name(city)),
                QString::fromUtf8(geonames_city_get_country(city)) });
            points.push_back({ geonames_city_get_latitude(city), geonames_city_get_longitude(city) });
            geonames_city_free(city);
        }
        built.index = std::make_unique<GeoPointIndex>(points);
        return built;
    }();
    return shared;
}

} // namespace

OfflineReverseGeocoder::OfflineReverseGeocoder(double maximumDistance)
    : m_maximumDistance(maximumDistance)
{
    // The list is indexed at the first look-up, on the look-up's thread: the window is made at
    // start before any look-up, and reading some 30,000 cities would hold it.
}

std::vector<ReverseGeocoder::Place> OfflineReverseGeocoder::places(double latitude, double longitude)
{
    const CityIndex& shared = cityIndex();
    const auto nearest = shared.index->nearest(latitude, longitude, m_maximumDistance);
    if (!nearest)
        return {};
    const City& city = shared.cities[*nearest];
    Place place;
    // An empty name leaves its field as Place sets it by default.
    if (!city.country.isEmpty())
        place.regionName = city.country;
    if (!city.name.isEmpty())
        place.cityName = city.name;
    return { place };
}

std::size_t OfflineReverseGeocoder::placeCount()
{
    return cityIndex().cities.size();
}

} // namespace Branwick
