/*
 * Runs a drag limited to fileDragActions, with copy as the default.
 */
#include "FileDrag.h"

#include <QDrag>

namespace Trovella {

Qt::DropAction execFileDrag(QDrag& drag)
{
    return drag.exec(fileDragActions, Qt::CopyAction);
}

} // namespace Trovella
