/*
 * Checks how requests to open catalogues become windows, and what happens at launch to saves that
 * were cut short. Tests hand paths to the delegate or to a window's commands, let events run until
 * the delegate's queue, the sessions' pending paths and the visible windows' opening flags are
 * clear, then compare which windows are visible and what they show. The launch tests write journal
 * entries by hand, run the recovery and look at its result, the disk and the questions asked.
 * Openings finish after the request returns, so checks on shown catalogues come after a wait.
 */
#include "UiTestSupport.h"

#include "app/session/CatalogueSession.h"
#include "app/session/SaveJournal.h"
#include "app/ui/AppCommands.h"
#include "app/ui/CatalogueWindow.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>

using namespace Trovella;
using namespace UiTest;

namespace {

QList<CatalogueWindow*> catalogueWindows()
{
    QList<CatalogueWindow*> windows;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        // A closed window can remain a top-level widget until it is deleted, so invisible ones
        // must not count.
        if (auto* window = qobject_cast<CatalogueWindow*>(widget); window && window->isVisible())
            windows.append(window);
    }
    return windows;
}

// Sorted because top-level widgets come in no promised order; expected lists have to be in sorted
// order too, such as Family before Trips. A window without a catalogue path adds nothing, so this
// list can be shorter than catalogueWindows().
QStringList shownCatalogues()
{
    QStringList paths;
    for (CatalogueWindow* window : catalogueWindows()) {
        if (window->session().catalogueURL())
            paths.append(*window->session().catalogueURL());
    }
    paths.sort();
    return paths;
}

class OpenRequestTest : public DelegateTest {
protected:
    // Also true when nothing was ever requested, so tests join it with a condition on the outcome,
    // such as the number of catalogues shown.
    bool openingsDone()
    {
        // A request can be waiting in the delegate or in the paths shared by the sessions; the
        // second is static and so also covers a session whose window the loop below skips as
        // invisible.
        if (!delegate->pendingOpenURLs().isEmpty() || !CatalogueSession::pendingOpenPaths().isEmpty())
            return false;
        for (CatalogueWindow* window : catalogueWindows()) {
            if (window->session().isOpening())
                return false;
        }
        return true;
    }
};

TEST_F(OpenRequestTest, OpensEachCatalogueOnceInAWindowOfItsOwn)
{
    const QString first = makeCatalogue(QStringLiteral("Family.trovella"));
    // The upper-case extension checks that matching ignores case.
    const QString second = makeCatalogue(QStringLiteral("Trips.TROVELLA"));
    QSignalSpy announced(delegate.get(), &AppDelegate::trovellaOpenRequest);

    // The trailing "/" a shell adds to folders does not hide the extension; other files are dropped;
    // a repeat in the same batch is queued once.
    delegate->openPaths({ first + QStringLiteral("/"), folder.file(QStringLiteral("notes.txt")), second, first });
    // Four inputs leave two entries: first without its slash, then second. No events have run yet,
    // so both are still queued.
    EXPECT_EQ(delegate->pendingOpenURLs(), (QStringList { first, second }));
    ASSERT_EQ(announced.size(), 1);
    EXPECT_EQ(announced[0][0].toString(), first);

    ASSERT_TRUE(waitUntil([&] { return openingsDone() && shownCatalogues().size() == 2; }));
    EXPECT_EQ(catalogueWindows().size(), 2);
    EXPECT_EQ(shownCatalogues(), (QStringList { first, second }));

    // Already shown: brought forward, nothing queued, no new window.
    delegate->openPaths({ second });
    EXPECT_TRUE(delegate->pendingOpenURLs().isEmpty());
    EXPECT_EQ(announced.size(), 1);
    // The condition never holds, so this just lets events run up to the limit, giving an unwanted
    // window time to appear.
    waitUntil([] { return false; }, 100);
    EXPECT_EQ(catalogueWindows().size(), 2);
}

