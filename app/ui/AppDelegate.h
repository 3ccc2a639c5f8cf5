#pragma once

// The application's delegate: routes catalogues that the user asks to open (command line, later
// launches through InstanceChannel, File > Open) to the window that shows them or queues them for
// a window; runs the launch work (the daily sweep of scratch catalogues); guards quitting while an
// import runs or an unsaved catalogue holds items; creates catalogue windows and the help window.
// It also holds the process's open-request state (one delegate per process): the catalogues
// waiting for a window and the Open Recent choice waiting for the next new window.
// Thread affinity: GUI thread only. Owned by TrovellaApp (tests make their own). Owns the help
// window and the settings window; catalogue windows own themselves and delete themselves once closed and torn down.

#include "app/session/CatalogueSession.h"
#include "app/session/SaveJournal.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <memory>
#include <optional>

class QSettings;
class QTimer;

namespace Trovella {

class CatalogueSession;
class CatalogueWindow;
class HelpWindow;
class InfoInspector;
class SettingsWindow;
class InstanceChannel;

class AppDelegate : public QObject {
    Q_OBJECT
public:
    // The in-process open-request notification; the delegate's signal of the same name carries it.
    static constexpr const char* catalogueOpenRequestNotification = "trovellaOpenRequest";
    static constexpr int sweepIntervalSeconds = 86400;

    // services are handed to every catalogue window's session and must outlive the delegate.
    explicit AppDelegate(SessionServices services, QObject* parent = nullptr);
    ~AppDelegate() override;

    const SessionServices& services() const { return m_services; }

    // --- Open requests ---
    // Catalogues waiting for a window, in order; windows take them from the front.
    QStringList& pendingOpenURLs() { return m_pendingOpenURLs; }
    // An Open Recent choice, resolved and with access started, for the next new window.
    std::optional<QString>& pendingRecentOpenURL() { return m_pendingRecentOpenURL; }
    // Routes paths the system asks to open: only "*.trovella" (any case) is kept; a catalogue a
    // window shows brings that window forward; one being opened is skipped; the rest are reserved,
    // queued and announced, and new windows are opened for them in a later event-loop turn.
    void openPaths(const QStringList& paths);
    // A later launch without paths: bring a catalogue window forward, or open one.
    void reopen();
    // Absolute, cleaned paths of the arguments that name files (options are left out), relative
    // ones taken from workingDirectory. Arguments without the program name.
    static QStringList pathsFromArguments(const QStringList& arguments, const QString& workingDirectory);

    // --- Windows ---
    // File > New Catalogue: a new catalogue window, shown.
    CatalogueWindow* performNewCatalogue();
    void showHelp();
    HelpWindow* helpWindow() const { return m_helpWindow.get(); }
    // Edit > Settings…: the settings window in front, on the tab it showed last (built on first
    // use). Nothing without preferences.
    void showSettings();
    SettingsWindow* settingsWindow() const { return m_settingsWindow.get(); }
    // View > Info Inspector: shows the floating inspector following session, or hides it.
    void toggleInfoInspector(CatalogueSession* session);
    InfoInspector* infoInspector() const { return m_infoInspector.get(); }
    // The catalogue window that answers open requests: the active one, or, while another program
    // or the help window is active, the visible catalogue window that was active last.
    bool isFrontWindow(const CatalogueWindow* window) const;
    void noteWindowActivated(CatalogueWindow* window);
    // A closing window counts its teardown so quitting can wait for the catalogues to close.
    void teardownStarted() { ++m_teardowns; }
    void teardownFinished() { --m_teardowns; }
    int runningTeardowns() const { return m_teardowns; }

    // --- Launch ---
    // Takes the requests of later launches from channel (already listening; none: no listening;
    // the delegate takes it over) and starts the daily sweep.
    void applicationDidFinishLaunching(InstanceChannel* channel);
    // Deletes old scratch catalogues that no live session uses and no unfinished save of the
    // journal (when given) is moving, by the policy in settings.
    static void sweepScratchCatalogues(const QSettings& settings, const SaveJournal* journal);
    // Finishes or undoes the saves a crash cut short (SaveJournal::recover) and tells the user
    // where the work of an unsaved catalogue is now, and where anything kept is.
    static SaveJournal::Recovery recoverInterruptedSaves(SaveJournal& journal, Asker* asker);
    // The unsaved catalogues an earlier run left open (a crash, a kill) with items in them, apart
    // from those in reopenedAlready; tells the user where they are, since they open again.
    static QStringList recoverUnclosedScratchCatalogues(const QStringList& reopenedAlready, Asker* asker);
    // Opens, each in a window of its own, the catalogues a recovery finished saving, the unsaved
    // ones it gave back and the unclosed ones (untitled, as they were). False when there was none.
    bool reopenRecoveredCatalogues(const SaveJournal::Recovery& recovery, const QStringList& unclosed = {});

    // --- Quitting ---
    // Stops every full-screen show, then asks about running imports, then about unsaved
    // catalogues; true, with isTerminating() set, when the application may quit. Only catalogue
    // windows keep the application running: closing the last one quits through here.
    bool applicationShouldTerminate();
    // File > Quit: the quit guard, then closing every window and leaving the event loop.
    void requestQuit();
    // Set once the quit guard agreed; windows then close without asking, and later launches are
    // no longer taken (they start an instance of their own). Never set back.
    bool isTerminating() const { return m_isTerminating; }

Q_SIGNALS:
    // catalogueOpenRequestNotification: requests were queued; firstPath is the first of the batch.
    void trovellaOpenRequest(const QString& firstPath);

protected:
    // Catches the application's Quit event, whoever asks for it, to run the quit guard; and Escape
    // in a menu bar's menu, so that closing the menu gives the keys back to the window.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void beginTerminating();

    SessionServices m_services;
    QStringList m_pendingOpenURLs;
    std::optional<QString> m_pendingRecentOpenURL;
    bool m_isTerminating = false;
    int m_teardowns = 0;
    QList<QPointer<CatalogueWindow>> m_activationOrder; // most recently active first
    std::unique_ptr<HelpWindow> m_helpWindow;
    std::unique_ptr<SettingsWindow> m_settingsWindow;
    std::unique_ptr<InfoInspector> m_infoInspector;
    InstanceChannel* m_channel = nullptr;
    QTimer* m_sweepTimer = nullptr;
};

} // namespace Trovella
