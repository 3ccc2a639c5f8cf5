#pragma once

// The "geo:" address of a place (RFC 5870), which the desktop hands to its maps application.
// Pure; any thread.

#include <QUrl>

namespace Branwick {

// "geo:48.8584,2.2945": decimal degrees with at most seven decimals and no trailing zeros, never in
// exponent form; latitudes beyond ±90 are clamped and longitudes wrapped into [-180, 180].
QUrl geoURI(double latitude, double longitude);

} // namespace Branwick
