// Main of the widget tests: the shared test environment with a QApplication on the offscreen
// platform.

#include "SymbolWarnings.h"
#include "TestEnvironment.h"

#include "app/ui/AppIcons.h"

#include "Branwick/ProcessSettings.h"

#include "BranwickUI/SymbolIcons.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    Branwick::configureProcess();
    const auto home = prepareTestEnvironment();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TrovellaUiTests"));
    QApplication::setOrganizationDomain(QStringLiteral("korrin.fr"));
    // As the application does, so that the icons the windows draw are the ones users see.
    BranwickUI::installIconThemes();
    Trovella::installAppIcons();
    UiTest::installMissingSymbolFailures();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
