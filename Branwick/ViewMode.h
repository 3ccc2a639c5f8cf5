#pragma once

// The three ways a catalogue window shows its display list. A value type shared by the session,
// which holds the current mode, and the views and menus built from it. Any thread.

#include <QChar>
#include <QString>

#include <array>
#include <optional>

namespace Branwick {

enum class ViewMode { list, thumbnails, media };

// In menu and picker order; a mode's position gives its key equivalent.
inline constexpr std::array<ViewMode, 3> allViewModes { ViewMode::list, ViewMode::thumbnails, ViewMode::media };

// The stored and transferred form: "list", "thumbnails", "media".
QString rawValue(ViewMode mode);
// Only the three raw texts, exactly (so a title such as "Media" gives none).
std::optional<ViewMode> viewModeFromRaw(const QString& raw);
// "List", "Thumbnails", "Media": the main pane's picker.
QString title(ViewMode mode);
// "as List", "as Thumbnails", "as Media": the View menu.
QString menuTitle(ViewMode mode);
// '1', '2', '3': the digit after Ctrl in the View menu.
QChar keyEquivalent(ViewMode mode);

} // namespace Branwick
