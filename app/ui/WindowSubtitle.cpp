/*
 * Tests the states in a fixed order of precedence, so an open folder wins over the All Albums
 * flag.
 */
#include "WindowSubtitle.h"

namespace Trovella {

QString windowSubtitle(const SubtitleInputs& in)
{
    if (in.showsDuplicates)
        return QStringLiteral("Duplicates");
    if (in.showsSimilarImages)
        return QStringLiteral("Similar Images");
    if (in.activeFolderName)
        return *in.activeFolderName;
    if (in.showsAllAlbums)
        return QStringLiteral("All Albums");
    // An in-window slideshow, or no focused item, leaves the subtitle empty.
    if (in.viewMode == Branwick::ViewMode::media && !in.inWindowSlideshow)
        return in.focusedItemName.value_or(QString());
    return {};
}

} // namespace Trovella
