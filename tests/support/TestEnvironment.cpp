#include "TestEnvironment.h"

#include "Branwick/TestRun.h"

#include <QDir>
#include <QFile>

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
    // Without a runtime folder Qt makes "runtime-USER" and the sound server "pulse-…" in the
    // temporary folder, shared by every run and left there; in the home they go with it, and the
    // single-instance socket is this process's own.
    const QString runtime = home->filePath(QStringLiteral("runtime"));
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    setenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime).constData(), 1);
    setenv("TZ", "Europe/Paris", 0);
    // Test discovery runs the executables without the test environment; they need no display.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The offscreen platform's own screen is 800 × 800, smaller than a catalogue window: give it a
    // desktop's, so windows open at the size users get.
    if (qstrcmp(std::getenv("QT_QPA_PLATFORM"), "offscreen") == 0) {
        const QString screens = home->filePath(QStringLiteral("screens.json"));
        QFile file(screens);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(R"({ "screens": [ { "name": "Desktop", "x": 0, "y": 0, "width": 1920, "height": 1080,)"
                       R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1 } ] })");
            file.close();
            setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screens.toUtf8()).constData(), 1);
        }
    }
    return home;
}

// Read by LeakSanitizer in the sanitized build. The HEVC encoder libvips writes the HEIC fixtures
// with keeps an allocation for the life of the process on some processors; it is not ours to free.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libx265.so\n";
}
