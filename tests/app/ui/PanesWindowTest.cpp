// The panes of the running window, driven as a person drives them through the window driver:
// camera photos added with Add Media, then menu items, clicks, drags and keys, with what the
// window shows and what the catalogue holds read back. The status bar's and the read-out's counts
// in albums and through removals, member changes and edits, the sources panel after each job,
// drops and removals on the organize panel's term rows, undo of a removal in manual order and of
// a keyword rename under a smart album, the main pane's album tiles and search bar, the viewer's
// album entries, the Info inspector's frame, the reset-paths sheet's rows, the grid's probe lines,
// a review's copy without a thumbnail and the rescan summary's Show Missing Files.

#include "MediaFixtures.h"
#include "WindowDriver.h"

#include "app/session/AdvancedSearch.h"
#include "app/session/AlbumMembership.h"
#include "app/session/AlbumNavigation.h"
#include "app/session/AlbumTree.h"
#include "app/session/AnnotationEdits.h"
#include "app/session/BrowserState.h"
#include "app/session/CatalogueSession.h"
#include "app/session/DisplayList.h"
#include "app/session/DragOut.h"
#include "app/session/FolderOutline.h"
#include "app/session/FolderWatcher.h"
#include "app/session/ItemLibrary.h"
#include "app/session/ItemRemoval.h"
#include "app/session/LabelEdits.h"
#include "app/session/ManualOrdering.h"
#include "app/session/MediaViewer.h"
#include "app/session/SlideshowLaunch.h"
#include "app/session/Sorting.h"
#include "app/session/SourceCommands.h"
#include "app/session/TermsByID.h"
#include "app/session/Vocabularies.h"
#include "app/ui/AdvancedSearchBar.h"
#include "app/ui/AlbumTilesView.h"
#include "app/ui/AppDelegate.h"
#include "app/ui/CatalogueWindow.h"
#include "app/ui/DuplicatesReviewView.h"
#include "app/ui/GridTab.h"
#include "app/ui/GroupRowsView.h"
#include "app/ui/HelpWindow.h"
#include "app/ui/InfoInspector.h"
#include "app/ui/InfoSidebar.h"
#include "app/ui/MainPane.h"
#include "app/ui/NoResultsView.h"
#include "app/ui/OrganizePanelView.h"
#include "app/ui/ResetPathsSheet.h"
#include "app/ui/ReviewCopyCell.h"
#include "app/ui/RuleRow.h"
#include "app/ui/SourcesPanel.h"
#include "app/ui/StatusBarView.h"
#include "app/ui/ViewerTab.h"

#include "BranwickUI/SelectionReadoutBar.h"

#include "Branwick/PackageLog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTest>
#include <QToolTip>
#include <QWindow>

using namespace Trovella;

namespace {

// A window with the helpers the suites share.
class PanesSuite : public WindowTest::WindowSuite {
protected:
    // Each accessor asks the inherited driver again and keeps nothing, so a test reads the live
    // window and catalogue at the moment of the call.
    WindowTest::WindowDriver& w() { return driver(); }
    CatalogueSession& session() { return driver().session(); }
    CatalogueWindow& window() { return driver().window(); }

    // A folder of count camera photos named NAME_1.jpg …, added with Add Media. Returns the folder.
    QString importPhotos(const QString& name, int count)
    {
        // The name serves both as the folder's name and as the files' prefix: importPhotos("Trip",
        // 3) writes Trip_1.jpg to Trip_3.jpg into the folder Trip. Tests later find the items by
        // these file names and the source by the folder's label.
        const QString photos = w().folder().makeFolder(name);
        for (int i = 1; i <= count; ++i)
            MediaFixtures::writeCameraPhoto(photos + QStringLiteral("/%1_%2.jpg").arg(name).arg(i), 160, 120);
        // The count is taken before the import because tests of one suite can share a catalogue.
        // With 5 items there already and count 4, the wait is for exactly 9, so a photo skipped or
        // taken twice fails here and not in some later check.
        const std::size_t before = session().itemCount();
        EXPECT_TRUE(w().addMedia({ photos }));
        EXPECT_TRUE(w().waitFor([&] { return session().itemCount() == before + std::size_t(count); }));
        return photos;
    }

    // The ids of the items whose names are given, in that order.
    std::vector<ItemID> idsNamed(const QStringList& names)
    {
        // The names form the outer loop, so the result follows the caller's order and not the
        // library's. Tests lean on this and take ids[0] as the item of the first name.
        std::vector<ItemID> ids;
        const ItemLibrary& library = session().library();
        for (const QString& name : names) {
            for (Row row = 0; row < library.rowCount(); ++row) {
                // A removed item can leave a row that is no longer live. Testing isLive first
                // keeps such a row from adding an id that the catalogue no longer shows.
                if (library.isLive(row) && library.name(row) == name)
                    ids.push_back(library.ids()[row]);
            }
        }
        // A name found nowhere, or on two live rows, changes the length and would shift the
        // indexes a test uses. It is an EXPECT because GoogleTest's ASSERT macros cannot stand in
        // a function that returns a value.
        EXPECT_EQ(ids.size(), std::size_t(names.size()));
        return ids;
    }
    std::vector<ItemID> displayedIDs()
    {
        // The display list holds rows. They are turned into ids here so that the order on show can
        // be compared with what idsNamed returned, even after rows have changed.
        std::vector<ItemID> ids;
        for (Row row : session().displayList().rows())
            ids.push_back(session().library().ids()[row]);
        return ids;
    }
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) { w().press(Qt::Key(key), modifiers); }

    std::int64_t createAlbum(const QString& name, const std::vector<ItemID>& members)
    {
        // The new album is recognised by the list growing and is then read from its end, so this
        // relies on a created album being appended. The members are added without a wait: a caller
        // that needs them waits for the display list or the membership itself. An empty member
        // list is fine and gives an empty album.
        AlbumTree& tree = session().albumTree();
        const std::size_t before = tree.albums().size();
        tree.createAlbum(name, std::nullopt);
        EXPECT_TRUE(w().waitFor([&] { return tree.albums().size() > before; }));
        const std::int64_t id = tree.albums().back().id;
        tree.addMembers(id, members);
        return id;
    }
    // A smart album of a rule saved from the advanced search, as its bar saves it.
    std::int64_t saveSmartAlbum(const QString& name, const Branwick::QueryRule& rule)
    {
        // The search has to be showing with its query set before it is saved, since the save takes
        // no query of its own. Nothing here closes the search again, so a test that needs it
        // closed does that itself, as the rating test does.
        session().advancedSearch().setAdvancedSearchVisible(true);
        session().displayList().setAdvancedQuery(
            Branwick::MediaQuery(1, Branwick::QueryGroup(QUuid::createUuid(), true, { rule })));
        const std::size_t before = session().albumTree().albums().size();
        session().advancedSearch().saveSearchAsSmartAlbum(name);
        EXPECT_TRUE(w().waitFor([&] { return session().albumTree().albums().size() > before; }));
        // As in createAlbum, the new album is taken from the end of the list. This check makes
        // sure that the last one really is a smart album before its id is handed out.
        EXPECT_TRUE(session().albumTree().albums().back().isSmart());
        return session().albumTree().albums().back().id;
    }
    static Branwick::QueryRule nameContains(const QString& text)
    {
        // The text may stand anywhere in the name: "Trip" takes in every photo of an import called
        // Trip, and "_1" takes in Trip_1.jpg but not Trip_2.jpg. The rule gets a fresh id with
        // each call, so two rules never share one.
        return Branwick::QueryRule(QUuid::createUuid(), Branwick::QueryField::Case::name,
            Branwick::QueryOperator::contains, Branwick::QueryValue::string(text));
    }
    // The text is read from the widget and not worked out from the session, so a bar that failed
    // to refresh is noticed.
    QString counts() { return window().statusBarView()->countText(); }
    QString readout() { return window().mainPane()->readoutBar()->countText(); }
    // Both bars count the scope again once the event loop turns after a change: waits for the
    // status bar's counts to read status and the read-out's to begin with readoutStart.
    testing::AssertionResult barsRead(const QString& status, const QString& readoutStart)
    {
        // Both texts must be right in the same turn. The status bar's has to match whole, so a
        // leftover "1 selected" fails it, which is why tests empty the selection before they call
        // this. The read-out's is compared by its beginning, which lets a selection part after the
        // count pass.
        if (w().waitFor([&] { return counts() == status && readout().startsWith(readoutStart); }, 5000))
            return testing::AssertionSuccess();
        // Both texts are read again after the wait has run out, so the message gives what the bars
        // settled on and tells which of the two is wrong.
        return testing::AssertionFailure() << "the status bar reads \"" << counts().toStdString()
                                           << "\", the read-out \"" << readout().toStdString() << '"';
    }
};

