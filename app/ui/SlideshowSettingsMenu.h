#pragma once

// The slideshow settings items, shown by View ▸ Slideshow and the toolbar's slideshow menu after
// their start items: the time per slide, Loop, Shuffle Order, Advance Manually, the Transition and
// Soundtrack submenus. Each item writes its preference at once; a running show keeps the settings
// it started with.
// Thread affinity: GUI thread only.

#include <QStringList>

#include <memory>

class QFileDialog;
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

// The soundtrack file chooser: audio files of every type the catalogue takes in, several at once;
// adds them to the store. It opens where music was last chosen (remembered in preferences), else
// in the Music folder.
void chooseSoundtrackFiles(Branwick::SlideshowSoundtrackStore& store, QWidget* parent, QSettings* preferences);
// Its dialog, made ready to show.
std::unique_ptr<QFileDialog> makeSoundtrackPanel(QWidget* parent, const QSettings* preferences);

} // namespace Trovella
