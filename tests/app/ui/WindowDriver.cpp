/*
 * Drives a real catalogue window in-process for the tests: it finds menu items, cells, toolbar
 * items and sidebar rows by title or index, sends them synthetic input and reads back what is
 * shown. Panels that would wait for a person are answered from queues, which a test must fill
 * before the action that asks. Actions report through an AssertionResult and then process events,
 * so their immediate effects are in place on return; longer work needs one of the waits. Input
 * follows the application's active window, not always the driven one. The suites share one static
 * driver, so window state carries over between a suite's tests.
 */
#include "WindowDriver.h"

#include "MediaFixtures.h"

#include "app/session/CatalogueSession.h"
#include "app/session/DisplayList.h"
#include "app/session/ItemLibrary.h"
#include "app/session/JobThread.h"
#include "app/ui/AlbumsOutlineModel.h"
#include "app/ui/AlbumsOutlineView.h"
#include "app/ui/AlbumsSection.h"
#include "app/ui/AppDelegate.h"
#include "app/ui/AppServices.h"
#include "app/ui/CatalogueWindow.h"
#include "app/ui/GridTab.h"
#include "app/ui/InfoSidebar.h"
#include "app/ui/ListModel.h"
#include "app/ui/ListTab.h"
#include "app/ui/MediaPickerDialog.h"
#include "app/ui/StatusBarView.h"
#include "app/ui/WindowToolbar.h"

#include "app/session/BrowserState.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace Trovella;

namespace WindowTest {

namespace {

// A title as the menu bar shows it: without the mnemonic's "&" ("&&" is a literal one).
QString shownTitle(const QString& text)
{
    // "&File" gives "File" and "R&&D" gives "R&D": an ampersand is skipped and the character after
    // it is appended unexamined, which keeps the second of a pair. A lone ampersand at the very
    // end is dropped.
    QString title;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&') && i + 1 < text.size())
            ++i;
        else if (text[i] == QLatin1Char('&'))
            continue;
        title.append(text[i]);
    }
    return title;
}

// Dimmed items are listed too; only separators and hidden actions are left out.
QStringList titlesOf(const QList<QAction*>& actions)
{
    QStringList titles;
    for (QAction* action : actions) {
        if (!action->isSeparator() && action->isVisible())
            titles.append(shownTitle(action->text()));
    }
    return titles;
}

// For messages only: File and Open become "File ▸ Open".
QString pathText(const QStringList& path)
{
    return path.join(QStringLiteral(" \u25B8 "));
}

void copyFile(const QString& from, const QString& to)
{
    // QFile::copy refuses to overwrite, so an existing target has to go first.
    QFile::remove(to);
    if (!QFile::copy(from, to))
        ADD_FAILURE() << "cannot copy " << from.toStdString() << " to " << to.toStdString();
}

} // namespace

// --- Seams ---

std::optional<QString> ScriptedCataloguePicker::chooseCatalogueToOpen()
{
    // Answers are used in the order queued, one for each call. An empty queue returns nullopt at
    // once, so a test that queued nothing does not hang on a panel.
    if (openChoices.empty())
        return std::nullopt;
    QString choice = openChoices.front();
    openChoices.pop_front();
    return choice;
}

std::optional<QString> ScriptedCataloguePicker::chooseSaveLocation(const QString& proposedName, const QString&)
{
    // The proposed name is recorded before the queue is looked at, so a test can check it even
    // when no answer was queued.
    proposedNames.append(proposedName);
    if (saveChoices.empty())
        return std::nullopt;
    QString choice = saveChoices.front();
    saveChoices.pop_front();
    return choice;
}

std::optional<QString> ScriptedFolderPicker::chooseFolder(const FolderPanel& panel)
{
    // Each request is kept, answered or not, so that a test can inspect what the panel was asked
    // to show.
    panels.push_back(panel);
    if (choices.empty())
        return std::nullopt;
    QString choice = choices.front();
    choices.pop_front();
    return choice;
}

// --- The window ---

