#include "TrovellaApp.h"

#include "AppDelegate.h"
#include "CatalogueWindow.h"
#include "FileDialogPicker.h"
#include "FileManagerRevealer.h"
#include "FolderDialogPicker.h"
#include "InstanceChannel.h"
#include "MessageBoxAsker.h"

#include "app/session/FileBookmarkService.h"
#include "app/session/JobThread.h"
#include "app/session/RecentCataloguesStore.h"
#include "app/session/SaveJournal.h"

#include "Branwick/OfflineReverseGeocoder.h"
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

TrovellaApp::TrovellaApp(int& argc, char** argv)
    : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Trovella"));
    setOrganizationDomain(QStringLiteral("korrin.fr"));
    setDesktopFileName(QStringLiteral("fr.korrin.Trovella"));
    setApplicationVersion(QStringLiteral(TROVELLA_VERSION));

    m_settings = std::make_unique<QSettings>();
    // Before any window exists; the feed's address is a preference, with no update server built in.
    Sollet::UpdateChecker::shared().configure(
        Sollet::AppInfo::fromDeclared(applicationName(), applicationVersion(), QStringLiteral(TROVELLA_BUILD)),
        *m_settings);
    // Before any window exists, so that none is drawn in the wrong appearance first.
    BranwickUI::applyStoredAppearance(*m_settings);
    BranwickUI::installIconThemes();
    m_asker = std::make_unique<MessageBoxAsker>();
    m_picker = std::make_unique<FileDialogPicker>(m_settings.get());
    SessionServices services;
    services.asker = m_asker.get();
    services.picker = m_picker.get();
    // The recent list starts access on its own service; every session stops it on the same one.
    services.bookmarks = RecentCataloguesStore::shared().bookmarks();
    services.preferences = m_settings.get();
    services.recents = &RecentCataloguesStore::shared();
    m_saveJournal = std::make_unique<SaveJournal>(SaveJournal::defaultFile());
    services.saveJournal = m_saveJournal.get();
    m_revealer = std::make_unique<FileManagerRevealer>();
    services.revealer = m_revealer.get();
    m_folderPicker = std::make_unique<FolderDialogPicker>(m_settings.get());
    services.folderPicker = m_folderPicker.get();
    // One for every window: its city index is built once, at the first look-up's construction.
    services.geocoder = std::make_shared<Branwick::OfflineReverseGeocoder>();
    m_delegate = std::make_unique<AppDelegate>(services);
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
    if (!Branwick::TestRun::isRunningTests()) {
        AppDelegate::sweepScratchCatalogues(*m_settings, m_saveJournal.get());
        recovery = AppDelegate::recoverInterruptedSaves(*m_saveJournal, m_asker.get());
    }

    m_delegate->applicationDidFinishLaunching(channel.release());
    Sollet::UpdateChecker::shared().checkIfDue();
    const bool reopened = m_delegate->reopenRecoveredCatalogues(recovery);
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
