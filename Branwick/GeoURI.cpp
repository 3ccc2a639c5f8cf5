/*
 * Normalises a coordinate pair and writes it as a geo address; a non-finite value yields an empty
 * QUrl.
 */
#include "GeoURI.h"

#include <algorithm>
#include <cmath>

namespace Branwick {

namespace {
QString degrees(double value)
{
    QString text = QString::number(value, 'f', 7);
    // Seven decimals are always present, so trimming stops at the point: "100.0000000" becomes
    // "100." and then "100".
    while (text.endsWith(u'0'))
        text.chop(1);
    if (text.endsWith(u'.'))
        text.chop(1);
    return text == QLatin1String("-0") ? QStringLiteral("0") : text;
}
} // namespace

QUrl geoURI(double latitude, double longitude)
{
    if (!std::isfinite(latitude) || !std::isfinite(longitude))
        return {};
    latitude = std::clamp(latitude, -90.0, 90.0);
    longitude = std::remainder(longitude, 360.0); // 190 → -170; ±180 stays
    return QUrl(QStringLiteral("geo:%1,%2").arg(degrees(latitude), degrees(longitude)));
}

} // namespace Branwick
