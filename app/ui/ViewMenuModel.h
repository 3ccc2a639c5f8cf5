#pragma once

// The content of the View menu as plain values: the view mode choices, which of its submenus can
// be opened, and the Cell Info submenu (a section per field group with one toggle per field, then
// "Show None"). Every item acts on the window's session and is dimmed without one. Any thread.

#include "MenuEntry.h"

#include "Branwick/CellInfoField.h"
#include "Branwick/ViewMode.h"

#include <array>
#include <vector>

namespace Trovella {

struct ViewMenuInputs {
    bool hasSession = false;
    Branwick::ViewMode viewMode = Branwick::ViewMode::thumbnails;
    // A slideshow, folder or album tiles, or a duplicates review takes the place of the items.
    bool showsOtherContent = false;
    bool isImporting = false;
    bool isRegenerating = false;
    bool isRebuildingThumbnails = false;
};

struct ViewMenuState {
    struct Mode {
        bool checked = false;
        bool enabled = false;
        bool operator==(const Mode&) const = default;
    };
    std::array<Mode, 3> modes; // in the order of Branwick::allViewModes
    bool sortByEnabled = false;
    bool thumbnailSizeEnabled = false;
    bool cellInfoEnabled = false;
    bool operator==(const ViewMenuState&) const = default;
};

ViewMenuState viewMenuState(const ViewMenuInputs& inputs);

enum class CellInfoCommand { none, toggleField /* argument: the CellInfoField */, showNone };

// "File", "Annotations" and "Terms" sections with a toggle per field, checked when chosen; then a
// divider and "Show None", dimmed while nothing is chosen. Everything is dimmed without a session.
std::vector<MenuEntry> cellInfoMenuEntries(const std::vector<Branwick::CellInfoField>& chosen, bool hasSession);

} // namespace Trovella