TEST_F(OpenRequestTest, AnEmptyFrontWindowTakesTheRequestAndABusyOneOpensANewWindow)
{
    const QString first = makeCatalogue(QStringLiteral("First.trovella"));
    const QString second = makeCatalogue(QStringLiteral("Second.trovella"));
    CatalogueWindow* idle = delegate->performNewCatalogue();

    delegate->openPaths({ first });
    ASSERT_TRUE(waitUntil([&] { return openingsDone() && idle->session().catalogueURL(); }));
    EXPECT_EQ(*idle->session().catalogueURL(), first);
    EXPECT_EQ(catalogueWindows().size(), 1);

    // The front window now shows a catalogue, so the next request gets a window of its own.
    delegate->openPaths({ second });
    ASSERT_TRUE(waitUntil([&] { return openingsDone() && shownCatalogues().size() == 2; }));
    EXPECT_EQ(catalogueWindows().size(), 2);
    EXPECT_EQ(*idle->session().catalogueURL(), first);
}

TEST_F(OpenRequestTest, AWindowClosedWhileOpeningFreesItsCatalogue)
{
    const QString package = makeCatalogue(QStringLiteral("Holiday.trovella"));
    QPointer<CatalogueWindow> window = delegate->performNewCatalogue();
    delegate->openPaths({ package });
    // No events have run since openPaths, so the window took the request within that call and is
    // closed in the middle of opening.
    ASSERT_TRUE(window->session().isOpening());
    window->close();
    ASSERT_TRUE(waitUntil([&] { return window.isNull(); }));
    // The pending paths are shared between sessions, so an entry left by the closed window would
    // outlive it and could block the next request.
    EXPECT_TRUE(CatalogueSession::pendingOpenPaths().isEmpty());

    // A later request for it is not ignored.
    delegate->openPaths({ package });
    ASSERT_TRUE(waitUntil([&] { return openingsDone() && shownCatalogues() == QStringList { package }; }));
}

TEST_F(OpenRequestTest, ARequestWhileTheFrontWindowOpensGetsAWindowOfItsOwn)
{
    const QString first = makeCatalogue(QStringLiteral("First.trovella"));
    const QString second = makeCatalogue(QStringLiteral("Second.trovella"));
    CatalogueWindow* window = delegate->performNewCatalogue();
    delegate->openPaths({ first });
    ASSERT_TRUE(window->session().isOpening());
    delegate->openPaths({ second });
    ASSERT_TRUE(waitUntil([&] { return openingsDone() && shownCatalogues().size() == 2; }));
    EXPECT_EQ(shownCatalogues(), (QStringList { first, second }));
    EXPECT_EQ(*window->session().catalogueURL(), first);
}

// --- File > Open Catalogue… and Open Recent ---

class OpenCommandsTest : public OpenRequestTest {
protected:
    // A window whose session holds items, so requests go to new windows.
    CatalogueWindow* busyWindow()
    {
        // It has items but no catalogue path, so it counts in catalogueWindows() and not in
        // shownCatalogues().
        CatalogueWindow* window = delegate->performNewCatalogue();
        giveItems(window->session(), 1);
        return window;
    }
    // An entry of the recent list whose catalogue is gone.
    RecentCataloguesStore::Entry goneEntry()
    {
        const QString package = makeCatalogue(QStringLiteral("Gone.trovella"));
        recents.add(package);
        QDir(package).removeRecursively();
        return recents.entries().front();
    }
};

TEST_F(OpenCommandsTest, OpenRecentOfAMissingCatalogueSaysSoWhereverItIsChosen)
{
    CatalogueWindow* idle = delegate->performNewCatalogue();
    const RecentCataloguesStore::Entry entry = goneEntry();
    // An idle window reports through its session's error message, with no question asked; the busy
    // window below reports the same failure through the asker.
    idle->commands()->openRecent(entry);
    EXPECT_EQ(idle->session().lastErrorMessage(),
        QStringLiteral("Can't open \u201CGone\u201D right now \u2014 the volume it's on may not be connected."));
    EXPECT_TRUE(asker.asked.empty());

    CatalogueWindow* busy = busyWindow();
    busy->commands()->openRecent(entry);
    ASSERT_EQ(asker.asked.size(), 1u);
    EXPECT_EQ(asker.asked[0].message, QStringLiteral("Can't Open Catalogue"));
    EXPECT_EQ(asker.asked[0].informativeText,
        QStringLiteral(
            "\u201CGone\u201D couldn't be opened right now \u2014 the volume it's on may not be connected."));
    waitUntil([] { return false; }, 100);
    EXPECT_EQ(catalogueWindows().size(), 2);
    EXPECT_TRUE(CatalogueSession::pendingOpenPaths().isEmpty());
}