WindowDriver::WindowDriver(Branwick::SlideshowClock* slideshowClock)
    : m_preferences(m_folder.file(QStringLiteral("preferences.ini")), QSettings::IniFormat)
{
    // The seams are raw pointers into this driver, so the services and the delegate built from
    // them must not be used once the driver is gone. The preferences live in an ini file in the
    // driver's own folder, which keeps the user's real settings out of the tests.
    AppServiceSeams seams;
    seams.asker = &asker;
    seams.picker = &picker;
    seams.folderPicker = &folderPicker;
    seams.revealer = &revealer;
    seams.preferences = &m_preferences;
    m_services = std::make_unique<AppServices>(seams);
    SessionServices services = m_services->sessionServices();
    // Set on the copy of the services before the delegate is made from it; a change to this copy
    // afterwards would come too late for the constructor.
    services.slideshowClock = slideshowClock;
    m_delegate = std::make_unique<AppDelegate>(services);
    // The chooser is set on the class, not on one dialog, and captures this driver. The destructor
    // therefore has to clear it, and two drivers cannot both have theirs installed.
    MediaPickerDialog::setChooser([this](QWidget*) -> std::optional<QStringList> {
        if (mediaChoices.empty())
            return std::nullopt;
        QStringList choice = mediaChoices.front();
        mediaChoices.pop_front();
        return choice;
    });
    // As the launch does, without a channel: later launches of this process's tests are none.
    m_delegate->applicationDidFinishLaunching(nullptr);
    m_window = m_delegate->performNewCatalogue();
    if (!QTest::qWaitForWindowExposed(m_window.data()))
        ADD_FAILURE() << "the catalogue window was never exposed";
    // Key presses go to the application's focus widget, so the window has to be active before a
    // test sends its first one.
    m_window->activateWindow();
    if (!QTest::qWaitForWindowActive(m_window.data()))
        ADD_FAILURE() << "the catalogue window never became active";
}

// The order matters: first the callbacks that capture this driver, then the windows, then the job
// threads, with up to 20 seconds to end, then deletions still pending, and the delegate last.
WindowDriver::~WindowDriver()
{
    m_fileDialogWatch.reset();
    MediaPickerDialog::setChooser({});
    // As at the application's exit: windows point at the delegate, so they go first, collected
    // before deleting (a window takes its menus, which are top-level widgets too, with it).
    QList<QPointer<CatalogueWindow>> windows;
    // Held as QPointers because deleting one window may delete another widget in the list; the
    // entry then reads null, and deleting null does nothing.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<CatalogueWindow*>(widget))
            windows.append(window);
    }
    for (const QPointer<CatalogueWindow>& window : windows)
        delete window.data();
    (void)waitFor([] { return runningJobThreads() == 0; }, 20000);
    // Objects given to deleteLater normally wait for an event loop to return to them. Delivering
    // those events here destroys them while the delegate still exists.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_delegate.reset();
    // This list is reached without a session, so paths left in it would otherwise still be there
    // for the next driver.
    CatalogueSession::pendingOpenPaths().clear();
}

// Throws instead of dereferencing null, so a test that goes on using a closed window fails with a
// message. Everything that goes through session() or toolbar() inherits this.
CatalogueWindow& WindowDriver::window() const
{
    if (!m_window)
        throw std::logic_error("the driven window has closed");
    return *m_window;
}

CatalogueSession& WindowDriver::session() const
{
    return window().session();
}

WindowToolbar& WindowDriver::toolbar() const
{
    return *window().toolbar();
}

// --- Files ---

QString WindowDriver::makeMediaFolder(const QString& name)
{
    using namespace MediaFixtures;
    const QString folder = m_folder.makeFolder(name);
    // Adds the separator itself and reads the name as Latin-1, so the names below must be plain
    // file names in that range.
    const auto at = [&](const char* file) { return folder + QLatin1Char('/') + QLatin1String(file); };
    writeCameraPhoto(at("IMG_0001.jpg"), 3000, 2000);
    copyFile(cameraPhoto(3000, 2000, 1), at("IMG_0002.jpg"));
    // Stored landscape, shown portrait: as a camera held upright writes it.
    copyFile(cameraPhoto(3000, 2000, 6), at("IMG_0003.jpg"));
    writeCameraPhoto(at("IMG_0004.jpg"), 3000, 2000, Camera { "NIKON CORPORATION", "NIKON Z 6", "NIKKOR Z 24-70mm" });
    writeFile(at("Screenshot.png"), image("png", 800, 600, green, blue));
    writeVideo(at("Clip.mp4"), "mp4", 320, 240, 1.0, 0.5);
    writeAudio(at("Song.flac"), "flac", 1.0);
    return folder;
}

