/*
 * Keeps two layout values under fixed keys in settings the caller passes in, while one shared
 * object announces the writes. Reading needs no object and falls back to the defaults when there
 * are no settings.
 */
#include "SidebarPreferences.h"

#include <QSettings>

namespace Trovella {

namespace {
const QString collapsedKey = QStringLiteral("albumsPaneCollapsed");
const QString heightKey = QStringLiteral("albumsPaneHeight");
} // namespace

SidebarPreferences& SidebarPreferences::shared()
{
    static SidebarPreferences preferences;
    return preferences;
}

bool SidebarPreferences::albumsPaneCollapsed(const QSettings* settings)
{
    return settings && settings->value(collapsedKey, false).toBool();
}

double SidebarPreferences::albumsPaneHeight(const QSettings* settings)
{
    if (!settings)
        return defaultAlbumsPaneHeight;
    bool isNumber = false;
    // A missing key or a text that is no number leaves isNumber false and gives 220; a stored
    // "180" gives 180.
    const double height = settings->value(heightKey).toDouble(&isNumber);
    return isNumber ? height : defaultAlbumsPaneHeight;
}

void SidebarPreferences::setAlbumsPaneCollapsed(QSettings* settings, bool collapsed)
{
    if (settings)
        settings->setValue(collapsedKey, collapsed);
    // Sent even when the value is unchanged or there are no settings, so a directly connected
    // listener that wrote back from here would loop.
    Q_EMIT changed();
}

void SidebarPreferences::setAlbumsPaneHeight(QSettings* settings, double height)
{
    if (settings)
        settings->setValue(heightKey, height);
    Q_EMIT changed();
}

} // namespace Trovella
