/*
 * Finds an icon for a symbol by trying names in the desktop's theme first and falling back to a
 * standard pixmap of the style. The enum overload goes through the themed() helper with its own
 * list of names, while the string overload is passed straight on to the toolkit's table.
 */
#include "SymbolIcons.h"

#include "BranwickUI/SymbolIcons.h"

#include <QStyle>

#include <initializer_list>

namespace Trovella {

namespace {

// The order of names is the preference: the first one the theme knows wins. The style is
// dereferenced only when none is found, but must be non-null for that case.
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
    }
    // Reached only by a value without a case above; it yields a null icon.
    return {};
}

QIcon symbolIcon(const QString& symbol)
{
    return BranwickUI::symbolIcon(symbol);
}

} // namespace Trovella
