#include "AppIcons.h"

#include <QApplication>

namespace Trovella {

namespace {
const QString resourceIconFolder = QStringLiteral(":/icons");
} // namespace

void installAppIcons()
{
    QStringList paths = QIcon::themeSearchPaths();
    // Last: an icon the user's installed themes draw for our names wins over the built-in one.
    if (!paths.contains(resourceIconFolder)) {
        paths.append(resourceIconFolder);
        QIcon::setThemeSearchPaths(paths);
    }
    QApplication::setWindowIcon(QIcon::fromTheme(QLatin1String(applicationIconName)));
}

QIcon catalogueIcon()
{
    return QIcon::fromTheme(QLatin1String(catalogueIconName));
}

} // namespace Trovella
