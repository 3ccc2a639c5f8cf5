// Main of the widget tests: the shared test environment with a QApplication on the offscreen
// platform.

#include "TestEnvironment.h"

#include "Branwick/ProcessSettings.h"

#include "BranwickUI/SymbolIcons.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace {

QtMessageHandler previousHandler = nullptr;

// A symbol the icon table lacks, or one no theme draws, leaves a blank where the user expects a
// picture: the test that showed it fails.
void failOnMissingSymbols(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg && context.category && qstrcmp(context.category, "fr.korrin.Trovella.icons") == 0)
        ADD_FAILURE() << qPrintable(message);
    if (previousHandler)
        previousHandler(type, context, message);
}

} // namespace

int main(int argc, char** argv)
{
    Branwick::configureProcess();
    const auto home = prepareTestEnvironment();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TrovellaUiTests"));
    QApplication::setOrganizationDomain(QStringLiteral("korrin.fr"));
    // As the application does, so that the icons the windows draw are the ones users see.
    BranwickUI::installIconThemes();
    previousHandler = qInstallMessageHandler(failOnMissingSymbols);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