// --- The status bar counts the scope on show ---

class ScopeCounts : public PanesSuite { };

TEST_F(ScopeCounts, TheStatusBarCountsTheShownAlbumAndItsHiddenItems)
{
    importPhotos(QStringLiteral("Trip"), 6);
    const auto ids = idsNamed({ u"Trip_1.jpg"_qs, u"Trip_2.jpg"_qs, u"Trip_3.jpg"_qs, u"Trip_4.jpg"_qs });
    // Best holds three of the six photos and leaves out Trip_4, while the smart album takes in all
    // six by name. The same hidden items therefore give different counts in each scope.
    const std::int64_t manual = createAlbum(QStringLiteral("Best"), { ids[0], ids[1], ids[2] });
    const std::int64_t smart = saveSmartAlbum(QStringLiteral("Trips"), nameContains(QStringLiteral("Trip")));
    session().setSelection({ ids[0], ids[3] });
    ASSERT_TRUE(w().trigger({ "View", "Hide Selected Items" }));

    // No album id means the whole library. Trip_1 and Trip_4 are hidden, so it counts 6 - 2 = 4
    // visible. The smart album below gives the same figures, and Best, which has only Trip_1 of
    // the two, gives 3 - 1 = 2.
    session().albumNavigation().selectAlbum(std::nullopt);
    EXPECT_TRUE(barsRead(QStringLiteral("6 images | 4 visible | 2 hidden"), QStringLiteral("4 of 6")));
    session().albumNavigation().selectAlbum(smart);
    // The display list leaves hidden items out, so its size is the visible count and not the
    // album's. Waiting for it makes sure that the scope has changed before the bars are read, as
    // the texts expected here are the same as the ones before.
    ASSERT_TRUE(w().waitFor([&] { return session().displayList().size() == 4; }));
    EXPECT_TRUE(barsRead(QStringLiteral("6 images | 4 visible | 2 hidden"), QStringLiteral("4 of 6")));
    session().albumNavigation().selectAlbum(manual);
    ASSERT_TRUE(w().waitFor([&] { return session().displayList().size() == 2; }));
    EXPECT_TRUE(barsRead(QStringLiteral("3 images | 2 visible | 1 hidden"), QStringLiteral("2 of 3")))
        << "the album's three, not the library's six";
    // A search that leaves out the hidden member: still hidden in the album, none of them matching.
    ASSERT_TRUE(w().trigger({ "Edit", "Select All" }));
    // Select All reaches the items on show, so the hidden member is not among the selected: 2 and
    // not 3.
    EXPECT_TRUE(barsRead(
        QStringLiteral("3 images | 2 visible | 1 hidden | 2 selected"), QStringLiteral("2 of 3 \u00B7 2 selected")));
    session().displayList().setSearchText(QStringLiteral("Trip_2"));
    ASSERT_TRUE(w().waitFor([&] { return session().displayList().size() == 1; }));
    // The total stays at the album's 3 while the visible and hidden parts count matches only:
    // Trip_2 matches and is shown, and the hidden Trip_1 does not match. Just the beginning is
    // compared, because a selection part may follow.
    EXPECT_TRUE(w().waitFor([&] { return counts().startsWith(QStringLiteral("3 images | 1 visible | 0 hidden")); }))
        << counts().toStdString();
    EXPECT_TRUE(readout().startsWith(QStringLiteral("1 of 3"))) << readout().toStdString();
    // An album's member added from elsewhere counts at once.
    session().albumTree().addMembers(manual, { ids[3] });
    // The added Trip_4 is hidden and does not match the search, so the list on show stays at one
    // item. Only the total moves, from 3 to 4, which shows that the bar counts again without a
    // change in the display list.
    ASSERT_TRUE(w().waitFor([&] { return session().albumMembership().at(manual).size() == 4; }));
    EXPECT_TRUE(w().waitFor([&] { return readout().startsWith(QStringLiteral("1 of 4")); })) << readout().toStdString();
}

// This test imports nothing. It works on the six Trip photos of the test before it, two of which
// are hidden already, so it has to run after that one in the same window.
TEST_F(ScopeCounts, TheLastImportWithEveryItemHiddenSaysEverythingIsHidden)
{
    // Every item of the library, all from the one import, hidden.
    session().displayList().setSearchText(QString());
    // The test before ends inside the album with a search for Trip_2. Both must go, or Select All
    // would reach a single photo and leave others unhidden. With the whole library on show it
    // reaches the 6 - 2 = 4 that are still visible.
    session().albumNavigation().selectAlbum(std::nullopt);
    ASSERT_TRUE(w().trigger({ "Edit", "Select All" }));
    ASSERT_TRUE(w().trigger({ "View", "Hide Selected Items" }));
    ASSERT_TRUE(w().trigger({ "Find", "Show Last Import" }));
    NoResultsView* placeholder = window().grid()->noResultsView();
    ASSERT_TRUE(w().waitFor([&] { return placeholder->isVisible(); }));
    // The scope is the last import, yet the description speaks of the catalogue, because here the
    // hidden items are all the items there are.
    EXPECT_EQ(placeholder->title(), QStringLiteral("Everything Here Is Hidden"));
    EXPECT_EQ(placeholder->description(), QStringLiteral("Every item in this catalogue is hidden."));
}

// A removal of shown, hidden and unshown items from an album, its undo and its redo: the status
// bar and the read-out count the album as it then stands, hidden members apart.
class ScopeCountsThroughRemoval : public PanesSuite { };