TEST_F(OpenCommandsTest, OpenRecentAndOpenUseAnIdleWindowOrANewOne)
{
    const QString recent = makeCatalogue(QStringLiteral("Recent.trovella"));
    const QString chosen = makeCatalogue(QStringLiteral("Chosen.trovella"));
    const QString other = makeCatalogue(QStringLiteral("Other.trovella"));
    recents.add(recent);
    const RecentCataloguesStore::Entry entry = recents.entries().front();

    CatalogueWindow* busy = busyWindow();
    busy->commands()->openRecent(entry);
    // Only the new window has a catalogue path, so the list is exactly this one entry although two
    // windows are up.
    ASSERT_TRUE(waitUntil([&] { return openingsDone() && shownCatalogues() == QStringList { recent }; }));
    EXPECT_EQ(catalogueWindows().size(), 2);

    picker.openChoice = chosen;
    busy->commands()->openCatalogue();
    ASSERT_TRUE(waitUntil([&] { return openingsDone() && shownCatalogues().size() == 2; }));
    EXPECT_EQ(catalogueWindows().size(), 3);

    // An idle window takes the choice itself.
    CatalogueWindow* idle = delegate->performNewCatalogue();
    picker.openChoice = other;
    idle->commands()->openCatalogue();
    ASSERT_TRUE(waitUntil([&] { return openingsDone() && idle->session().catalogueURL(); }));
    EXPECT_EQ(*idle->session().catalogueURL(), other);
    EXPECT_EQ(catalogueWindows().size(), 4);

    // Choosing what a window shows only brings that window forward.
    picker.openChoice = chosen;
    busy->commands()->openCatalogue();
    waitUntil([] { return false; }, 100);
    EXPECT_EQ(catalogueWindows().size(), 4);
    EXPECT_TRUE(CatalogueSession::pendingOpenPaths().isEmpty());
}

class LaunchTest : public DelegateTest { };

TEST_F(LaunchTest, TellsWhereAnInterruptedSaveLeftTheUsersData)
{
    SaveJournal journal(folder.file(QStringLiteral("journal.json")));
    EXPECT_EQ(AppDelegate::recoverInterruptedSaves(journal, &asker), SaveJournal::Recovery {});
    EXPECT_TRUE(asker.asked.empty());

    // Moved out of the scratch folder, never renamed into place, by a build whose journal did not
    // note where saves come from.
    const QString target = folder.file(QStringLiteral("Trip.trovella"));
    const QString staging = target + QStringLiteral(".saving-0badf00d");
    Trovella::CatalogueStore::open(staging + QStringLiteral("/catalog.sqlite"));
    // The target was never made, so the staging folder is the only copy, and recovery must keep it
    // and say where it is. The fields left out of the entry take their defaults, as no source is
    // noted.
    journal.begin({ staging, target + QStringLiteral(".replaced-0badf00d"), target });
    EXPECT_EQ(AppDelegate::recoverInterruptedSaves(journal, &asker).kept, QStringList { staging });
    ASSERT_EQ(asker.asked.size(), 1u);
    EXPECT_EQ(asker.asked[0].message, QStringLiteral("A save didn't finish."));
    EXPECT_TRUE(asker.asked[0].informativeText.contains(staging));
    EXPECT_TRUE(QFileInfo::exists(staging + QStringLiteral("/catalog.sqlite")));
}

