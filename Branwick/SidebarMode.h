#pragma once

// What the left sidebar of a catalogue window shows: the item's information, the facets of the
// organize panel, or the sources with their folders.

#include <QString>

#include <array>

namespace Branwick {

enum class SidebarMode { info, organize, sources };

inline constexpr std::array<SidebarMode, 3> allSidebarModes { SidebarMode::info, SidebarMode::organize,
    SidebarMode::sources };

// "info", "organize", "sources".
QString rawValue(SidebarMode mode);
// "Info", "Organize", "Sources".
QString title(SidebarMode mode);
// The digit the menu's toggle binds with Ctrl: "4", "5", "6" in the order above.
QString keyEquivalent(SidebarMode mode);

} // namespace Branwick
