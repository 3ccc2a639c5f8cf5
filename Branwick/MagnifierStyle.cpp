/*
 * Turns the two magnifier styles into their stored texts and titles, and finds a style again by
 * comparing a text with rawValue, so both directions share one spelling.
 */
#include "MagnifierStyle.h"

namespace Branwick {

QString rawValue(MagnifierStyle style)
{
    return style == MagnifierStyle::palette ? QStringLiteral("palette") : QStringLiteral("glass");
}

std::optional<MagnifierStyle> magnifierStyleFromRaw(const QString& raw)
{
    for (MagnifierStyle style : allMagnifierStyles) {
        if (rawValue(style) == raw)
            return style;
    }
    return std::nullopt;
}

QString title(MagnifierStyle style)
{
    return style == MagnifierStyle::palette ? QStringLiteral("Palette") : QStringLiteral("Glass");
}

} // namespace Branwick
