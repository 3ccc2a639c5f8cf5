#pragma once

// The icons of the symbol names the windows ask for ("folder", "chevron.backward", "play.fill" …).
// Every name is listed once in symbolTable(), with the freedesktop icon names that stand for it and,
// where no common theme has one, an SVG of our own. Monochrome symbols are drawn in the palette's
// text colour at the moment they are drawn (or in a colour given), so they read in the dark
// appearance and on the slideshow's black, whatever colour the theme drew them in.
//
// Thread affinity: GUI thread only.

#include <QColor>
#include <QIcon>
#include <QString>

#include <span>

namespace BranwickUI {

struct SymbolSource {
    const char* symbol; // the name the windows ask for
    const char* themeNames; // freedesktop icon names, tried in order, separated by spaces
    const char* ownFile; // our SVG, used when no theme name resolves; null for none
    bool monochrome; // drawn in the text colour (or the colour asked for)
};

// Every symbol name the windows use.
std::span<const SymbolSource> symbolTable();

// Makes the freedesktop icons reachable under any desktop: Adwaita as the fallback theme (the
// platform's own theme still comes first), and the XDG icon folders and a theme name where the
// platform gives none (as offscreen does). Call once, after the QApplication exists and before
// the first window.
void installIconThemes();

// The symbol's icon. A name outside the table gives a null icon and a warning.
QIcon symbolIcon(const QString& symbol);
// Monochrome symbols in colour instead of the palette's text colour.
QIcon symbolIcon(const QString& symbol, const QColor& colour);

} // namespace BranwickUI