// Succeeds only if the item count grows: with 7 items before, at least 8 are needed after. Adding
// media that brings no new item therefore waits the full two minutes and fails.
testing::AssertionResult WindowDriver::addMedia(const QStringList& paths)
{
    const std::size_t before = session().itemCount();
    // Queued before the menu item is triggered, since the chooser may run during the trigger
    // itself. The queue should be empty beforehand: answers are taken from the front, and the wait
    // below ends only when all are gone.
    mediaChoices.push_back(paths);
    if (testing::AssertionResult chosen = trigger({ QStringLiteral("File"), QStringLiteral("Add Media\u2026") });
        !chosen)
        return chosen;
    if (!waitFor([&] { return mediaChoices.empty(); }))
        return testing::AssertionFailure() << "the Add Media panel never came up";
    if (!waitFor([&] { return !session().isImporting() && session().itemCount() > before; }, 120000))
        return testing::AssertionFailure()
            << "the import did not end with new items (" << session().itemCount() << " items)";
    return testing::AssertionSuccess();
}

// --- Menus ---

QAction* WindowDriver::menuItem(const QStringList& path, QString* why)
{
    // Walks the path one title at a time from the active window's menu bar, announcing each menu
    // on the way as opening so that its contents are current. Returns null and fills why when a
    // step fails. Hidden and dimmed items are found as well; the callers judge those.
    QString reason;
    QAction* found = nullptr;
    std::vector<QMenu*> opened;
    QWidget* active = activeWindow();
    // QMainWindow::menuBar() creates an empty bar when there is none, so the null case below
    // arises only for other kinds of window.
    auto* bar = qobject_cast<QMainWindow*>(active) ? static_cast<QMainWindow*>(active)->menuBar()
                                                   : active->findChild<QMenuBar*>();
    if (!bar) {
        if (why)
            *why = QStringLiteral("the active window \u201C%1\u201D has no menu bar").arg(active->windowTitle());
        return nullptr;
    }
    QList<QAction*> actions = bar->actions();
    QString where = QStringLiteral("the menu bar");
    for (qsizetype level = 0; level < path.size(); ++level) {
        QAction* match = nullptr;
        for (QAction* action : actions) {
            // The search does not stop at a match, so of several items with the same title the
            // last one is taken.
            if (!action->isSeparator() && shownTitle(action->text()) == path[level])
                match = action;
        }
        if (!match) {
            reason = QStringLiteral("no \u201C%1\u201D in %2, which shows: %3")
                         .arg(path[level], where, titlesOf(actions).join(QStringLiteral(", ")));
            break;
        }
        // The last title is returned as it is, without opening its menu. That is why menuTitles()
        // opens the menu itself.
        if (level + 1 == path.size()) {
            found = match;
            break;
        }
        QMenu* menu = match->menu();
        if (!menu) {
            reason = QStringLiteral("\u201C%1\u201D is an item, not a menu").arg(path[level]);
            break;
        }
        // Opening fills and updates it, as the menu bar's click does. Only its signals: a shown
        // popup would take the activation from the window on this platform.
        Q_EMIT menu->aboutToShow();
        opened.push_back(menu);
        actions = menu->actions();
        where = QStringLiteral("\u201C%1\u201D").arg(path[level]);
    }
    // Reached after a failed step too, so each menu announced as opening is also announced as
    // closing, innermost first as nested menus close.
    for (auto menu = opened.rbegin(); menu != opened.rend(); ++menu)
        Q_EMIT(*menu)->aboutToHide();
    if (why)
        *why = reason;
    return found;
}

