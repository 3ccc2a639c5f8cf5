// Entry point of the catalogue application.

#include "TrovellaApp.h"

#include "Branwick/ProcessSettings.h"
#include "BranwickUI/SlideshowPlayers.h"

// Process-wide setup precedes the application object; slideshow players are registered before
// run(), whose result becomes the exit status.
int main(int argc, char** argv)
{
    Branwick::relaunchWithHugePageHeaps(argv);
    Branwick::configureProcess();
    Trovella::TrovellaApp app(argc, argv);
    BranwickUI::registerSlideshowPlayers();
    return app.run();
}
