/*
 * Maps each sidebar mode to its stored name, its title and its shortcut digit, with no state.
 */
#include "SidebarMode.h"

namespace Branwick {

QString rawValue(SidebarMode mode)
{
    switch (mode) {
    case SidebarMode::info:
        return QStringLiteral("info");
    case SidebarMode::organize:
        return QStringLiteral("organize");
    case SidebarMode::sources:
        return QStringLiteral("sources");
    }
    return {};
}

QString title(SidebarMode mode)
{
    switch (mode) {
    case SidebarMode::info:
        return QStringLiteral("Info");
    case SidebarMode::organize:
        return QStringLiteral("Organize");
    case SidebarMode::sources:
        return QStringLiteral("Sources");
    }
    return {};
}

QString keyEquivalent(SidebarMode mode)
{
    // Counts up from '4' by enum position, so organize (1) gives "5"; reordering the modes changes
    // their shortcuts.
    return QString(QChar(u'4' + int(mode)));
}

} // namespace Branwick