testing::AssertionResult WindowDriver::trigger(const QStringList& path)
{
    // Each menu on the way as it stands once the ones before it have opened.
    QAction* item = nullptr;
    // For File and Add Media the first round checks File, and the second opens File and checks Add
    // Media. Checking each prefix makes a hidden or dimmed parent menu block the item, as it would
    // for a user.
    for (qsizetype level = 1; level <= path.size(); ++level) {
        QString why;
        item = menuItem(path.mid(0, level), &why);
        if (!item)
            return testing::AssertionFailure() << pathText(path).toStdString() << ": " << why.toStdString();
        if (!item->isVisible())
            return testing::AssertionFailure() << pathText(path.mid(0, level)).toStdString() << " is hidden";
        if (!item->isEnabled())
            return testing::AssertionFailure() << pathText(path.mid(0, level)).toStdString() << " is dimmed";
    }
    // An empty path also ends here, since the loop never ran and item is still null.
    if (!item || item->menu())
        return testing::AssertionFailure() << pathText(path).toStdString() << " is a submenu";
    item->trigger();
    // Delivers what the action posted, such as queued slots, before the caller looks at the
    // result.
    QCoreApplication::processEvents();
    return testing::AssertionSuccess();
}

// A path that does not exist records a test failure besides returning false, so a misspelt title
// cannot pass for a dimmed item. A dimmed or hidden menu on the way gives a plain false.
bool WindowDriver::menuEnabled(const QStringList& path)
{
    for (qsizetype level = 1; level <= path.size(); ++level) {
        QString why;
        QAction* step = menuItem(path.mid(0, level), &why);
        if (!step) {
            ADD_FAILURE() << pathText(path).toStdString() << ": " << why.toStdString();
            return false;
        }
        if (!step->isVisible() || !step->isEnabled())
            return false;
    }
    return true;
}

QStringList WindowDriver::menuTitles(const QStringList& path)
{
    QString why;
    QAction* item = menuItem(path, &why);
    if (!item || !item->menu()) {
        ADD_FAILURE() << pathText(path).toStdString() << ": " << (item ? "not a menu" : why.toStdString());
        return {};
    }
    // Open it too, for what it fills as it opens.
    QMenu* menu = item->menu();
    Q_EMIT menu->aboutToShow();
    // Read between the two signals, because a menu may be filled on opening and emptied again on
    // closing.
    QStringList titles = titlesOf(menu->actions());
    Q_EMIT menu->aboutToHide();
    return titles;
}

// --- Keys ---

QWidget* WindowDriver::activeWindow() const
{
    if (QWidget* active = QApplication::activeWindow())
        return active;
    // Falls back to the driven window when the application has no active one, and so throws if
    // that window has closed.
    return &window();
}

// The target may be a child widget: the comparison is with the window that contains it. A null
// target returns false without waiting.
bool WindowDriver::waitActive(QWidget* target) const
{
    if (!target)
        return false;
    target->activateWindow();
    // Not QTest::qWaitForWindowActive: a window counts as active there while a tool window of its
    // own has the keyboard.
    return QTest::qWaitFor([target] { return QApplication::activeWindow() == target->window(); });
}

// Tried in the order in which the keyboard would be taken: an open popup, the focused widget, the
// active window, then the driven window.
QWidget* WindowDriver::focusWidget() const
{
    // An open menu has the keyboard, as it grabs it.
    if (QWidget* popup = QApplication::activePopupWidget())
        return popup;
    if (QWidget* focus = QApplication::focusWidget())
        return focus;
    if (QWidget* active = QApplication::activeWindow())
        return active;
    return &window();
}

void WindowDriver::press(const QKeySequence& keys)
{
    // The focus widget is looked up again for each chord, since the first chord of a sequence may
    // move the focus.
    for (int index = 0; index < keys.count(); ++index)
        press(keys[index].key(), keys[index].keyboardModifiers());
}

void WindowDriver::press(Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    QTest::keyClick(focusWidget(), key, modifiers);
    QCoreApplication::processEvents();
}

void WindowDriver::typeText(const QString& text)
{
    // The receiver is chosen once for the whole text, unlike in press(): if a character moves the
    // focus, the rest still go to the first widget.
    QTest::keyClicks(focusWidget(), text);
    QCoreApplication::processEvents();
}

// --- Mouse ---

