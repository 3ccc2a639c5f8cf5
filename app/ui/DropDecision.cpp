/*
 * Stateless answers about a drag: whether to refuse it, what the highlight says, and which paths
 * it carries. A locked catalogue outranks the other refusals, so an empty drop on it reports
 * locked.
 */
#include "DropDecision.h"

#include <QMimeData>
#include <QUrl>

namespace Trovella {

DropRefusal dropRefusal(bool locked, bool empty, bool ownDrag)
{
    if (locked)
        return DropRefusal::locked;
    if (empty)
        return DropRefusal::empty;
    if (ownDrag)
        return DropRefusal::ownDrag;
    return DropRefusal::none;
}

bool showsDropHighlight(bool targeted, bool ownDrag)
{
    return targeted && !ownDrag;
}

QString dropHighlightText(bool locked)
{
    return locked ? QStringLiteral("Catalogue is locked") : QStringLiteral("Drop folders or media files to import");
}

QString dropHighlightSymbol(bool locked)
{
    return locked ? QStringLiteral("lock.fill") : QStringLiteral("photo.badge.plus");
}

QStringList droppedPaths(const QMimeData* data)
{
    QStringList paths;
    if (!data || !data->hasUrls())
        return paths;
    // Other URLs are skipped one by one: a drag with one file and one web address yields one path.
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    }
    return paths;
}

} // namespace Trovella
