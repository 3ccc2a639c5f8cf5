/*
 * Maps each settings tab to its fixed texts, icon name and height. The switches have no default
 * case, so a compiler that checks enum switches can point out a new tab; a value outside the enum
 * reaches the return below the switch.
 */
#include "SettingsTab.h"

namespace Trovella {

QString rawValue(SettingsTab tab)
{
    switch (tab) {
    case SettingsTab::general:
        return QStringLiteral("general");
    case SettingsTab::catalogues:
        return QStringLiteral("catalogues");
    case SettingsTab::magnifier:
        return QStringLiteral("magnifier");
    case SettingsTab::labels:
        return QStringLiteral("labels");
    }
    return {};
}

// Searches with rawValue itself, so both directions agree. The comparison is case-sensitive:
// "labels" is found, "Labels" is not. A new tab must also be in allSettingsTabs to be found.
std::optional<SettingsTab> settingsTabFromRaw(const QString& raw)
{
    for (SettingsTab tab : allSettingsTabs) {
        if (rawValue(tab) == raw)
            return tab;
    }
    return std::nullopt;
}

QString toolbarTitle(SettingsTab tab)
{
    switch (tab) {
    case SettingsTab::general:
        return QStringLiteral("General");
    case SettingsTab::catalogues:
        return QStringLiteral("Catalogues");
    case SettingsTab::magnifier:
        return QStringLiteral("Magnifier");
    case SettingsTab::labels:
        return QStringLiteral("Labels");
    }
    return {};
}

QString symbolName(SettingsTab tab)
{
    switch (tab) {
    case SettingsTab::general:
        return QStringLiteral("preferences-system");
    case SettingsTab::catalogues:
        return QStringLiteral("folder-pictures");
    case SettingsTab::magnifier:
        return QStringLiteral("zoom-in");
    case SettingsTab::labels:
        return QStringLiteral("tag");
    }
    return {};
}

int contentHeight(SettingsTab tab)
{
    switch (tab) {
    case SettingsTab::general:
        return 430;
    case SettingsTab::catalogues:
        return 410;
    case SettingsTab::magnifier:
        return 420;
    case SettingsTab::labels:
        return 390;
    }
    // The general tab's height, as 0 would collapse the content area.
    return 430;
}

} // namespace Trovella
