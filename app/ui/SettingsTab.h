#pragma once

// The four tabs of the settings window, in toolbar order, with what the toolbar shows for each
// and the height of its content (every tab is 540 wide). The raw values name the toolbar items.
// A plain value; any thread.

#include <QString>

#include <array>
#include <optional>

namespace Trovella {

enum class SettingsTab { general, catalogues, magnifier, labels };

inline constexpr std::array<SettingsTab, 4> allSettingsTabs { SettingsTab::general, SettingsTab::catalogues,
    SettingsTab::magnifier, SettingsTab::labels };

inline constexpr int settingsContentWidth = 540;

// "general", "catalogues", "magnifier", "labels".
QString rawValue(SettingsTab tab);
// Only the four raw texts.
std::optional<SettingsTab> settingsTabFromRaw(const QString& raw);
// "General", "Catalogues", "Magnifier", "Labels".
QString toolbarTitle(SettingsTab tab);
// The icon theme's name for the toolbar symbol.
QString symbolName(SettingsTab tab);
// 430, 410, 420, 390.
int contentHeight(SettingsTab tab);

} // namespace Trovella
