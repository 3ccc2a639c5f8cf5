// Main of the toolkit tests: the shared test environment with a QApplication on the offscreen
// platform.

#include "TestEnvironment.h"

#include "BranwickUI/SymbolIcons.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    const auto home = prepareTestEnvironment();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("BranwickUITests"));
    QApplication::setOrganizationDomain(QStringLiteral("korrin.fr"));
    // As the application does, so that the icons the windows draw are the ones users see.
    BranwickUI::installIconThemes();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
