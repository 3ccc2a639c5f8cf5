#pragma once

// The application's own icons: its icon and the catalogue document's, drawn as SVG and kept in
// the resources as a hicolor theme folder, so that they are found when the program runs from its
// build folder as well as once installed (where the same files go to the hicolor theme).
// Thread affinity: GUI thread only.

#include <QIcon>

namespace Trovella {

// The themed names, which the desktop entry and the MIME type name too.
inline constexpr const char* applicationIconName = "fr.korrin.Trovella";
inline constexpr const char* catalogueIconName = "application-x-trovella-catalogue";

// Adds the resources' icon folder to the theme search paths and gives every window the
// application's icon. Call once, after BranwickUI::installIconThemes() and before the first window.
void installAppIcons();

// The catalogue document's icon: an installed theme's own first, else ours.
QIcon catalogueIcon();

} // namespace Trovella
