#include "TrovellaApp.h"

#include "AppDelegate.h"
#include "AppIcons.h"
#include "AppServices.h"
#include "CatalogueWindow.h"
#include "InstanceChannel.h"

#include "app/session/JobThread.h"
#include "app/session/SaveJournal.h"

#include "Branwick/TestRun.h"

#include "BranwickUI/AppearanceSetting.h"
#include "BranwickUI/SymbolIcons.h"

#include "Sollet/UpdateChecker.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QSettings>
#include <QTimer>

namespace Trovella {

namespace {
// Closing a catalogue checkpoints its database; give a large one time, but never hang the exit.
constexpr int teardownLimitMilliseconds = 20000;
} // namespace

TrovellaApp::TrovellaApp(int& argc, char** argv, AppServiceSeams seams)
    : QApplication(argc, argv)
{
    nameApplication();

    m_services = std::make_unique<AppServices>(seams);
    QSettings& settings = m_services->preferences();
    // Before any window exists; the feed's address is a preference, with no update server built in.
    Sollet::UpdateChecker::shared().configure(
        Sollet::AppInfo::fromDeclared(applicationName(), applicationVersion(), QStringLiteral(TROVELLA_BUILD)),
        settings);
    // Before any window exists, so that none is drawn in the wrong appearance first.
    BranwickUI::applyStoredAppearance(settings);
    BranwickUI::installIconThemes();
    installAppIcons();
    m_delegate = std::make_unique<AppDelegate>(m_services->sessionServices());
}

void TrovellaApp::nameApplication()
{
    setApplicationName(QStringLiteral("Trovella"));
    setOrganizationDomain(QStringLiteral("korrin.fr"));
    setDesktopFileName(QStringLiteral("fr.korrin.Trovella"));
    setApplicationVersion(QStringLiteral(TROVELLA_VERSION));
}

TrovellaApp::~TrovellaApp()
{
    // Windows point at the delegate, so they go first. Collected before deleting: a window takes
    // its menus, which are top-level widgets too, with it.
    QList<QPointer<CatalogueWindow>> windows;
    for (QWidget* widget : topLevelWidgets()) {
        if (auto* window = qobject_cast<CatalogueWindow*>(widget))
            windows.append(window);
    }
    for (const QPointer<CatalogueWindow>& window : windows)
        delete window.data();
}

int TrovellaApp::run()
{
    const QStringList paths = AppDelegate::pathsFromArguments(arguments().mid(1), QDir::currentPath());
    const QString serverName = InstanceChannel::defaultServerName();
    auto channel = std::make_unique<InstanceChannel>();
    switch (InstanceChannel::elect(*channel, serverName, paths)) {
    case InstanceChannel::LaunchRole::handedOver:
        return 0;
    case InstanceChannel::LaunchRole::busy:
        qWarning("Trovella is running but busy; it will take this request when it can.");
        return 0;
    case InstanceChannel::LaunchRole::noAnswer:
        qCritical("Trovella is already running but did not answer; nothing was opened. Try again in a moment.");
        return 1;
    case InstanceChannel::LaunchRole::serving:
        break;
    }

    // Before any window exists, and only in the process that keeps running.
    SaveJournal::Recovery recovery;
    QStringList unclosed;
    if (!Branwick::TestRun::isRunningTests()) {
        AppDelegate::sweepScratchCatalogues(m_services->preferences(), &m_services->saveJournal());
        recovery = AppDelegate::recoverInterruptedSaves(m_services->saveJournal(), m_services->asker());
        unclosed = AppDelegate::recoverUnclosedScratchCatalogues(recovery.unsaved, m_services->asker());
    }

    m_delegate->applicationDidFinishLaunching(channel.release());
    Sollet::UpdateChecker::shared().checkIfDue();
    const bool reopened = m_delegate->reopenRecoveredCatalogues(recovery, unclosed);
    if (!paths.isEmpty())
        m_delegate->openPaths(paths);
    else if (!reopened)
        m_delegate->performNewCatalogue();
    // Nothing to show when none of the paths was a catalogue.
    QTimer::singleShot(0, this, [this] {
        if (!CatalogueSession::anyVisibleCatalogueWindow() && m_delegate->pendingOpenURLs().isEmpty())
            m_delegate->performNewCatalogue();
    });

    const int code = exec();
    finishTeardowns();
    return code;
}

void TrovellaApp::finishTeardowns()
{
    QElapsedTimer elapsed;
    elapsed.start();
    QEventLoop loop;
    // Abandoned imports and renderings end on their own threads; they may still hand a last batch to
    // this thread, so it keeps turning its event loop until they are gone.
    while ((m_delegate->runningTeardowns() > 0 || runningJobThreads() > 0)
        && elapsed.elapsed() < teardownLimitMilliseconds) {
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace Trovella
