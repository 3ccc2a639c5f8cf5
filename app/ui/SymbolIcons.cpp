#include "SymbolIcons.h"

#include <QApplication>
#include <QStyle>

#include <initializer_list>
#include <map>

namespace Trovella {

namespace {

QIcon themed(std::initializer_list<const char*> names, const QStyle* style, QStyle::StandardPixmap fallback)
{
    for (const char* name : names) {
        const QIcon icon = QIcon::fromTheme(QString::fromLatin1(name));
        if (!icon.isNull())
            return icon;
    }
    return style->standardIcon(fallback);
}

} // namespace

QIcon symbolIcon(Symbol symbol, const QStyle* style)
{
    switch (symbol) {
    case Symbol::media:
        return themed({ "emblem-photos", "folder-pictures", "image-x-generic" }, style, QStyle::SP_DirIcon);
    case Symbol::album:
        return themed({ "folder-pictures-symbolic", "folder-pictures", "folder" }, style, QStyle::SP_DirIcon);
    case Symbol::hidden:
        return themed({ "view-conceal-symbolic", "view-hidden" }, style, QStyle::SP_MessageBoxInformation);
    case Symbol::lastImport:
        return themed({ "document-import", "document-save-symbolic", "go-down-symbolic" }, style, QStyle::SP_ArrowDown);
    case Symbol::filter:
        return themed({ "view-filter", "edit-find-symbolic", "edit-find" }, style, QStyle::SP_FileDialogContentsView);
    case Symbol::warning:
        return themed({ "dialog-warning" }, style, QStyle::SP_MessageBoxWarning);
    case Symbol::textCompletion:
        return themed({ "tag", "edit-find-symbolic", "edit-find" }, style, QStyle::SP_FileDialogDetailedView);
    }
    return {};
}

QIcon symbolIcon(const QString& symbol)
{
    struct Choice {
        const char* themeName;
        QStyle::StandardPixmap fallback;
    };
    static const std::map<QString, Choice> choices {
        { QStringLiteral("folder"), { "folder", QStyle::SP_DirIcon } },
        { QStringLiteral("rectangle.stack"), { "folder-pictures", QStyle::SP_FileDialogContentsView } },
        { QStringLiteral("gearshape"), { "emblem-system", QStyle::SP_FileDialogDetailedView } },
        { QStringLiteral("square.grid.2x2"), { "view-grid", QStyle::SP_FileDialogListView } },
        { QStringLiteral("photo.on.rectangle.angled"), { "folder-pictures", QStyle::SP_DirHomeIcon } },
        { QStringLiteral("ellipsis.circle"), { "view-more", QStyle::SP_ToolBarHorizontalExtensionButton } },
        { QStringLiteral("rectangle.bottomthird.inset.filled"),
            { "view-split-top-bottom", QStyle::SP_TitleBarShadeButton } },
        { QStringLiteral("tag"), { "tag", QStyle::SP_FileIcon } },
        { QStringLiteral("info.circle"), { "dialog-information", QStyle::SP_MessageBoxInformation } },
        { QStringLiteral("person"), { "user-identity", QStyle::SP_FileIcon } },
        { QStringLiteral("doc"), { "text-x-generic", QStyle::SP_FileIcon } },
        { QStringLiteral("camera"), { "camera-photo", QStyle::SP_FileIcon } },
        { QStringLiteral("star.leadinghalf.filled"), { "starred", QStyle::SP_FileIcon } },
        { QStringLiteral("circle.lefthalf.filled"), { "color-select", QStyle::SP_FileIcon } },
        { QStringLiteral("folder.badge.questionmark"), { "folder", QStyle::SP_DirIcon } },
    };
    // Looking an icon up in the theme costs far more than drawing it.
    static std::map<QString, QIcon> made;
    if (const auto known = made.find(symbol); known != made.end())
        return known->second;
    const auto found = choices.find(symbol);
    if (found == choices.end())
        return {};
    return made.emplace(symbol, themed({ found->second.themeName }, QApplication::style(), found->second.fallback))
        .first->second;
}

} // namespace Trovella