std::optional<QPoint> WindowDriver::cellCenter(std::size_t index, QWidget*& target)
{
    // Finds the point to click for a position in the display list, scrolling it into view first,
    // and sets target to the viewport the point belongs to. Returns nullopt when the index is past
    // the end, or when neither the list nor a visible grid can show the item.
    CatalogueSession& s = session();
    if (index >= s.displayList().size())
        return std::nullopt;
    // Two steps: the display position gives a library row, and that row gives the item's ID. With
    // rows 4, 9, 2 displayed, index 1 is the item in library row 9.
    const ItemID id = s.library().ids()[s.displayList().rows()[index]];
    if (s.browser().viewMode() == Branwick::ViewMode::list) {
        // The list model is asked for its own row by ID, so its numbering need not match the
        // display list's.
        ListTab* list = window().list();
        const QModelIndex cell = list->model()->index(list->listModel().rowOf(id), 0);
        list->scrollTo(cell);
        target = list->viewport();
        return list->visualRect(cell).center();
    }
    GridTab* grid = window().grid();
    if (!grid->isVisible())
        return std::nullopt;
    grid->scrollToItem(id);
    // Lets the scroll take effect before the offset is read below; an offset read too early would
    // put the click on another cell.
    QCoreApplication::processEvents();
    target = grid->viewport();
    // The layout's rectangles are in content coordinates, so the offset is taken off: a cell
    // centred at y = 900 with the grid scrolled by 700 is clicked at y = 200.
    return grid->layout().cellRect(index).translated(0, -grid->scrollOffset()).center().toPoint();
}

testing::AssertionResult WindowDriver::clickCell(std::size_t index, Qt::KeyboardModifiers modifiers)
{
    QWidget* target = nullptr;
    const std::optional<QPoint> at = cellCenter(index, target);
    if (!at)
        return testing::AssertionFailure()
            << "no cell " << index << " is shown (" << session().displayList().size() << " items displayed)";
    QTest::mouseClick(target, Qt::LeftButton, modifiers, *at);
    QCoreApplication::processEvents();
    return testing::AssertionSuccess();
}

testing::AssertionResult WindowDriver::doubleClickCell(std::size_t index)
{
    QWidget* target = nullptr;
    const std::optional<QPoint> at = cellCenter(index, target);
    if (!at)
        return testing::AssertionFailure() << "no cell " << index << " is shown";
    // A double click is a press, a release and a second press reported as a double click.
    QTest::mouseClick(target, Qt::LeftButton, {}, *at);
    QTest::mouseDClick(target, Qt::LeftButton, {}, *at);
    QCoreApplication::processEvents();
    return testing::AssertionSuccess();
}

testing::AssertionResult WindowDriver::clickToolbar(const QString& title)
{
    QAction* item = toolbarItem(title);
    if (!item)
        return testing::AssertionFailure() << "the toolbar has no \u201C" << title.toStdString() << "\u201D";
    QWidget* button = toolbar().widgetForAction(item);
    // The button is checked as well as the action, since a toolbar too narrow for all its items
    // hides buttons whose actions stay visible.
    if (!item->isVisible() || !button || !button->isVisible())
        return testing::AssertionFailure() << "the toolbar's \u201C" << title.toStdString() << "\u201D is hidden";
    if (!item->isEnabled() || !button->isEnabled())
        return testing::AssertionFailure() << "the toolbar's \u201C" << title.toStdString() << "\u201D is disabled";
    // On the button's body: a button with a menu arrow opens its menu from the arrow only.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
    QCoreApplication::processEvents();
    return testing::AssertionSuccess();
}

testing::AssertionResult WindowDriver::clickSidebarRow(const QString& title)
{
    // The Library row is a widget of its own outside the outline's model, so the search below
    // would never find it.
    if (title == QStringLiteral("Library")) {
        QWidget* library = window().sidebar()->albumsSection()->libraryRow();
        if (!library || !library->isVisible())
            return testing::AssertionFailure() << "the sidebar's Library row is not shown";
        QTest::mouseClick(library, Qt::LeftButton, {}, library->rect().center());
        QCoreApplication::processEvents();
        return testing::AssertionSuccess();
    }
    AlbumsOutlineView* outline = window().sidebar()->albumsSection()->outline();
    QAbstractItemModel* model = outline->model();
    // Searches all levels for the exact title and stops at the first hit, so with equal titles in
    // two folders the upper one is clicked. The title is given without the indent that
    // sidebarRows() adds.
    const QModelIndexList found
        = model->match(model->index(0, 0), Qt::DisplayRole, title, 1, Qt::MatchExactly | Qt::MatchRecursive);
    if (found.isEmpty())
        return testing::AssertionFailure()
            << "the sidebar has no row \u201C" << title.toStdString() << "\u201D, it shows "
            << sidebarRows().join(QStringLiteral(", ")).toStdString();
    outline->scrollTo(found.first());
    const QRect row = outline->visualRect(found.first());
    if (!row.isValid())
        return testing::AssertionFailure()
            << "the sidebar's row \u201C" << title.toStdString() << "\u201D is folded away";
    QTest::mouseClick(outline->viewport(), Qt::LeftButton, {}, row.center());
    QCoreApplication::processEvents();
    return testing::AssertionSuccess();
}

