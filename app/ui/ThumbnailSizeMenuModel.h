#pragma once

// The content of the Thumbnail Size menu (toolbar and View menu): one checkable entry per tier and
// the regenerate entry. The tier is a setting of the catalogue, so nothing here is enabled while
// the catalogue is locked. Any thread.

#include "MenuEntry.h"

#include "app/session/ThumbnailTier.h"

#include <vector>

namespace Trovella {

enum class ThumbnailSizeCommand { none, selectTier /* argument: pixel size */, regenerate };

struct ThumbnailSizeInputs {
    ThumbnailTier tier = ThumbnailTier::standard;
    int storedPixels = 256;
    bool hasItems = false;
    bool isLocked = false;
};

// "Standard (256 px)" … then a divider and "Regenerate Thumbnails at 256 px".
std::vector<MenuEntry> thumbnailSizeMenuEntries(const ThumbnailSizeInputs& inputs);

} // namespace Trovella
