#pragma once

// The pictures the window shows for its placeholders, warnings and suggestions, by what they stand
// for: taken from the desktop's icon theme, or from the style where the theme has none, so that
// something is always drawn. The icons of symbol names ("folder", "gearshape" …) come from the
// toolkit's table (BranwickUI/SymbolIcons.h).
//
// Thread affinity: GUI thread only.

#include <QIcon>
#include <QString>

class QStyle;

namespace Trovella {

enum class Symbol {
    media, // an empty catalogue
    album, // an empty album
    hidden, // hidden items
    lastImport, // the last import
    filter, // filters and searches
    warning, // a file that cannot be reached, a refused drag
};

QIcon symbolIcon(Symbol symbol, const QStyle* style);
// The toolkit's icon of a symbol name; none for a name outside its table.
QIcon symbolIcon(const QString& symbol);

} // namespace Trovella
