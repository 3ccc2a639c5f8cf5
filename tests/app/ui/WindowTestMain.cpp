// Main of the tests that drive the catalogue window: the process as main() readies it (the
// application's names, its icon themes and slideshow players) in the tests' throwaway home, on the
// offscreen platform.

#include "SymbolWarnings.h"
#include "TestEnvironment.h"

#include "app/ui/TrovellaApp.h"

#include "app/ui/AppIcons.h"

#include "Branwick/ProcessSettings.h"

#include "BranwickUI/SlideshowPlayers.h"
#include "BranwickUI/SymbolIcons.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    Branwick::configureProcess();
    const auto home = prepareTestEnvironment();
    QApplication app(argc, argv);
    Trovella::TrovellaApp::nameApplication();
    BranwickUI::installIconThemes();
    Trovella::installAppIcons();
    BranwickUI::registerSlideshowPlayers();
    UiTest::installMissingSymbolFailures();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