TEST_F(ScopeCountsThroughRemoval, TheCountsFollowARemovalItsUndoAndItsRedo)
{
    importPhotos(QStringLiteral("Walk"), 6);
    const auto ids = idsNamed(
        { u"Walk_1.jpg"_qs, u"Walk_2.jpg"_qs, u"Walk_3.jpg"_qs, u"Walk_4.jpg"_qs, u"Walk_5.jpg"_qs, u"Walk_6.jpg"_qs });
    // Walk_6 is left out of the album on purpose: it is the item outside the scope in the removal
    // below. Hiding Walk_1 and Walk_5 leaves 5 - 2 = 3 members on show.
    const std::int64_t album = createAlbum(QStringLiteral("Kept"), { ids[0], ids[1], ids[2], ids[3], ids[4] });
    session().setSelection({ ids[0], ids[4] });
    ASSERT_TRUE(w().trigger({ "View", "Hide Selected Items" }));
    session().albumNavigation().selectAlbum(album);
    ASSERT_TRUE(w().waitFor([&] { return session().displayList().size() == 3; }));
    // The status bar's text is compared whole, so a "selected" part from the selection just used
    // for hiding would fail the check.
    session().setSelection({});
    EXPECT_TRUE(barsRead(QStringLiteral("5 images | 3 visible | 2 hidden"), QStringLiteral("3 of 5")));

    // A shown member, a hidden one and an item outside the album.
    session().setSelection({ ids[0], ids[1], ids[5] });
    // Of the three removed, the hidden Walk_1 and the shown Walk_2 are members and Walk_6 is not.
    // The album goes from 5 to 3, with Walk_3 and Walk_4 visible and Walk_5 still hidden. Counting
    // Walk_6 as well would give 2.
    ASSERT_TRUE(w().trigger({ "Image", "Remove from Catalogue" }));
    // The removal runs on after the menu item returns. Until no step is running the bars may show
    // a state in between.
    ASSERT_TRUE(w().waitFor([&] { return session().itemRemoval().runningSteps() == 0; }));
    const QString removed = QStringLiteral("3 images | 2 visible | 1 hidden");
    EXPECT_TRUE(barsRead(removed, QStringLiteral("2 of 3")));

    press(Qt::Key_Z, Qt::ControlModifier);
    // The end of the undo step alone is not enough: the display list is rebuilt apart from it. The
    // wait is for the list to hold its three visible members again and for the rebuild to be over.
    ASSERT_TRUE(w().waitFor([&] {
        return session().itemRemoval().runningSteps() == 0 && session().displayList().size() == 3
            && !session().displayList().isRebuilding();
    }));
    EXPECT_TRUE(barsRead(QStringLiteral("5 images | 3 visible | 2 hidden"), QStringLiteral("3 of 5")))
        << "the members and the hidden flag are back";

    // The redo has to find the restored items again and bring back the very counts of the first
    // removal, so the same expected text is used for both.
    press(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(w().waitFor([&] { return session().itemRemoval().runningSteps() == 0; }));
    EXPECT_TRUE(barsRead(removed, QStringLiteral("2 of 3")));
}

// Each change of what the shown scope holds, whichever signal brings it: the library's items
// removed and restored, an album's members changed from elsewhere, a smart album's members
// changed by an edit of the items. Both bars count the scope as it then stands.
class ScopeCountsFollowTheScope : public PanesSuite { };

TEST_F(ScopeCountsFollowTheScope, TheLibrarysCountsFollowARemovalAndItsUndo)
{
    // The counts below are those of the whole library, five Dune photos and nothing else, so this
    // test must run before the others of its suite import theirs. The two after it count albums,
    // which other photos do not disturb.
    importPhotos(QStringLiteral("Dune"), 5);
    const auto ids = idsNamed({ u"Dune_1.jpg"_qs, u"Dune_2.jpg"_qs, u"Dune_3.jpg"_qs });
    session().setSelection({ ids[0] });
    ASSERT_TRUE(w().trigger({ "View", "Hide Selected Items" }));
    session().setSelection({});
    EXPECT_TRUE(barsRead(QStringLiteral("5 images | 4 visible | 1 hidden"), QStringLiteral("4 of 5")));

    // The hidden item and a shown one.
    session().setSelection({ ids[0], ids[1] });
    ASSERT_TRUE(w().trigger({ "Image", "Remove from Catalogue" }));
    ASSERT_TRUE(w().waitFor([&] { return session().itemRemoval().runningSteps() == 0; }));
    // One hidden and one shown item are gone, 5 - 2 = 3. With nothing hidden and nothing filtered
    // out, the status bar drops its hidden part and the read-out says "3 items" in place of "3 of
    // 3".
    EXPECT_TRUE(barsRead(QStringLiteral("3 images | 3 visible"), QStringLiteral("3 items")))
        << "no hidden item is left to count";

    press(Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(w().waitFor([&] { return session().itemRemoval().runningSteps() == 0; }));
    // Emptied so that the whole-text comparison does not depend on what the undo may have
    // selected.
    session().setSelection({});
    EXPECT_TRUE(barsRead(QStringLiteral("5 images | 4 visible | 1 hidden"), QStringLiteral("4 of 5")));
    // A selection alone counts nothing again, and still reads at once.
    session().setSelection({ ids[2] });
    // Dune_3 was never removed, so the id looked up at the start still holds for it.
    EXPECT_TRUE(barsRead(
        QStringLiteral("5 images | 4 visible | 1 hidden | 1 selected"), QStringLiteral("4 of 5 \u00B7 1 selected")));
}

TEST_F(ScopeCountsFollowTheScope, AnAlbumsCountsFollowItsMembersChangedFromElsewhere)
{
    importPhotos(QStringLiteral("Reef"), 4);
    const auto ids = idsNamed({ u"Reef_1.jpg"_qs, u"Reef_2.jpg"_qs, u"Reef_3.jpg"_qs, u"Reef_4.jpg"_qs });
    const std::int64_t album = createAlbum(QStringLiteral("Dives"), { ids[0], ids[1] });
    session().albumNavigation().selectAlbum(album);
    ASSERT_TRUE(w().waitFor([&] { return session().displayList().size() == 2; }));
    // All members are visible here, so the short forms are expected: no hidden part and no "of".
    EXPECT_TRUE(barsRead(QStringLiteral("2 images | 2 visible"), QStringLiteral("2 items")));

    // The album in view is not the one the sidebar's menu works on: its members change all the same.
    AlbumMembership& edits = session().albumMembershipEdits();
    // The change goes through the membership edits and not through the album tree's addMembers,
    // which createAlbum uses, so the bars are shown to follow this way in too. The album goes from
    // 2 members to 4, and to 3 once Reef_1 is taken out.
    ASSERT_TRUE(edits.addItemsToAlbum(ItemIDSet { ids[2], ids[3] }, album));
    EXPECT_TRUE(barsRead(QStringLiteral("4 images | 4 visible"), QStringLiteral("4 items")));
    edits.removeItemsFromAlbum(ItemIDSet { ids[0] }, album);
    EXPECT_TRUE(barsRead(QStringLiteral("3 images | 3 visible"), QStringLiteral("3 items")));
}

TEST_F(ScopeCountsFollowTheScope, ASmartAlbumsCountsFollowAnEditThatChangesItsMembers)
{
    importPhotos(QStringLiteral("Moss"), 4);
    const auto ids = idsNamed({ u"Moss_1.jpg"_qs, u"Moss_2.jpg"_qs, u"Moss_3.jpg"_qs });
    // The rule takes ratings of 4 and above. The bound itself counts as a match, which the two
    // photos rated exactly 4 below make use of.
    const std::int64_t smart = saveSmartAlbum(QStringLiteral("Starred"),
        Branwick::QueryRule(QUuid::createUuid(), Branwick::QueryField::Case::rating,
            Branwick::QueryOperator::greaterOrEqual, Branwick::QueryValue::number(4)));
    // Saving the smart album left the advanced search open with its query. It is closed so that
    // what follows is counted for the album alone.
    session().advancedSearch().setAdvancedSearchVisible(false);
    session().labelEdits().setRating(5, ItemIDSet { ids[0] });
    session().albumNavigation().selectAlbum(smart);
    ASSERT_TRUE(w().waitFor([&] { return session().displayList().size() == 1; }));
    // One item alone is written in the singular in both bars.
    EXPECT_TRUE(barsRead(QStringLiteral("1 image | 1 visible"), QStringLiteral("1 item")));

    // As the Info sidebar's stars set them.
    session().labelEdits().setRating(4, ItemIDSet { ids[1], ids[2] });
    // Moss_1 has 5 stars, and Moss_2 and Moss_3 join with 4 each, so 1 + 2 = 3. The album is on
    // show all the while and is not selected again: the edit itself must bring the new count.
    EXPECT_TRUE(barsRead(QStringLiteral("3 images | 3 visible"), QStringLiteral("3 items")));
    // Without stars Moss_1 no longer meets the rule and leaves the album, 3 - 1 = 2, although it
    // stays in the catalogue.
    session().labelEdits().setRating(0, ItemIDSet { ids[0] });
    EXPECT_TRUE(barsRead(QStringLiteral("2 images | 2 visible"), QStringLiteral("2 items")));
    // Hiding a member keeps it in the album, counted apart.
    session().setSelection({ ids[1] });
    ASSERT_TRUE(w().trigger({ "View", "Hide Selected Items" }));
    session().setSelection({});
    EXPECT_TRUE(barsRead(QStringLiteral("2 images | 1 visible | 1 hidden"), QStringLiteral("1 of 2")));
}

// --- The status bar keeps clear of the scroll bar ---

TEST_F(ScopeCounts, TheStatusBarCountsStayClearOfTheGridsScrollBar)
{
    StatusBarView* bar = window().statusBarView();
    // Transient scroll bars float over the content and take no width, so they need no extra
    // margin. For other styles the extent is asked of the style, as it differs between them.
    const int scroller = bar->style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, bar)
        ? 0
        : bar->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, bar);
    // With a width of 0 the right margin would equal the left one and the next check would prove
    // nothing, so the test insists on a style whose scroll bars take room.
    ASSERT_GT(scroller, 0) << "this style's scroll bars take room";
    // The plain margin of 16 is widened by the scroll bar on the right side only: an extent of 14
    // gives 30 on the right and 16 on the left.
    EXPECT_EQ(bar->layout()->contentsMargins().right(), 16 + scroller);
    EXPECT_EQ(bar->layout()->contentsMargins().left(), 16);
}

