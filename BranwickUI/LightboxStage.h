#pragma once

// The neutral grey the grid, the album tiles and the media viewer paint behind their content while
// the appearance is lightbox. Any thread.

#include <QColor>

namespace BranwickUI::LightboxStage {

inline QColor color()
{
    return QColor::fromRgb(58, 58, 58);
}

} // namespace BranwickUI::LightboxStage
