// Shared main of the test executables that need no widgets.

#include "TestEnvironment.h"

#include "Branwick/ProcessSettings.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    Branwick::configureProcess();
    const auto home = prepareTestEnvironment();
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