// --- The sources panel follows every job ---

namespace {
using TreeRow = Branwick::FolderTree::Row;

// Finds the row of a source itself. Rows of folders above the sources, loose groups and folders
// inside a source are passed over, the last by their non-empty relative path. The pointer leads
// into the outline's own rows, so it must not be kept across a job that rebuilds them; the tests
// ask again each time. Null means there is no such source.
const TreeRow* sourceRow(CatalogueSession& session, const QString& label)
{
    for (const TreeRow& row : session.folderOutline().folderTree().rows) {
        if (!row.isPathScaffold && !row.isLooseGroup && row.term.relativePath.isEmpty() && row.label == label)
            return &row;
    }
    return nullptr;
}
// For a folder above the sources relativePath holds the folder's full path, so the caller has to
// pass one, spelled as the outline spells it. Null means there is no such row.
const TreeRow* scaffoldRow(CatalogueSession& session, const QString& path)
{
    for (const TreeRow& row : session.folderOutline().folderTree().rows) {
        if (row.isPathScaffold && row.term.relativePath == path)
            return &row;
    }
    return nullptr;
}
} // namespace

class SourcesAfterJobs : public PanesSuite { };

TEST_F(SourcesAfterJobs, TheSourcesPanelOutlinesWhatEachJobChanged)
{
    // The panel is reached through its mode button, as a person would open it. The placeholder
    // check that follows needs a catalogue without sources, so nothing may be imported before it.
    window().sidebar()->modeButton(2)->click();
    auto* panel = window().sidebar()->findChild<SourcesPanel*>();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->showsPlaceholder());

    const QString trip = importPhotos(QStringLiteral("Trip"), 3);
    // There is no wait here: by the time importPhotos has seen its last item arrive, the outline
    // must hold the source too.
    EXPECT_FALSE(panel->showsPlaceholder()) << "the source shows beside its items";
    ASSERT_TRUE(sourceRow(session(), QStringLiteral("Trip")));
    EXPECT_EQ(sourceRow(session(), QStringLiteral("Trip"))->count, 3);
    const QString walk = importPhotos(QStringLiteral("Walk"), 2);
    ASSERT_TRUE(sourceRow(session(), QStringLiteral("Walk")));
    EXPECT_EQ(sourceRow(session(), QStringLiteral("Walk"))->count, 2);

    // Every item of a source removed: its folder keeps its place, as a folder above the sources.
    const auto walked = idsNamed({ u"Walk_1.jpg"_qs, u"Walk_2.jpg"_qs });
    session().setSelection({ walked.begin(), walked.end() });
    ASSERT_TRUE(w().trigger({ "Image", "Remove from Catalogue" }));
    // The removal counts as done when its steps have ended and 5 - 2 = 3 items are left, so the
    // outline is not read halfway through.
    ASSERT_TRUE(w().waitFor([&] { return session().itemRemoval().runningSteps() == 0 && session().itemCount() == 3; }));
    EXPECT_FALSE(sourceRow(session(), QStringLiteral("Walk")));
    // canonicalPath resolves symbolic links, which the path of a test folder may contain. The
    // folder must still exist on disk for it, and it does: the removal was from the catalogue.
    EXPECT_TRUE(scaffoldRow(session(), QDir(walk).canonicalPath())) << "the emptied source keeps a row";
    EXPECT_TRUE(sourceRow(session(), QStringLiteral("Trip")));

    // New files on disk: the badge says so, and its import counts them in.
    MediaFixtures::writeCameraPhoto(trip + QStringLiteral("/Trip_new.jpg"), 160, 120);
    // The menu wants a row number. Taking the address of the first row from the found row gives
    // it, which works because both point into the same outline.
    const int tripRow
        = int(sourceRow(session(), QStringLiteral("Trip")) - &session().folderOutline().folderTree().rows[0]);
    // The menu is never opened. Its action is found by object name and triggered directly, so no
    // menu's event loop holds up the test, and the unique_ptr deletes the menu at the end.
    std::unique_ptr<QMenu> menu(panel->makeContextMenu(tripRow, panel));
    QAction* everyMinute = menu->findChild<QAction*>(QStringLiteral("watch-60"));
    ASSERT_TRUE(everyMinute);
    everyMinute->trigger();
    const std::int64_t tripID = sourceRow(session(), QStringLiteral("Trip"))->term.rootID;
    // Each turn of the wait asks the watcher to check, so the test need not sit through the
    // interval it has just chosen. The counts are kept by the source's root id.
    ASSERT_TRUE(w().waitFor([&] {
        session().folderWatcher().checkWatchedRoots();
        return session().folderWatcher().newFileCounts().contains(tripID);
    }));
    QModelIndex badgeRow;
    // The view's row is looked up by its label in the view's own model, because the pixel position
    // has to come from an index of that model.
    for (int i = 0; i < panel->view()->model()->rowCount(); ++i) {
        const QModelIndex index = panel->view()->model()->index(i, 0);
        if (index.data(Qt::DisplayRole).toString() == QStringLiteral("Trip"))
            badgeRow = index;
    }
    ASSERT_TRUE(badgeRow.isValid());
    const QRect rect = panel->view()->visualRect(badgeRow);
    // A point 12 pixels in from the row's right edge, at half its height. It must fall on the
    // badge, since both the tool tip and the click below use it.
    const QPoint badge(rect.right() - 12, rect.center().y());
    QHelpEvent help(QEvent::ToolTip, badge, panel->view()->viewport()->mapToGlobal(badge));
    QApplication::sendEvent(panel->view()->viewport(), &help);
    EXPECT_EQ(QToolTip::text(), QStringLiteral("1 new file on disk \u2014 click to import"));
    // Away from the badge, a quarter of the row's width left of the middle, the same row gives the
    // source's path. The tool tip therefore depends on the place within the row.
    EXPECT_EQ(panel->toolTipAt(rect.center() - QPoint(rect.width() / 4, 0)), QDir(trip).canonicalPath());
    QTest::mouseClick(panel->view()->viewport(), Qt::LeftButton, {}, badge);
    // Walk's two items are gone, so 4 is Trip's three and the new file. The click starts an import
    // that takes its time, hence the longer limit.
    ASSERT_TRUE(w().waitFor([&] { return !session().isImporting() && session().itemCount() == 4; }, 60000));
    EXPECT_EQ(sourceRow(session(), QStringLiteral("Trip"))->count, 4) << "the count follows the badge's import";
}

