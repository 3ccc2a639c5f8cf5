#include "CatalogueSize.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

namespace Trovella {

std::int64_t directorySize(const QString& path)
{
    std::int64_t total = 0;
    QDirIterator it(
        path, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (info.isFile() && !info.isSymLink())
            total += info.size();
    }
    return total;
}

std::int64_t totalItemBytes(const std::vector<MediaItem>& items)
{
    std::int64_t total = 0;
    for (const MediaItem& item : items)
        total += item.fileSize.value_or(0);
    return total;
}

} // namespace Trovella
