/*
 * Converts orientations to stored text and back, and to display titles. The titles are separate
 * from the stored words, so changing one leaves the other readable.
 */
#include "MediaOrientation.h"

namespace Branwick {

QString rawValue(MediaOrientation orientation)
{
    switch (orientation) {
    case MediaOrientation::portrait:
        return QStringLiteral("portrait");
    case MediaOrientation::landscape:
        return QStringLiteral("landscape");
    case MediaOrientation::square:
        return QStringLiteral("square");
    }
    return {};
}

std::optional<MediaOrientation> mediaOrientationFromRaw(QStringView raw)
{
    // Searches by comparing with rawValue, so both directions share one spelling. The match is
    // case-sensitive: "Portrait" gives none.
    for (MediaOrientation orientation : allMediaOrientations) {
        if (rawValue(orientation) == raw)
            return orientation;
    }
    return std::nullopt;
}

QString title(MediaOrientation orientation)
{
    switch (orientation) {
    case MediaOrientation::portrait:
        return QStringLiteral("Portrait");
    case MediaOrientation::landscape:
        return QStringLiteral("Landscape");
    case MediaOrientation::square:
        return QStringLiteral("Square");
    }
    return {};
}

} // namespace Branwick