// --- The organize panel's term rows take dropped items and give the term up again ---

namespace {
// Both kind and value must match, because the same text may stand under another facet. The -1 for
// a missing row lets callers poll until the row appears, so it has to be ruled out before the
// result is used as an index.
int facetRow(const OrganizePanelView& panel, Branwick::FacetKind kind, const QString& value)
{
    const auto& rows = panel.rows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].type == OrganizeRow::Type::facet && rows[i].kind == kind && rows[i].value == value)
            return int(i);
    }
    return -1;
}
} // namespace

class OrganizeTermRows : public PanesSuite { };

TEST_F(OrganizeTermRows, ItemsDroppedOnAKeywordRowTakeTheKeywordAndItsMenuRemovesIt)
{
    importPhotos(QStringLiteral("Trip"), 3);
    const auto ids = idsNamed({ u"Trip_1.jpg"_qs, u"Trip_2.jpg"_qs, u"Trip_3.jpg"_qs });
    // The terms are read afresh with each call, so the same lambda serves before and after an
    // edit. A set makes the comparison independent of their order.
    auto keywords = [&](ItemID id) { return session().termsByID().of(id).values(TermField::keywords).toSet(); };
    // One photo gets the keyword beforehand, as the row must exist before anything can be dropped
    // on it.
    session().annotationEdits().addTerms(TermField::keywords, { u"Beach"_qs }, { ids[0] });
    window().sidebar()->modeButton(1)->click();
    OrganizePanelView& panel = *window().sidebar()->organizePanel();
    ASSERT_TRUE(w().waitFor([&] { return facetRow(panel, Branwick::FacetKind::keyword, u"Beach"_qs) >= 0; }));

    // The grid's drag of two items, as it prepares it, dropped on the keyword's row.
    const QList<QUrl> urls = session().dragOut().dragOutURLs({ ids[1], ids[2] }, 0);
    ASSERT_EQ(urls.size(), 2);
    // The test owns the data. The drag events below only point to it, so it has to outlive all of
    // them.
    std::unique_ptr<QMimeData> data(session().dragOut().makeMimeData(urls));
    const int row = facetRow(panel, Branwick::FacetKind::keyword, u"Beach"_qs);
    const QPoint at = panel.visualRect(panel.model()->index(row, 0)).center();
    // Enter, move and drop are sent to the viewport in the order a real drag brings them, all at
    // the centre of the row, so that the panel can settle on its target before the drop.
    QDragEnterEvent enter(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(panel.viewport(), &enter);
    QDragMoveEvent move(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(panel.viewport(), &move);
    QDropEvent drop(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(panel.viewport(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(keywords(ids[1]), (std::set<QString> { u"Beach"_qs }));
    EXPECT_EQ(keywords(ids[2]), (std::set<QString> { u"Beach"_qs }));
    // The items carry the keyword as soon as the drop returns, but the panel counts later, so only
    // its row is waited for: 1 photo from before and the 2 dropped make 3.
    ASSERT_TRUE(w().waitFor([&] {
        const int shown = facetRow(panel, Branwick::FacetKind::keyword, u"Beach"_qs);
        return shown >= 0 && panel.rows()[std::size_t(shown)].count == 3;
    }));
    // One step: undone together.
    press(Qt::Key_Z, Qt::ControlModifier);
    // A single undo clears both photos. If the drop had made one step for each item, one of them
    // would still have the keyword.
    EXPECT_TRUE(keywords(ids[1]).empty());
    EXPECT_TRUE(keywords(ids[2]).empty());
    press(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(keywords(ids[2]), (std::set<QString> { u"Beach"_qs }));

    // Its menu takes the keyword from the selected items, and from them only.
    session().setSelection({ ids[0], ids[1] });
    // The menu is made after the selection is set, because its action works on the items selected
    // and is enabled by them.
    std::unique_ptr<QMenu> menu(panel.makeContextMenu(facetRow(panel, Branwick::FacetKind::keyword, u"Beach"_qs)));
    QAction* remove = menu->findChild<QAction*>(QStringLiteral("removeTerm"));
    ASSERT_TRUE(remove);
    ASSERT_TRUE(remove->isEnabled());
    remove->trigger();
    EXPECT_TRUE(keywords(ids[0]).empty());
    EXPECT_TRUE(keywords(ids[1]).empty());
    // Trip_3 keeps the keyword as it was not selected. That also keeps the Beach row alive for the
    // menu built next.
    EXPECT_EQ(keywords(ids[2]), (std::set<QString> { u"Beach"_qs }));
    session().setSelection({});
    // A new menu is made, since the enabled state shows the selection at the time of making. With
    // nothing selected there is nothing to take the keyword from.
    menu.reset(panel.makeContextMenu(facetRow(panel, Branwick::FacetKind::keyword, u"Beach"_qs)));
    EXPECT_FALSE(menu->findChild<QAction*>(QStringLiteral("removeTerm"))->isEnabled());
}

// --- Undo ---

class UndoInPlace : public PanesSuite { };

TEST_F(UndoInPlace, UndoingARemovalInManualOrderPutsTheItemBackInItsPlace)
{
    importPhotos(QStringLiteral("Trip"), 5);
    // Moving items and keeping their places has a meaning only under the manual sort, so it is
    // switched on and checked first.
    ASSERT_TRUE(w().trigger({ "View", "Sort By", "Manual" }));
    ASSERT_TRUE(session().sorting().manualSortActive());
    // A manual order unlike any sort: the last item first.
    const auto ids
        = idsNamed({ u"Trip_5.jpg"_qs, u"Trip_1.jpg"_qs, u"Trip_2.jpg"_qs, u"Trip_3.jpg"_qs, u"Trip_4.jpg"_qs });
    session().setSelection({ ids[0] });
    // Trip_5 is moved in front of Trip_1, which turns 1 2 3 4 5 into 5 1 2 3 4. Neither name order
    // up nor down gives this, so a restored item put back by sorting would show.
    session().manualOrdering().moveItems({ ids[0] }, idsNamed({ u"Trip_1.jpg"_qs })[0]);
    ASSERT_EQ(displayedIDs(), ids);

    // Trip_2 stands in the middle, third of five. An item wrongly put back at the front or the end
    // would not pass.
    session().setSelection({ ids[2] });
    ASSERT_TRUE(w().trigger({ "Image", "Remove from Catalogue" }));
    ASSERT_TRUE(w().waitFor([&] { return session().itemRemoval().runningSteps() == 0 && session().itemCount() == 4; }));
    press(Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(w().waitFor([&] { return session().itemRemoval().runningSteps() == 0 && session().itemCount() == 5; }));
    std::vector<ItemID> expected = ids;
    // A restored item may come back under another id, so the id to expect is asked for through the
    // removal and not assumed to be the old one.
    expected[2] = session().itemRemoval().resolveRestoredID(ids[2]);
    EXPECT_EQ(displayedIDs(), expected) << "the restored item is back between its neighbours";
}

TEST_F(UndoInPlace, UndoAndRedoOfAKeywordRenameKeepTheSelectionInASmartAlbumOnIt)
{
    // The Trip photos are those of the test before, so this one must run after it. Looking them up
    // by name again also gets the id that Trip_2 has since its restoration.
    const auto ids = idsNamed({ u"Trip_1.jpg"_qs, u"Trip_2.jpg"_qs, u"Trip_3.jpg"_qs, u"Trip_4.jpg"_qs });
    // Three of the four photos get the keyword, so the album's 3 items differ from the library's
    // 4.
    session().annotationEdits().addTerms(TermField::keywords, { u"Beach"_qs }, { ids[0], ids[1], ids[2] });
    const std::int64_t smart = saveSmartAlbum(QStringLiteral("Beach"),
        Branwick::QueryRule(QUuid::createUuid(), Branwick::QueryField::metadata(QStringLiteral("Annotation.Keywords")),
            Branwick::QueryOperator::is, Branwick::QueryValue::string(QStringLiteral("Beach"))));
    session().albumNavigation().selectAlbum(smart);
    ASSERT_TRUE(w().waitFor([&] { return session().displayList().size() == 3; }));
    // Two of the album's three, so that neither an emptied selection nor one grown to the whole
    // album can pass for the right one.
    const ItemIDSet chosen { ids[0], ids[1] };
    session().setSelection(chosen);

    // The album's rule asks for "Beach". The three items now say "Sea", so the album can still
    // show 3 only if its rule was renamed along with them; otherwise it would be empty.
    session().vocabularies().renameVocabularyValue(VocabularyField::of(TermField::keywords), u"Beach"_qs, u"Sea"_qs);
    // The selection is judged once the list has been rebuilt, as the rebuild is where it could be
    // lost. The same wait follows the undo and the redo.
    ASSERT_TRUE(w().waitFor([&] { return !session().displayList().isRebuilding(); }));
    ASSERT_EQ(session().displayList().size(), 3u);
    ASSERT_EQ(session().selection().ids(), chosen);
    press(Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(w().waitFor([&] { return !session().displayList().isRebuilding(); }));
    EXPECT_EQ(session().displayList().size(), 3u);
    EXPECT_EQ(session().selection().ids(), chosen) << "undo";
    press(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(w().waitFor([&] { return !session().displayList().isRebuilding(); }));
    EXPECT_EQ(session().displayList().size(), 3u);
    EXPECT_EQ(session().selection().ids(), chosen) << "redo";
}

// --- The main pane and the viewer's menu ---

class MainPaneContent : public PanesSuite { };

TEST_F(MainPaneContent, AlbumTilesTakeThePaneAloneAndTheSearchBarSitsUnderThePicker)
{
    importPhotos(QStringLiteral("Trip"), 2);
    MainPane* pane = window().mainPane();
    session().albumNavigation().showAllAlbums();
    // The cast makes both sides plain QWidget pointers for the comparison.
    EXPECT_EQ(pane->currentPane(), static_cast<QWidget*>(pane->tiles()));
    EXPECT_TRUE(pane->tiles()->isVisible());
    EXPECT_FALSE(pane->pickerButton(0)->isVisible());
    EXPECT_FALSE(pane->readoutBar()->isVisible());
    // Choosing the library leaves the tiles, so the picker and the read-out bar must come back.
    session().albumNavigation().selectAlbum(std::nullopt);
    EXPECT_TRUE(pane->pickerButton(0)->isVisible());
    EXPECT_TRUE(pane->readoutBar()->isVisible());

    session().advancedSearch().setAdvancedSearchVisible(true);
    QWidget* bar = pane->advancedSearchBar();
    ASSERT_TRUE(bar->isVisible());
    // The widgets may sit in different parents, so their edges are all mapped to the pane's
    // coordinates before they are compared.
    const int pickerBottom = pane->pickerButton(0)->mapTo(pane, QPoint(0, pane->pickerButton(0)->height())).y();
    const int barTop = bar->mapTo(pane, QPoint(0, 0)).y();
    const int barBottom = barTop + bar->height();
    const int readoutTop = pane->readoutBar()->mapTo(pane, QPoint(0, 0)).y();
    EXPECT_LE(pickerBottom, barTop);
    // The bar may touch the picker above it but not the read-out bar below, because the divider
    // needs room between them.
    EXPECT_LT(barBottom, readoutTop);
    int dividersBetween = 0;
    // Other widgets, labels among them, are QFrames as well, so the shape is checked. A line
    // counts if it is visible and starts at or below the search bar's bottom edge and above the
    // read-out bar.
    for (QFrame* line : pane->findChildren<QFrame*>()) {
        const int y = line->mapTo(pane, QPoint(0, 0)).y();
        if (line->frameShape() == QFrame::HLine && line->isVisible() && y >= barBottom && y < readoutTop)
            ++dividersBetween;
    }
    EXPECT_EQ(dividersBetween, 1) << "the bar stands above the divider over the read-out bar";
    // Closed again so that the next test of the suite starts with the plain pane.
    session().advancedSearch().setAdvancedSearchVisible(false);
}

TEST_F(MainPaneContent, TheViewersAlbumEntriesActOnTheSelection)
{
    importPhotos(QStringLiteral("Walk"), 2);
    // The two Trip photos come from the test before, so this one must run after it. Three items
    // are selected while the viewer shows only the focused Trip_2, which tells "the selection"
    // from "the item shown".
    const auto ids = idsNamed({ u"Trip_1.jpg"_qs, u"Trip_2.jpg"_qs, u"Walk_1.jpg"_qs });
    const std::int64_t album = createAlbum(QStringLiteral("Best"), {});
    session().setSelection({ ids.begin(), ids.end() });
    session().setFocusedItemID(ids[1]);
    session().browser().setViewMode(Branwick::ViewMode::media);
    const std::optional<Branwick::ViewerItem> shown = session().viewer().focusedItem();
    ASSERT_TRUE(shown);
    QMenu menu;
    // The menu is filled but not opened, and its entry is found by text: first the submenu, then
    // the album's name in it.
    window().mainPane()->viewer()->fillContextMenu(menu, *shown);
    QAction* add = nullptr;
    for (QAction* action : menu.actions()) {
        if (action->menu() && action->text() == QStringLiteral("Add to Album")) {
            for (QAction* entry : action->menu()->actions()) {
                if (entry->text() == QStringLiteral("Best"))
                    add = entry;
            }
        }
    }
    ASSERT_TRUE(add);
    add->trigger();
    // The album starts out empty and may have no membership entry yet, so its entry is waited for
    // before at() reads it.
    ASSERT_TRUE(w().waitFor([&] { return session().albumMembership().contains(album); }));
    const AlbumMembers& members = session().albumMembership().at(album);
    EXPECT_EQ(members.size(), 3u) << "the three selected, not the shown item alone";
    for (ItemID id : ids)
        EXPECT_TRUE(members.contains(id));
}

// --- Floating windows and sheets ---

class FloatingPanes : public PanesSuite { };

TEST_F(FloatingPanes, TheInfoInspectorOpensBesideTheWindowAtItsSizeAndNoSmaller)
{
    importPhotos(QStringLiteral("Trip"), 1);
    // The window is moved to a known place before the inspector opens, since the inspector's place
    // is worked out from the window's frame.
    window().move(100, 80);
    ASSERT_TRUE(w().trigger({ "View", "Info Inspector" }));
    InfoInspector* inspector = InfoInspector::shown();
    ASSERT_TRUE(inspector);
    EXPECT_EQ(inspector->size(), QSize(300, 560));
    EXPECT_EQ(inspector->minimumSize(), QSize(260, 360));
    const QRect frame = window().frameGeometry();
    // QRect::right() is the last pixel inside, so 1 is added to get the edge. The inspector, 300
    // wide, ends 40 short of that edge and starts 60 below the top. For a frame at (100, 80) that
    // is 1200 wide, right() is 1299 and the place is (1300 - 300 - 40, 80 + 60) = (960, 140).
    EXPECT_EQ(inspector->pos(), QPoint(frame.right() + 1 - 300 - 40, frame.top() + 60));
    // Back in the window, the same item closes it.
    window().activateWindow();
    ASSERT_TRUE(w().waitActive(&window()));
    ASSERT_TRUE(w().trigger({ "View", "Info Inspector" }));
    // The menu item is a toggle, so the inspector must be closed at the end, or the next test's
    // first trigger would close it and not open it.
    EXPECT_FALSE(InfoInspector::shown());
}

// The inspector is a tool window of its catalogue window: the window manager keeps it above that
// window, and lets the help window come in front of it.
TEST_F(FloatingPanes, TheInfoInspectorBelongsToItsCatalogueWindowNotToTheApplication)
{
    ASSERT_TRUE(w().trigger({ "View", "Info Inspector" }));
    InfoInspector* inspector = InfoInspector::shown();
    ASSERT_TRUE(inspector);
    // A widget has no window handle until its native window exists, so this is checked before the
    // handle is used.
    ASSERT_TRUE(inspector->windowHandle());
    // The transient parent is what Qt passes to the window manager to stack one window above
    // another.
    EXPECT_EQ(inspector->windowHandle()->transientParent(), window().windowHandle());

    // F1 goes to the active window, so the catalogue window must have the focus back from the
    // inspector first.
    ASSERT_TRUE(w().waitActive(&window()));
    w().press(Qt::Key_F1);
    HelpWindow* help = w().delegate().helpWindow();
    ASSERT_TRUE(help);
    ASSERT_TRUE(w().waitActive(help));
    EXPECT_EQ(inspector->windowHandle()->transientParent(), window().windowHandle())
        << "the help window's focus leaves the inspector with its catalogue window";
    // The help window is closed and the catalogue window made active again, so that the menu item
    // acts on it and the test leaves no window behind.
    help->close();
    window().activateWindow();
    ASSERT_TRUE(w().waitActive(&window()));
    ASSERT_TRUE(w().trigger({ "View", "Info Inspector" }));
    EXPECT_FALSE(InfoInspector::shown());
}

TEST_F(FloatingPanes, TheResetPathsSheetMakesTheRowsItShows)
{
    PathProposals found;
    found.destinationPath = w().folder().path();
    // With 2000 proposals, a sheet that made a row for each would be far over the limits below.
    // The ids run from 1 to 2000 and are the numbers in the buttons' names, so accept-1 is the
    // first row and accept-2000 the last.
    for (int i = 1; i <= 2000; ++i)
        found.proposals.push_back({ i, QStringLiteral("IMG_%1.jpg").arg(i), QStringLiteral("old/IMG_%1.jpg").arg(i),
            QStringLiteral("new/IMG_%1.jpg").arg(i) });
    session().sourceCommands().setPathProposals(found);
    auto* sheet = window().findChild<ResetPathsSheet*>();
    ASSERT_TRUE(sheet);
    // Which rows are made depends on the part in view, so the sheet has to be on screen with its
    // size before they are counted.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    EXPECT_TRUE(sheet->findChild<QPushButton*>(QStringLiteral("accept-1")));
    EXPECT_LT(sheet->madeRowCount(), 100) << "only the rows in view and near it";
    EXPECT_FALSE(sheet->findChild<QPushButton*>(QStringLiteral("accept-2000")));
    auto* scroll = sheet->findChild<QScrollArea*>(QStringLiteral("proposals"));
    ASSERT_TRUE(scroll);
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    // The button is looked for straight after the scroll, without a wait: the rows must be made
    // while the scroll bar's value changes, so that no blank space shows.
    QPushButton* last = sheet->findChild<QPushButton*>(QStringLiteral("accept-2000"));
    ASSERT_TRUE(last) << "scrolled into view";
    EXPECT_TRUE(last->isVisible());
    // The limit is twice the first one, which leaves room for rows kept from the top but not for
    // those passed on the way.
    EXPECT_LT(sheet->madeRowCount(), 200);
    EXPECT_GT(last->mapTo(scroll->viewport(), QPoint(0, 0)).y(), 0);
    // The button's lower edge may lie exactly on the viewport's, hence the + 1. With the check
    // above, the last row is shown whole and not cut off.
    EXPECT_LT(last->mapTo(scroll->viewport(), QPoint(0, last->height())).y(), scroll->viewport()->height() + 1);
    // Withdrawing the proposals leaves none for the tests that follow.
    session().sourceCommands().setPathProposals(std::nullopt);
}

// --- The grid's probe lines ---

namespace {
// These are globals because Qt takes a plain function as its message handler, which cannot carry
// any state of the test.
QStringList loggedLines;
QtMessageHandler previousHandler = nullptr;
void keepProbeLines(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // Only probe lines are kept, with their logging category in front, so that one comparison
    // covers both the category and the text.
    if (message.contains(QStringLiteral(" probe: ")))
        loggedLines << QString::fromLatin1(context.category) + QLatin1Char(' ') + message;
    // Messages are passed on so that the test's output still shows them. The pointer is null until
    // the install call has returned and been stored, and a message could arrive before that.
    if (previousHandler)
        previousHandler(type, context, message);
}
} // namespace

class GridProbes : public PanesSuite { };

TEST_F(GridProbes, ClickToPlaceAndReorderLogOneProbeLinePerArmingAndPerDrag)
{
    importPhotos(QStringLiteral("Trip"), 4);
    ASSERT_TRUE(w().trigger({ "View", "Sort By", "Manual" }));
    loggedLines.clear();
    previousHandler = qInstallMessageHandler(keepProbeLines);
    GridTab* grid = window().grid();
    const auto ids = idsNamed({ u"Trip_1.jpg"_qs });
    // The click uses up the arming, so each round selects the item and arms again. The two clicks
    // must give two lines.
    for (int arming = 0; arming < 2; ++arming) {
        session().setSelection({ ids[0] });
        ASSERT_TRUE(w().trigger({ "View", "Arrange", "Move to Location" }));
        ASSERT_TRUE(session().manualOrdering().movePlacementArmed());
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    }
    // A drag of the grid's own items, entering twice: one line per drag.
    const QList<QUrl> urls = session().dragOut().dragOutURLs({ ids[0] }, 0);
    std::unique_ptr<QMimeData> data(session().dragOut().makeMimeData(urls));
    // The leave event ends one drag, so the next enter begins a new one. The move goes to another
    // point, (32, 41), and must add no line; the expected text has the enter's (30, 40).
    for (int drag = 0; drag < 2; ++drag) {
        QDragEnterEvent enter(QPoint(30, 40), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(grid->viewport(), &enter);
        QDragMoveEvent move(QPoint(32, 41), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(grid->viewport(), &move);
        QDragLeaveEvent leave;
        QApplication::sendEvent(grid->viewport(), &leave);
    }
    // The old handler is put back before the results are checked, because a failing ASSERT leaves
    // the test at once and would skip it.
    qInstallMessageHandler(previousHandler);
    const QString subsystem = Branwick::PackageLog::subsystem();
    // Two lines from the two placements and two from the two drags, in that order.
    ASSERT_EQ(loggedLines.size(), 4) << loggedLines.join(u'\n').toStdString();
    EXPECT_EQ(loggedLines[0],
        subsystem
            + QStringLiteral(
                ".placement [placement] click probe: point=(5.000000, 5.000000) offset=0.000000 container=%1.000000")
                  .arg(grid->viewport()->height()));
    // Same point, same scroll offset and same viewport height, so the second line must be
    // identical to the first.
    EXPECT_EQ(loggedLines[1], loggedLines[0]);
    // Only the beginning is compared, as the rest of the line is not what this test is about.
    EXPECT_TRUE(loggedLines[2].startsWith(subsystem
        + QStringLiteral(".reorder [reorder] drop location probe: point=(30.000000, 40.000000) offset=0.000000")));
    EXPECT_EQ(loggedLines[3], loggedLines[2]);
}

// --- A review's copy without a thumbnail shows its kind ---

class ReviewCopies : public PanesSuite { };

TEST_F(ReviewCopies, ACopyWithoutAThumbnailShowsTheSymbolOfItsKind)
{
    // Bytes the scanner takes for a JPEG; the processor stores them without a thumbnail.
    const QByteArray tinyJPEG("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00\xFF\xD9", 22);
    const QString copies = w().folder().makeFolder(QStringLiteral("Copies"));
    // Both files get the same bytes, so the search for duplicates has one pair to show: two cells.
    for (const char* name : { "a.jpg", "b.jpg" })
        MediaFixtures::writeFile(copies + QLatin1Char('/') + QString::fromLatin1(name), tinyJPEG);
    ASSERT_TRUE(w().addMedia({ copies }));
    ASSERT_EQ(session().itemCount(), 2u);
    ASSERT_TRUE(w().trigger({ "Find", "Find Duplicates\u2026" }));
    DuplicatesReviewView* review = window().mainPane()->duplicatesReview();
    ASSERT_TRUE(w().waitFor([&] { return review->isVisible() && review->cells().size() == 2; }, 60000));
    for (ReviewCopyCell* cell : review->cells()) {
        // The picture can be set after the cell appears, so it is waited for before it is
        // measured.
        ASSERT_TRUE(w().waitFor([&] { return !cell->pictureLabel()->pixmap().isNull(); }));
        EXPECT_EQ(cell->symbolName(), QStringLiteral("photo"));
        // The symbol at its full 36 points, greyed as a placeholder, not the theme's small colour icon.
        const QPixmap shown = cell->pictureLabel()->pixmap();
        // The size is taken in device-independent units, so a screen with a scale factor of 2,
        // whose pixmap is 72 pixels wide, passes as well.
        EXPECT_EQ(shown.deviceIndependentSize(), QSizeF(36, 36));
        const QImage pixels = shown.toImage().convertToFormat(QImage::Format_ARGB32);
        int drawn = 0;
        int mostSaturated = 0;
        for (int y = 0; y < pixels.height(); ++y) {
            for (int x = 0; x < pixels.width(); ++x) {
                const QColor colour = pixels.pixelColor(x, y);
                // Transparent and very faint pixels are left out, since they are not part of the
                // symbol one sees and their colour says little.
                if (colour.alpha() < 64)
                    continue;
                ++drawn;
                mostSaturated = std::max(mostSaturated, colour.hsvSaturation());
            }
        }
        // A quarter of the square is 36 * 36 / 4 = 324 pixels. A small icon set in the middle of a
        // 36 point square would stay below that.
        EXPECT_GT(drawn, 36 * 36 / 4) << "the symbol fills its square";
        // Saturation runs from 0 for pure grey to 255, so a limit of 60 on the strongest pixel
        // allows a slight tint but no coloured icon.
        EXPECT_LT(mostSaturated, 60) << "greyed";
    }
}

// --- The rescan summary shows the missing files ---

class RescanFollowUps : public PanesSuite { };

TEST_F(RescanFollowUps, ShowMissingFilesShowsTheLibrarysMissingItemsInTheAdvancedSearch)
{
    const QString trip = importPhotos(QStringLiteral("Trip"), 4);
    const auto ids = idsNamed({ u"Trip_1.jpg"_qs, u"Trip_2.jpg"_qs, u"Trip_3.jpg"_qs, u"Trip_4.jpg"_qs });
    // Of the two files deleted below, Trip_2 is in this album and Trip_3 is not. A search that
    // stayed inside the album would therefore show one item and not two.
    const std::int64_t album = createAlbum(QStringLiteral("Best"), { ids[0], ids[1] });
    // Editing a smart album's rules, shown from inside an album: the summary's button replaces both.
    const std::int64_t smart = saveSmartAlbum(QStringLiteral("Ones"), nameContains(QStringLiteral("_1")));
    session().advancedSearch().editSmartAlbumQuery(smart);
    // Makes sure that a smart album really is being edited, or the later check that none is would
    // prove nothing.
    ASSERT_EQ(session().advancedSearch().editingSmartAlbumID(), smart);
    session().albumNavigation().selectAlbum(album);
    // The files go from the disk while their items stay in the catalogue, which is what makes them
    // missing at the next rescan.
    ASSERT_TRUE(QFile::remove(trip + QStringLiteral("/Trip_2.jpg")));
    ASSERT_TRUE(QFile::remove(trip + QStringLiteral("/Trip_3.jpg")));
    // A show playing in the window gives way to the missing files.
    ASSERT_TRUE(w().trigger({ "View", "Slideshow", "Play in Window" }));
    ASSERT_TRUE(session().slideshow().inWindowSlideshow());

    std::optional<Question> summary;
    // The hook is set before the rescan starts, as the question comes up while it runs. It ignores
    // other questions. For the summary it keeps a copy and puts the button's index at the front of
    // the answers, so that this answer is the next one taken.
    w().asker.onAsk = [&](const Question& question) {
        if (question.message != QStringLiteral("Rescan complete."))
            return;
        summary = question;
        w().asker.answers.push_front(int(question.buttons.indexOf(QStringLiteral("Show Missing Files"))));
    };
    ASSERT_TRUE(w().trigger({ "File", "Rescan Sources" }));
    ASSERT_TRUE(w().waitFor([&] { return summary.has_value(); }, 60000));
    // The hook refers to a local variable of this test, so it must not stay with the asker after
    // the test has ended.
    w().asker.onAsk = nullptr;
    // If the button were absent, indexOf would have given -1 as the answer. This check then stops
    // the test and lists the buttons that were offered.
    ASSERT_TRUE(summary->buttons.contains(QStringLiteral("Show Missing Files")))
        << summary->buttons.join(u',').toStdString();
    EXPECT_TRUE(summary->informativeText.contains(QStringLiteral("Missing 2")))
        << summary->informativeText.toStdString();
    ASSERT_TRUE(w().waitIdle());

    ASSERT_TRUE(w().waitFor([&] { return w().shownNames().size() == 2; }));
    QStringList shown = w().shownNames();
    // Sorted because only which items are shown matters here, not their order.
    shown.sort();
    EXPECT_EQ(shown, (QStringList { u"Trip_2.jpg"_qs, u"Trip_3.jpg"_qs }));
    EXPECT_FALSE(session().slideshow().isRunning());
    EXPECT_TRUE(window().sidebar()->isVisible()) << "the show gave the window back";
    EXPECT_TRUE(window().mainPane()->isVisible());
    EXPECT_EQ(session().activeAlbumID(), std::nullopt) << "the library, not the album";
    EXPECT_EQ(session().advancedSearch().editingSmartAlbumID(), std::nullopt);
    AdvancedSearchBar* bar = window().mainPane()->advancedSearchBar();
    ASSERT_TRUE(w().waitFor([&] { return bar->isVisible(); }));
    // Exactly one rule, on missing files: the "_1" rule being edited must have been replaced and
    // not added to.
    const std::vector<RuleRow*> rules = bar->rows()->ruleRows();
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(rules[0]->fieldButton()->text(), QStringLiteral("Missing file"));
    EXPECT_FALSE(bar->editingLabel()->isVisible()) << "no smart album is being edited";
    // This is the label for a search that would make a new smart album, a second sign that no
    // album is being edited.
    EXPECT_EQ(bar->saveButton()->text(), QStringLiteral("Save as Smart Album\u2026"));
    // The smart album kept its own rules.
    const Album* ones = session().albumTree().album(smart);
    ASSERT_TRUE(ones);
    EXPECT_EQ(ones->query->ruleCount(), 1);
    // The count of one would also hold if the missing-file rule had been written over the album's
    // own, so the field is checked too: it must still be the name.
    EXPECT_EQ(ones->query->root.nodes[0].rule()->field, Branwick::QueryField(Branwick::QueryField::Case::name));
}

} // namespace
