/*
 * Walks a folder tree with one iterator and adds up the sizes of the entries that pass a type
 * check.
 */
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
        // The directory filters also let through links to files and, with System, broken links and
        // special files; this test keeps them out of the total.
        if (info.isFile() && !info.isSymLink())
            total += info.size();
    }
    return total;
}

} // namespace Trovella
