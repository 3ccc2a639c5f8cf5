#pragma once

// Small values of the media viewer: where the pointer is over a zoomable image, why a stored
// thumbnail stands in for the file, and the rules that choose between the file and that preview.
// (The sentence of a refused drag out belongs to the session's drag-out, DragOut::refusalMessage.)
// Values and pure functions; any thread.

#include <QPointF>
#include <QString>

namespace Branwick {

// The pointer over a zoomable image.
struct PointerReading {
    QPointF imageFraction; // x from the image's left edge, y from its top edge, 0 ... 1
    QPointF viewPoint; // points in the zoomable view, origin at its top-left corner
    bool operator==(const PointerReading&) const = default;
};

// Why the viewer shows the stored thumbnail instead of the file.
enum class ViewerFallback { sourceOffline, fileMissing, unreadable };

// "Source offline", "File missing", "Original unreadable": the status bar's text.
QString title(ViewerFallback fallback);

namespace ViewerSource {

// The file is shown when it has a location and is neither missing nor on an offline source.
inline bool showsFile(bool hasLocation, bool isMissing, bool sourceOffline)
{
    return hasLocation && !isMissing && !sourceOffline;
}
// Videos and audio files shown from their file play in the inline player.
inline bool showsPlayer(bool hasLocation, bool isMissing, bool sourceOffline, bool isTimeBased)
{
    return showsFile(hasLocation, isMissing, sourceOffline) && isTimeBased;
}

} // namespace ViewerSource

} // namespace Branwick
