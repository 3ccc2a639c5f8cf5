#pragma once

// The labelled lines of the item info view, made from the values the view holds: the file facts of
// an item, the camera facts of its metadata, its tracks and chapters. Each line is present only when
// its value is known. Pure functions in the user's locale; any thread.

#include "ItemRow.h"

#include "app/model/MediaItem.h"

#include "Branwick/AVDetails.h"
#include "Branwick/MetadataDetails.h"

#include <QString>

#include <optional>
#include <vector>

namespace Trovella {

class ItemLibrary;
class ItemSelection;

struct InfoRow {
    QString label; // without colon
    QString value;
    bool operator==(const InfoRow&) const = default;
};

struct InfoRows {
    QString title;
    std::vector<InfoRow> rows;
    bool operator==(const InfoRows&) const = default;
};

namespace ItemInfoRows {

// Name, Kind, Size, Dimensions (as displayed, turned by the rotation), Width and Height (as
// stored), Duration, Captured, Created, Modified and Path.
std::vector<InfoRow> fileRows(const MediaItem& item, const std::optional<QString>& filePath);
// Camera, Lens, Aperture, Exposure, ISO, Focal length, Flash, Color model and Depth.
std::vector<InfoRow> cameraRows(const Branwick::MetadataDetails& details);
// One section per track ("Video Track", or "Audio Track 2" when there are several), then
// "Chapters" when there are any.
std::vector<InfoRows> trackSections(const Branwick::AVDetails& details);

// Items, Total size, then Images, Videos and Audio where there are any, over the selection's live
// rows. One pass over packed columns.
std::vector<InfoRow> selectionRows(const ItemLibrary& library, const ItemSelection& selection);

} // namespace ItemInfoRows

} // namespace Trovella
