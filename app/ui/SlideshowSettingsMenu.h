#pragma once

// The slideshow settings items, shown by View ▸ Slideshow and the toolbar's slideshow menu after
// their start items: the time per slide, Loop, Shuffle Order, Advance Manually, the Transition and
// Soundtrack submenus. Each item writes its preference at once; a running show keeps the settings
// it started with.
// Thread affinity: GUI thread only.

#include <QStringList>

class QMenu;
class QSettings;
class QWidget;

namespace Branwick {
class SlideshowSoundtrackStore;
}

namespace Trovella {

inline constexpr double slideshowDurationChoices[] = { 2, 3, 5, 10, 30 };

// Appends the items to menu. dialogParent carries the soundtrack file chooser.
void appendSlideshowSettings(
    QMenu& menu, QSettings* preferences, Branwick::SlideshowSoundtrackStore& store, QWidget* dialogParent);

// The soundtrack file chooser: audio files, several at once; adds them to the store.
void chooseSoundtrackFiles(Branwick::SlideshowSoundtrackStore& store, QWidget* parent);

} // namespace Trovella
