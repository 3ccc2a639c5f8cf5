#pragma once

// Whether the catalogue window takes files dragged onto it, and how its highlight reads. The
// refusals are checked in a fixed order: the lock, then an empty drop, then the window's own drag
// (items dragged out of this window and back are never imported again).
// Whether a drag is the window's own is the session's answer (DragOut::isOwnDrag). Any thread.

#include <QString>
#include <QStringList>

class QMimeData;

namespace Trovella {

enum class DropRefusal { none, locked, empty, ownDrag };

DropRefusal dropRefusal(bool locked, bool empty, bool ownDrag);
// The highlight shows while a drag that is not the window's own hovers, locked or not.
bool showsDropHighlight(bool targeted, bool ownDrag);
// "Catalogue is locked" or "Drop folders or media files to import".
QString dropHighlightText(bool locked);
// "lock.fill" or "photo.badge.plus".
QString dropHighlightSymbol(bool locked);

// The local files and folders a drag carries.
QStringList droppedPaths(const QMimeData* data);

} // namespace Trovella
