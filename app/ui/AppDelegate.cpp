/*
 * Turns open requests into catalogue windows, keeps the shared help, settings and inspector
 * windows, brings back work left by an interrupted run and decides whether the application may
 * quit. Requested paths are reserved with CatalogueSession, queued in m_pendingOpenURLs and taken
 * by the windows performNewCatalogue() makes, so queueing comes before making the window.
 * m_activationOrder, latest first, tells which window is in front when no catalogue window is
 * active. A Quit event is held in eventFilter() until applicationShouldTerminate() agrees;
 * m_isTerminating then lets later ones pass without a second round of questions.
 */
#include "AppDelegate.h"

#include "AppCommands.h"
#include "CatalogueWindow.h"
#include "HelpWindow.h"
#include "InfoInspector.h"
#include "InstanceChannel.h"
#include "SettingsWindow.h"

#include "app/session/Asker.h"
#include "app/session/SaveJournal.h"
#include "app/session/ScratchCatalogues.h"
#include "app/session/ScratchSweepPolicy.h"
#include "app/session/SlideshowLaunch.h"
#include "app/session/WindowHandle.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QSettings>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <iterator>

// Defined with the session.
Q_DECLARE_LOGGING_CATEGORY(sessionLog)

namespace Trovella {

namespace {

// suffix() is the part after the last dot, so "Trip.TROVELLA" passes and "Trip.trovella.bak" does
// not. Only the name is judged; the path need not exist.
bool hasCatalogueExtension(const QString& path)
{
    return QFileInfo(path).suffix().compare(QLatin1String("trovella"), Qt::CaseInsensitive) == 0;
}

// Escape in a menu of a menu bar closes it and gives the keys back to the widget that had them.
// Qt would leave the menu bar holding them instead (its arrows walking the menu titles, the window's
// keys lost) until Escape is pressed a second time. False for any other key or menu.
bool closesMenuBarMenu(QObject* watched, QEvent* event)
{
    // The type test has to stay first: the casts after it are valid for key events only.
    if (event->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(event)->key() != Qt::Key_Escape
        || static_cast<QKeyEvent*>(event)->modifiers() != Qt::NoModifier)
        return false;
    auto* menu = qobject_cast<QMenu*>(watched);
    if (!menu || !menu->isVisible())
        return false;
    // A top-level menu's action is attached to the bar, a submenu's to its parent menu. For a
    // submenu no bar is found and Qt's own handling of Escape applies.
    for (QObject* object : menu->menuAction()->associatedObjects()) {
        auto* bar = qobject_cast<QMenuBar*>(object);
        if (!bar)
            continue;
        menu->close();
        // Opened from the keyboard (Alt and a letter), the bar holds the keys itself: its own
        // Escape hands them back.
        if (bar->hasFocus()) {
            // This event passes through the application's filter as well, but its target is the
            // bar and not a QMenu, so it is not caught here again.
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QCoreApplication::sendEvent(bar, &escape);
        }
        // Swallows the original key press, which has done its work.
        return true;
    }
    return false;
}

} // namespace

AppDelegate::AppDelegate(SessionServices services, QObject* parent)
    : QObject(parent)
    , m_services(services)
{
    // A filter on the application object sees the events of every object in its thread, which is
    // how both the menus' key presses and the Quit event arrive in eventFilter().
    if (QCoreApplication* application = QCoreApplication::instance())
        application->installEventFilter(this);
}

AppDelegate::~AppDelegate() = default;

// --- Open requests ---

void AppDelegate::openPaths(const QStringList& paths)
{
    // Collects only the paths this call has reserved, so that the window count below leaves out
    // requests queued by others.
    QStringList batch;
    for (const QString& path : paths) {
        // cleanPath drops a trailing "/", which shells add to folders and which hides the extension.
        const QString cleaned = QDir::cleanPath(path);
        if (!hasCatalogueExtension(cleaned))
            continue;
        // Brings forward a window that shows it; refuses one already queued or being opened.
        if (CatalogueSession::reserveCatalogueForOpening(cleaned))
            batch.append(cleaned);
    }
    if (batch.isEmpty())
        return;
    // Queued before the signal goes out, so a receiver finds the path in the list.
    m_pendingOpenURLs.append(batch);
    Q_EMIT trovellaOpenRequest(batch.constFirst());
    const qsizetype count = batch.size();
    // The wait of one event loop turn gives an open window the chance to take the first path. For
    // three paths, two windows are made for the second and third; the first gets its own only if
    // no catalogue window is visible and requests are still pending.
    QTimer::singleShot(0, this, [this, count] {
        if (!m_pendingOpenURLs.isEmpty() && !CatalogueSession::anyVisibleCatalogueWindow())
            performNewCatalogue();
        for (qsizetype i = 1; i < count; ++i)
            performNewCatalogue();
    });
}

void AppDelegate::reopen()
{
    // The list runs from the latest activated to the earliest, so the first visible window is the
    // one used last. Deleted and hidden windows are passed over, and if none is left a new one is
    // made.
    for (const QPointer<CatalogueWindow>& window : m_activationOrder) {
        if (window && window->isVisible()) {
            window->bringToFront();
            return;
        }
    }
    performNewCatalogue();
}

// Relative paths are resolved against the directory passed in, not this process's own:
// "a.trovella" with "/home/x" gives "/home/x/a.trovella", while an absolute path is kept.
// Extensions are not checked here; openPaths() does that.
QStringList AppDelegate::pathsFromArguments(const QStringList& arguments, const QString& workingDirectory)
{
    QStringList paths;
    for (const QString& argument : arguments) {
        // Options are skipped, and with them a file whose bare name begins with "-"; written as
        // "./-name" it gets through.
        if (argument.isEmpty() || argument.startsWith(QLatin1Char('-')))
            continue;
        QString path = argument;
        // Launchers may pass URLs; only local files can be catalogues.
        static const QRegularExpression urlPattern(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*://|file:)"));
        // The pattern asks for "://" or "file:", so a drive path such as "C:/a.trovella" is not
        // mistaken for a URL with the scheme "C".
        if (urlPattern.match(argument).hasMatch()) {
            const QUrl url(argument);
            if (!url.isLocalFile())
                continue;
            path = url.toLocalFile();
        }
        paths.append(QDir::cleanPath(QDir(workingDirectory).absoluteFilePath(path)));
    }
    return paths;
}

// --- Windows ---

CatalogueWindow* AppDelegate::performNewCatalogue()
{
    // Takes no path: what the window opens is either waiting in the pending requests or given to
    // its session by the caller.
    auto* window = new CatalogueWindow(*this);
    window->show();
    return window;
}

void AppDelegate::showHelp()
{
    // Made at the first call and reused afterwards, so later calls only bring it forward.
    if (!m_helpWindow) {
        m_helpWindow = std::make_unique<HelpWindow>();
        // Only catalogue windows keep the application running: closing the last one quits.
        m_helpWindow->setAttribute(Qt::WA_QuitOnClose, false);
        // The help window is the parent and deletes this object, so no pointer is kept. The null
        // session dims the catalogue commands and leaves the application's own working.
        new AppCommands(m_helpWindow.get(), nullptr, *this);
    }
    m_helpWindow->show();
    m_helpWindow->raise();
    m_helpWindow->activateWindow();
}

void AppDelegate::showSettings()
{
    if (!m_settingsWindow) {
        // SettingsWindow takes the preferences by reference, so without them there is no window to
        // show and the call does nothing.
        if (!m_services.preferences)
            return;
        m_settingsWindow = std::make_unique<SettingsWindow>(*m_services.preferences, m_services.asker);
        m_settingsWindow->setAttribute(Qt::WA_QuitOnClose, false);
    }
    m_settingsWindow->bringForward();
}

void AppDelegate::toggleInfoInspector(CatalogueSession* session)
{
    if (!m_infoInspector)
        m_infoInspector = std::make_unique<InfoInspector>(m_services.preferences);
    m_infoInspector->setAttribute(Qt::WA_QuitOnClose, false);
    QWidget* window = nullptr;
    // Looks for the catalogue window that shows this session. With a null session, or one without
    // a window, the pointer stays null and is passed on like that.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* catalogue = qobject_cast<CatalogueWindow*>(top); catalogue && &catalogue->session() == session)
            window = catalogue;
    }
    m_infoInspector->toggle(session, window);
}

bool AppDelegate::isFrontWindow(const CatalogueWindow* window) const
{
    // An active catalogue window settles the question. When a dialog, the help window or another
    // application is active, the latest activated visible catalogue window counts as the front
    // one, so the answer is true for one window at most.
    if (auto* active = qobject_cast<CatalogueWindow*>(QApplication::activeWindow()))
        return active == window;
    for (const QPointer<CatalogueWindow>& candidate : m_activationOrder) {
        if (candidate && candidate->isVisible())
            return candidate == window;
    }
    return false;
}

void AppDelegate::noteWindowActivated(CatalogueWindow* window)
{
    // Drops the window's earlier place and the entries of deleted windows, so each window is
    // listed once: with A, B, C in the list, activating C gives C, A, B.
    m_activationOrder.removeIf([window](const QPointer<CatalogueWindow>& entry) { return !entry || entry == window; });
    m_activationOrder.prepend(window);
}

// --- Launch ---

void AppDelegate::applicationDidFinishLaunching(InstanceChannel* channel)
{
    // Null when there is no channel to listen on. Otherwise this object becomes its parent and so
    // its owner.
    if (channel) {
        m_channel = channel;
        m_channel->setParent(this);
        // An empty list is a launch that named no catalogue, so a window is brought forward
        // instead of one being opened.
        connect(m_channel, &InstanceChannel::pathsReceived, this, [this](const QStringList& paths) {
            if (paths.isEmpty())
                reopen();
            else
                openPaths(paths);
        });
    }

    // Put off until the event loop runs, so that windows shown after this call are counted.
    // Without pending requests no window is made here.
    QTimer::singleShot(0, this, [this] {
        if (!m_pendingOpenURLs.isEmpty() && !CatalogueSession::anyVisibleCatalogueWindow())
            performNewCatalogue();
    });

    // The sweep at launch is TrovellaApp's; this one keeps a long-running process tidy.
    m_sweepTimer = new QTimer(this);
    m_sweepTimer->setTimerType(Qt::VeryCoarseTimer);
    // The interval is in milliseconds and is an int, so the product has to stay within its range.
    m_sweepTimer->setInterval(sweepIntervalSeconds * 1000);
    connect(m_sweepTimer, &QTimer::timeout, this, [this] {
        QTimer::singleShot(0, this, [this] {
            // The policy is read from the preferences at each sweep, so a changed setting counts
            // from the next one.
            if (m_services.preferences)
                sweepScratchCatalogues(*m_services.preferences, m_services.saveJournal);
        });
    });
    m_sweepTimer->start();
}

void AppDelegate::sweepScratchCatalogues(const QSettings& settings, const SaveJournal* journal)
{
    const std::optional<QString> directory = ScratchCatalogues::scratchDirectory();
    if (!directory)
        return;
    // Names the files the sweep has to leave alone: sources of moves the journal has not finished,
    // and below them the scratch catalogues of live sessions. Leaving either out could delete work
    // that is still needed.
    QStringList inUse = journal ? journal->unfinishedMoveSources() : QStringList();
    for (CatalogueSession* session : CatalogueSession::liveSessions()) {
        if (session->scratchURL())
            inUse.append(*session->scratchURL());
    }
    ScratchCatalogues::sweepScratchCatalogues(
        currentScratchSweepPolicy(settings), *directory, inUse, QDateTime::currentDateTimeUtc());
}

// Settles the journal first and only then tells the user, in one question with a paragraph for
// each unsaved and each saved catalogue and one for all kept data together. Opens nothing itself:
// the result goes to reopenRecoveredCatalogues().
SaveJournal::Recovery AppDelegate::recoverInterruptedSaves(SaveJournal& journal, Asker* asker)
{
    const SaveJournal::Recovery recovery = journal.recover();
    // Native separators are for the text shown only; the returned paths stay as the journal gave
    // them.
    const auto quoted
        = [](const QString& path) { return QStringLiteral("\u201C%1\u201D").arg(QDir::toNativeSeparators(path)); };
    QStringList paragraphs;
    for (const QString& path : recovery.unsaved) {
        paragraphs.append(QStringLiteral("Trovella stopped while saving an unsaved catalogue. It opens again from %1, "
                                         "where its work is: save it again with File \u25B8 Save As\u2026 to keep it.")
                              .arg(quoted(path)));
    }
    for (const QString& path : recovery.saved) {
        paragraphs.append(
            QStringLiteral("Trovella stopped while saving a catalogue to %1. The save has now been completed, and the "
                           "catalogue opens from there.")
                .arg(quoted(path)));
    }
    // Without this test an empty list would still add a paragraph, with no path in it. The warning
    // is written even when there is no asker to show the text.
    if (!recovery.kept.isEmpty()) {
        for (const QString& path : recovery.kept)
            qWarning("Trovella: a save that did not finish left catalogue data at %s", qUtf8Printable(path));
        QStringList paths;
        std::transform(recovery.kept.begin(), recovery.kept.end(), std::back_inserter(paths), quoted);
        paragraphs.append(QStringLiteral("Catalogue data it was writing is still at %1. It was left in place: to open "
                                         "it, rename it so that its name ends in \u201C.trovella\u201D.")
                              .arg(paths.join(QStringLiteral(", "))));
    }
    if (asker && !paragraphs.isEmpty())
        asker->ask({ QStringLiteral("A save didn't finish."), paragraphs.join(QStringLiteral("\n\n")),
            { QStringLiteral("OK") } });
    return recovery;
}

// Finds scratch catalogues that no session holds and returns their paths for
// reopenRecoveredCatalogues(). reopenedAlready keeps those the journal brought back from being
// announced and opened twice.
QStringList AppDelegate::recoverUnclosedScratchCatalogues(const QStringList& reopenedAlready, Asker* asker)
{
    const std::optional<QString> directory = ScratchCatalogues::scratchDirectory();
    if (!directory)
        return {};
    QStringList inUse = reopenedAlready;
    for (CatalogueSession* session : CatalogueSession::liveSessions()) {
        if (session->scratchURL())
            inUse.append(*session->scratchURL());
    }
    const QStringList unclosed = ScratchCatalogues::unshownScratchCatalogues(*directory, inUse);
    if (unclosed.isEmpty())
        return {};
    QStringList paths;
    for (const QString& path : unclosed) {
        qCInfo(sessionLog).noquote() << "[session] reopening an unsaved catalogue left open:" << path;
        paths.append(QStringLiteral("\u201C%1\u201D").arg(QDir::toNativeSeparators(path)));
    }
    // In the plural form the count fills "%1" first and the paths go in last, so a percent sign in
    // a file name is not taken for a placeholder.
    const QString text = unclosed.size() == 1
        ? QStringLiteral("Trovella stopped while an unsaved catalogue was open. It opens again from %1: save it "
                         "with File \u25B8 Save As\u2026 to keep it.")
              .arg(paths.constFirst())
        : QStringLiteral("Trovella stopped while %1 unsaved catalogues were open. They open again, each in a window of "
                         "its own, from %2: save them with File \u25B8 Save As\u2026 to keep them.")
              .arg(unclosed.size())
              .arg(paths.join(QStringLiteral(", ")));
    if (asker)
        asker->ask({ QStringLiteral("Unsaved work was found."), text, { QStringLiteral("OK") } });
    return unclosed;
}

bool AppDelegate::reopenRecoveredCatalogues(const SaveJournal::Recovery& recovery, const QStringList& unclosed)
{
    // Each opened in a window made for it, so that no pending request is taken by these windows.
    const auto openInNewWindow = [this](const QString& path, bool isDocument) {
        // A path that cannot be reserved is passed over without a message, and no empty window is
        // left behind for it.
        if (CatalogueSession::reserveCatalogueForOpening(path))
            performNewCatalogue()->session().openCatalogue(path, false, {}, isDocument);
    };
    // Completed saves open as documents. The unsaved and unclosed ones below open with isDocument
    // false, since they still have to be saved somewhere.
    for (const QString& path : recovery.saved)
        openInNewWindow(path, true);
    for (const QString& path : recovery.unsaved + unclosed)
        openInNewWindow(path, false);
    // Tells whether there was anything to reopen, not whether each window was made: it stays true
    // when a reservation was refused.
    return !recovery.saved.isEmpty() || !recovery.unsaved.isEmpty() || !unclosed.isEmpty();
}

// --- Quitting ---

bool AppDelegate::applicationShouldTerminate()
{
    // Before anything is asked, and whatever the answers: a full-screen show covers the questions,
    // and its window refuses to close while it plays.
    for (CatalogueSession* session : CatalogueSession::liveSessions()) {
        // The presenter is null for a session with no show running.
        if (SlideshowPresenter* presenter = session->slideshow().slideshowPresenter())
            presenter->model().stop();
    }

    // Without a way to ask, keeping the user's work wins over quitting.
    auto asks = [this](const Question& question) { return m_services.asker && m_services.asker->ask(question) == 0; };

    // Answers are button positions, so 0 is "Quit Anyway" and any other answer keeps the
    // application running. With an import running and no asker, the quit is refused.
    if (const std::optional<QString> imports = CatalogueSession::runningImportDescriptions()) {
        const Question question { QStringLiteral("An import is still running."),
            QStringLiteral("Quitting now stops it partway through (%1). Already-imported items are kept \u2014 import "
                           "the same folder again later to finish.")
                .arg(*imports),
            { QStringLiteral("Quit Anyway"), QStringLiteral("Cancel") } };
        if (!asks(question))
            return false;
    }
    for (CatalogueSession* session : CatalogueSession::liveSessions()) {
        // Sessions without a window are left out, as are those whose scratch catalogue holds
        // nothing unsaved.
        if (!session->isWindowAttached() || !session->hasUnsavedScratchItems())
            continue;
        const Question question { QStringLiteral("You have an unsaved catalogue."),
            QStringLiteral("Its imported items will be discarded. Save it with File \u25B8 Save before quitting to "
                           "keep it."),
            { QStringLiteral("Quit Anyway"), QStringLiteral("Cancel") } };
        if (!asks(question))
            return false;
        // One answer covers all such catalogues, so the question is asked once even when several
        // are unsaved.
        break;
    }
    // Reached only when nothing was refused. A cancelled quit leaves m_isTerminating false, and
    // the next attempt asks again.
    beginTerminating();
    return true;
}

void AppDelegate::beginTerminating()
{
    // Set before the quit goes on, since eventFilter() would otherwise ask the same questions
    // again when the Quit event arrives.
    m_isTerminating = true;
    // A request taken from now on would be lost with the windows; unconfirmed, the later launch
    // tries again and starts an instance of its own.
    if (m_channel)
        m_channel->stopListening();
}

void AppDelegate::requestQuit()
{
    // Asks here, ahead of quit(). Agreement sets m_isTerminating, so the Quit event that follows
    // passes the filter; once terminating, a further request goes straight through.
    if (!m_isTerminating && !applicationShouldTerminate())
        return;
    QCoreApplication::quit();
}

bool AppDelegate::eventFilter(QObject* watched, QEvent* event)
{
    if (closesMenuBarMenu(watched, event))
        return true;
    // Qt sends Quit to the application before it closes the windows and leaves the event loop;
    // swallowing it cancels the quit.
    if (event->type() == QEvent::Quit && watched == QCoreApplication::instance() && !m_isTerminating
        && !applicationShouldTerminate()) {
        // The event is marked as ignored as well as swallowed, so that its sender can see the quit
        // was refused.
        event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace Trovella
