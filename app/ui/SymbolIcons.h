#pragma once

// The pictures the window shows for its placeholders, warnings and suggestions, by what they stand
// for, and the icons of the symbol names the sidebar and the tiles use ("folder", "gearshape" …):
// taken from the desktop's icon theme, or from the style where the theme has none, so that
// something is always drawn.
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
    textCompletion, // a completion of the search text
};

QIcon symbolIcon(Symbol symbol, const QStyle* style);
// None for a name it does not know. Each icon is made once.
QIcon symbolIcon(const QString& symbol);

} // namespace Trovella
