// Main of the widget tests: like the shared test main (a test run, away from the real home folder
// and preferences) but with a QApplication on the offscreen platform.

#include "Branwick/TestRun.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    Branwick::TestRun::markRunningTests();
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/trovella-home-XXXXXX"));
    const QByteArray homePath = home.path().toUtf8();
    setenv("HOME", homePath.constData(), 1);
    setenv("XDG_CONFIG_HOME", (homePath + "/config").constData(), 1);
    setenv("XDG_DATA_HOME", (homePath + "/data").constData(), 1);
    setenv("XDG_CACHE_HOME", (homePath + "/cache").constData(), 1);
    setenv("TZ", "Europe/Paris", 0);
    // Test discovery runs the executable without the test environment; it needs no display either.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TrovellaUiTests"));
    QApplication::setOrganizationDomain(QStringLiteral("korrin.fr"));
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
