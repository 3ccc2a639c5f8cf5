#pragma once

// The content of the Thumbnail Size menu (toolbar and View menu): one checkable entry per tier and
// the regenerate entry. A locked catalogue keeps the thumbnails it has: it may switch to a tier they
// already cover (any tier while it holds no item), never to a larger one, and regenerates nothing.
// Any thread.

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
