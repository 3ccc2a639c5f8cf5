#pragma once

// Names the place at a coordinate without any network: the nearest populated place of the GeoNames
// city list that libgeonames carries (cities of 15,000 people or more), its country as the region
// name and its own name as the city. A coordinate farther than maximumDistance from every place
// (open sea, empty land) has no place. Never throttles, never fails; the same coordinate always
// gives the same answer.
//
// Any thread. The city list is read and indexed once per process, at the first look-up.

#include "ReverseGeocoder.h"

namespace Branwick {

class OfflineReverseGeocoder : public ReverseGeocoder {
public:
    // Far enough to name the nearest town in sparse country, near enough not to name a coast
    // across a sea.
    static constexpr double defaultMaximumDistance = 100'000; // metres

    explicit OfflineReverseGeocoder(double maximumDistance = defaultMaximumDistance);

    // At most one place: the nearest within the maximum distance.
    std::vector<Place> places(double latitude, double longitude) override;

    // The number of places known (0 when the city list could not be read).
    static std::size_t placeCount();

private:
    double m_maximumDistance;
};

} // namespace Branwick