testing::AssertionResult WindowDriver::clickButton(const QString& title)
{
    // Searches the active window, so a dialog's buttons are reached while it is in front. Hidden
    // buttons are passed over, but a visible disabled one with the title ends the search as a
    // failure.
    for (QAbstractButton* button : activeWindow()->findChildren<QAbstractButton*>()) {
        if (shownTitle(button->text()) != title || !button->isVisible())
            continue;
        if (!button->isEnabled())
            return testing::AssertionFailure() << "the button \u201C" << title.toStdString() << "\u201D is disabled";
        QTest::mouseClick(button, Qt::LeftButton);
        QCoreApplication::processEvents();
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "no button \u201C" << title.toStdString() << "\u201D is shown";
}

// --- Panels ---

void WindowDriver::answerFileDialog(const QString& path)
{
    // Call this before the action that opens the panel, because that action does not return until
    // the panel closes. Answers are used in order, one for each accepted panel, and a single timer
    // serves them all.
    m_fileAnswers.push_back(path);
    if (m_fileDialogWatch)
        return;
    // The panel runs its own event loop: a timer of this loop's sees it come up.
    m_fileDialogWatch = std::make_unique<QTimer>();
    QObject::connect(m_fileDialogWatch.get(), &QTimer::timeout, [this] {
        auto* panel = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        // Other modal widgets are left alone, and so is a file panel that comes up with no answer
        // queued.
        if (!panel || !panel->isVisible() || m_fileAnswers.empty())
            return;
        const QString answer = m_fileAnswers.front();
        m_fileAnswers.pop_front();
        // The folder is set before the name is selected in it: /tmp/a/b.cat becomes the folder
        // /tmp/a and the file b.cat.
        panel->setDirectory(QFileInfo(answer).absolutePath());
        panel->selectFile(QFileInfo(answer).fileName());
        // QFileDialog declares accept() protected while QDialog has it public. The cast makes the
        // call compile, and as the function is virtual the file dialog's own version still runs.
        static_cast<QDialog*>(panel)->accept();
    });
    m_fileDialogWatch->start(10);
}

// --- Reading ---

QString WindowDriver::statusText() const
{
    const StatusBarView* bar = window().statusBarView();
    QStringList parts;
    // Empty parts are dropped before joining, so the result has no stray separators; the parts
    // that remain are two spaces apart.
    for (const QString& part : { bar->leftText(), bar->viewerStatusText(), bar->countText() }) {
        if (!part.isEmpty())
            parts.append(part);
    }
    return parts.join(QStringLiteral("  "));
}

QAction* WindowDriver::toolbarItem(const QString& title) const
{
    for (QAction* action : toolbar().actions()) {
        if (shownTitle(action->text()) == title)
            return action;
        // An action that only wraps a button may have no text of its own, so the button's text is
        // tried too.
        if (auto* button = qobject_cast<QToolButton*>(toolbar().widgetForAction(action));
            button && shownTitle(button->text()) == title)
            return action;
    }
    return nullptr;
}

bool WindowDriver::toolbarEnabled(const QString& title) const
{
    QAction* item = toolbarItem(title);
    if (!item) {
        ADD_FAILURE() << "the toolbar has no \u201C" << title.toStdString() << "\u201D";
        return false;
    }
    QWidget* widget = toolbar().widgetForAction(item);
    // An action without a widget is judged by itself; with one, both have to be enabled.
    return item->isVisible() && item->isEnabled() && (!widget || widget->isEnabled());
}

QStringList WindowDriver::toolbarEnabledItems() const
{
    QStringList titles;
    for (QAction* action : toolbar().actions()) {
        QWidget* widget = toolbar().widgetForAction(action);
        auto* button = qobject_cast<QToolButton*>(widget);
        // The button's text stands in only when the action has none. Separators have neither and
        // drop out at the check for an empty title.
        const QString title = shownTitle(button && action->text().isEmpty() ? button->text() : action->text());
        if (!title.isEmpty() && action->isVisible() && action->isEnabled() && (!widget || widget->isEnabled()))
            titles.append(title);
    }
    return titles;
}

// Lists the rows as unfolded: two spaces of indent for each level, and no children of a collapsed
// row. The Library row is not among them, as it is not part of the outline.
QStringList WindowDriver::sidebarRows() const
{
    AlbumsOutlineView* outline = window().sidebar()->albumsSection()->outline();
    QAbstractItemModel* model = outline->model();
    QStringList rows;
    // A std::function rather than auto, because the lambda has to name itself to recurse.
    const std::function<void(const QModelIndex&, int)> walk = [&](const QModelIndex& parent, int depth) {
        for (int row = 0; row < model->rowCount(parent); ++row) {
            const QModelIndex index = model->index(row, 0, parent);
            rows.append(QString(depth * 2, QLatin1Char(' ')) + index.data().toString());
            if (outline->isExpanded(index))
                walk(index, depth + 1);
        }
    };
    walk({}, 0);
    return rows;
}

// In display order, so a name's position here is the index that clickCell() takes. Cells scrolled
// out of view are included.
QStringList WindowDriver::shownNames() const
{
    const CatalogueSession& s = session();
    QStringList names;
    for (const Row row : s.displayList().rows())
        names.append(s.library().name(row));
    return names;
}

QString WindowDriver::focusedName() const
{
    const CatalogueSession& s = session();
    const std::optional<ItemID> focus = s.focusedItemID();
    if (!focus)
        return {};
    const Row row = s.library().rowOf(*focus);
    // A focused ID that has no row in the library reads as an empty name, the same as no focus at
    // all.
    return row == noRow ? QString() : s.library().name(row);
}

QStringList WindowDriver::selectedNames() const
{
    QStringList names;
    const CatalogueSession& s = session();
    // Goes through the display list, so the names come in display order, and a selected item that
    // is not displayed is left out.
    for (const Row row : s.displayList().rows()) {
        if (s.selection().containsRow(row))
            names.append(s.library().name(row));
    }
    return names;
}

// --- Waiting ---

bool WindowDriver::waitFor(const std::function<bool()>& condition, int milliseconds) const
{
    // Keeps the event loop running between checks, which lets imports, timers and repaints move on
    // while the test waits. Returns false if the time runs out.
    return QTest::qWaitFor(condition, milliseconds);
}

bool WindowDriver::waitIdle(int milliseconds) const
{
    // A closed window counts as idle, and testing that first keeps session() from throwing. Only
    // importing is watched, not other jobs.
    return waitFor([this] { return !m_window || !session().isImporting(); }, milliseconds);
}

// --- Suites ---

std::unique_ptr<WindowDriver> WindowSuite::s_driver;

void WindowSuite::SetUpTestSuite()
{
    s_driver = std::make_unique<WindowDriver>();
}

void FixtureFolderSuite::SetUpTestSuite()
{
    // This function hides the base's, so the driver has to be made explicitly before anything can
    // be added to it.
    WindowSuite::SetUpTestSuite();
    WindowDriver& w = driver();
    ASSERT_TRUE(w.addMedia({ w.makeMediaFolder(QStringLiteral("Trip")) }));
}

void WindowSuite::openWindow(Branwick::SlideshowClock* slideshowClock)
{
    // Call it while no driver is held: the new one is built before an old one would be destroyed,
    // and that destructor clears the chooser and deletes every top-level catalogue window.
    s_driver = std::make_unique<WindowDriver>(slideshowClock);
}

void WindowSuite::TearDownTestSuite()
{
    // Destroys the driver while the application still exists, rather than leaving it to static
    // destruction, and leaves the slot empty for the next suite.
    s_driver.reset();
}

} // namespace WindowTest