// Killed while copying an unsaved catalogue to another disk: the next launch deletes the partial
// copy, reopens the catalogue untitled from its package and says where that is.
TEST_F(LaunchTest, ReopensAnUnsavedCatalogueWhoseSaveWasCutShort)
{
    const QString package = folder.file(QStringLiteral("Unsaved/0F1E2D3C.trovella"));
    {
        // The block ends the store's life here, before recovery and reopening look at the package.
        auto store = Trovella::CatalogueStore::open(package + QStringLiteral("/catalog.sqlite"));
        const QString photos = folder.makeFolder(QStringLiteral("Photos"));
        // get() waits for the write, so the one item is in the catalogue before the store goes.
        store
            ->submit([&](Trovella::CatalogueStore& s) {
                Branwick::PendingItem item;
                item.name = item.relativePath = QStringLiteral("IMG_1.jpg");
                s.upsertItems({ item }, s.addRoot(photos, std::nullopt).id);
            })
            .get();
    }
    const QString target = folder.file(QStringLiteral("Trip.trovella"));
    // Unlike the entry in the test above, this one names the package being copied. The items are
    // still there, so the staging folder can be deleted rather than kept.
    const SaveJournal::Entry save { target + QStringLiteral(".saving-1"), target + QStringLiteral(".replaced-1"),
        target, package, true, false };
    QDir().mkpath(save.staging);
    SaveJournal journal(folder.file(QStringLiteral("journal.json")));
    journal.begin(save);

    const SaveJournal::Recovery recovery = AppDelegate::recoverInterruptedSaves(journal, &asker);
    // The lists are, in order, staging folders kept, packages to reopen untitled and finished
    // saves to open; only the second is filled here.
    EXPECT_EQ(recovery, (SaveJournal::Recovery { {}, { package }, {} }));
    EXPECT_FALSE(QFileInfo::exists(save.staging));
    ASSERT_EQ(asker.asked.size(), 1u);
    EXPECT_TRUE(asker.asked[0].informativeText.contains(package));

    EXPECT_TRUE(delegate->reopenRecoveredCatalogues(recovery));
    ASSERT_TRUE(waitUntil([&] {
        const QList<CatalogueWindow*> windows = catalogueWindows();
        // The size is tested first, so windows[0] is read only when there is a window.
        return windows.size() == 1 && !windows[0]->session().isOpening() && windows[0]->session().itemCount() == 1;
    }));
    const CatalogueSession& session = catalogueWindows()[0]->session();
    // The window takes the recovered package itself as its scratch package and has no catalogue
    // path, so it is untitled and its item still counts as unsaved.
    EXPECT_EQ(session.scratchURL(), package);
    EXPECT_EQ(session.catalogueURL(), std::nullopt);
    EXPECT_TRUE(session.hasUnsavedScratchItems());

    // A save finished at launch opens its catalogue in a window of its own.
    const QString saved = makeCatalogue(QStringLiteral("Saved.trovella"));
    EXPECT_TRUE(delegate->reopenRecoveredCatalogues({ {}, {}, { saved } }));
    ASSERT_TRUE(waitUntil([&] { return shownCatalogues() == QStringList { saved }; }));
    EXPECT_EQ(catalogueWindows().size(), 2);
    EXPECT_FALSE(delegate->reopenRecoveredCatalogues({}));
}

TEST(AppDelegatePaths, ArgumentsBecomeAbsolutePathsAndOptionsAreLeftOut)
{
    // Six arguments give three paths, in order. The relative one is joined to the given folder and
    // loses its slash, the file URL loses its scheme and has %20 turned into a space; the option,
    // the https address and the empty string are dropped.
    EXPECT_EQ(AppDelegate::pathsFromArguments(
                  { QStringLiteral("A.trovella/"), QStringLiteral("--verbose"), QStringLiteral("/data/B.trovella"),
                      QStringLiteral("file:///data/C%20D.trovella"), QStringLiteral("https://example.com/E.trovella"),
                      QString() },
                  QStringLiteral("/home/me")),
        (QStringList { QStringLiteral("/home/me/A.trovella"), QStringLiteral("/data/B.trovella"),
            QStringLiteral("/data/C D.trovella") }));
}

} // namespace
