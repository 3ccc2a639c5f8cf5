#pragma once

// The Cell Info submenu of the View menu as plain values: a section per field group with one
// toggle per field, then "Show None". Every item acts on the window's session and is dimmed
// without one. Any thread.

#include "MenuEntry.h"

#include "Branwick/CellInfoField.h"

#include <vector>

namespace Trovella {

enum class CellInfoCommand { none, toggleField /* argument: the CellInfoField */, showNone };

// "File", "Annotations" and "Terms" sections with a toggle per field, checked when chosen; then a
// divider and "Show None", dimmed while nothing is chosen. Everything is dimmed without a session.
std::vector<MenuEntry> cellInfoMenuEntries(const std::vector<Branwick::CellInfoField>& chosen, bool hasSession);

} // namespace Trovella
