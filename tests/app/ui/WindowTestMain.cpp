// Main of the tests that drive the catalogue window: the process as main() readies it (the
// application's names, its icon themes and slideshow players) in a throwaway home, with the
// runtime folder of the single-instance socket in it too, on the offscreen platform.

#include "SymbolWarnings.h"
#include "TestEnvironment.h"

#include "app/ui/TrovellaApp.h"

#include "app/ui/AppIcons.h"

#include "Branwick/ProcessSettings.h"

#include "BranwickUI/SlideshowPlayers.h"
#include "BranwickUI/SymbolIcons.h"

#include <QApplication>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    Branwick::configureProcess();
    const auto home = prepareTestEnvironment();
    const QString runtime = home->path() + QStringLiteral("/runtime");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    setenv("XDG_RUNTIME_DIR", runtime.toUtf8().constData(), 1);
    QApplication app(argc, argv);
    Trovella::TrovellaApp::nameApplication();
    BranwickUI::installIconThemes();
    Trovella::installAppIcons();
    BranwickUI::registerSlideshowPlayers();
    UiTest::installMissingSymbolFailures();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
