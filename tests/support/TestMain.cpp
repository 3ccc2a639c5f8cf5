// Shared main of every test executable: marks the run as a test run and keeps the tests away from
// the real home folder and preferences.

#include "Branwick/TestRun.h"

#include <QCoreApplication>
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
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
