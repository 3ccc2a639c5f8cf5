#include "TestEnvironment.h"

#include "Branwick/TestRun.h"

#include <QDir>

#include <cstdlib>

std::unique_ptr<QTemporaryDir> prepareTestEnvironment()
{
    Branwick::TestRun::markRunningTests();
    auto home = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/trovella-home-XXXXXX"));
    const QByteArray homePath = home->path().toUtf8();
    setenv("HOME", homePath.constData(), 1);
    setenv("XDG_CONFIG_HOME", (homePath + "/config").constData(), 1);
    setenv("XDG_DATA_HOME", (homePath + "/data").constData(), 1);
    setenv("XDG_CACHE_HOME", (homePath + "/cache").constData(), 1);
    setenv("TZ", "Europe/Paris", 0);
    // Test discovery runs the executables without the test environment; they need no display.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return home;
}

// Read by LeakSanitizer in the sanitized build. The HEVC encoder libvips writes the HEIC fixtures
// with keeps an allocation for the life of the process on some processors; it is not ours to free.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libx265.so\n";
}
