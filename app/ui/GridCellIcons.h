#pragma once

// The small pictures every grid cell may draw (the kind symbol shown until the thumbnail arrives
// and the missing-file mark), rendered once per size and pixel ratio and reused by every cell of
// every frame: looking an icon up and rendering it costs file reads and image scaling, far more
// than drawing a ready pixmap.
//
// Thread affinity: GUI thread only. Owner: the grid, which clears it when its style or palette
// changes.

#include <QPixmap>

#include <array>
#include <cstdint>

class QPainter;
class QRect;
class QStyle;

namespace Trovella {

class GridCellIcons {
public:
    // Draws the kind's symbol (a raw MediaKind; unknown values draw the image symbol), greyed as a
    // placeholder, centred in rect.
    void paintKind(QPainter& painter, const QRect& rect, std::uint8_t rawKind, const QStyle* style);
    // Draws the missing-file mark centred in rect.
    void paintMissingMark(QPainter& painter, const QRect& rect, const QStyle* style);
    // Forgets every rendering (the style or the palette changed).
    void clear();

private:
    struct Rendered {
        QPixmap pixmap;
        int side = 0;
        qreal ratio = 0;
    };
    static void paintCentred(QPainter& painter, const QRect& rect, const QPixmap& pixmap);

    std::array<Rendered, 3> m_kinds;
    Rendered m_missing;
};

} // namespace Trovella
