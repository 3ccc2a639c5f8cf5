#pragma once

// The catalogue window's subtitle: what the window shows besides the catalogue, which its title
// names. Any thread; a pure function of the values below.

#include "Branwick/ViewMode.h"

#include <QString>

#include <optional>

namespace Trovella {

struct SubtitleInputs {
    bool showsDuplicates = false;
    bool showsSimilarImages = false;
    std::optional<QString> activeFolderName; // the shown album folder, when it is found
    bool showsAllAlbums = false;
    Branwick::ViewMode viewMode = Branwick::ViewMode::thumbnails;
    bool inWindowSlideshow = false;
    std::optional<QString> focusedItemName;
};

// "Duplicates", "Similar Images", the folder's name, "All Albums", the focused item's name in the
// media view, else empty; the first that applies.
QString windowSubtitle(const SubtitleInputs& inputs);

} // namespace Trovella
