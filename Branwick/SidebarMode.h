#pragma once

// What the left sidebar of a catalogue window shows: the item's information, the facets of the
// organize panel, or the sources with their folders.

namespace Branwick {

enum class SidebarMode { info, organize, sources };

} // namespace Branwick
