/*
 * Turns a fallback reason into its display text; a value outside the three enumerators leaves the
 * switch and gives a null QString.
 */
#include "ViewerSource.h"

namespace Branwick {

QString title(ViewerFallback fallback)
{
    switch (fallback) {
    case ViewerFallback::sourceOffline:
        return QStringLiteral("Source offline");
    case ViewerFallback::fileMissing:
        return QStringLiteral("File missing");
    case ViewerFallback::unreadable:
        return QStringLiteral("Original unreadable");
    }
    return {};
}

} // namespace Branwick
