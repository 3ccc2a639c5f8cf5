// The sidebar of the running window over four imported camera photos: its modes and the albums
// pane's remembered splitter (SidebarFrame), the albums outline (rows, badges, selection, rename,
// context menus, drag and drop), the album membership items of the item menus, the tile grid and
// the Album menu (AlbumOutline). Each suite has one window; each test starts in the library with
// no albums and the catalogue unlocked.

#include "MediaFixtures.h"
#include "WindowDriver.h"

#include "app/session/AlbumMembership.h"
#include "app/session/AlbumNavigation.h"
#include "app/session/AlbumTree.h"
#include "app/session/DragOut.h"
#include "app/session/ItemSelection.h"
#include "app/session/LabelEdits.h"
#include "app/session/OrganizePanel.h"
#include "app/session/SelectionModel.h"
#include "app/ui/AlbumMembershipMenu.h"
#include "app/ui/AlbumTilesView.h"
#include "app/ui/AlbumsOutlineModel.h"
#include "app/ui/AlbumsOutlineView.h"
#include "app/ui/AlbumsSection.h"
#include "app/ui/AppCommands.h"
#include "app/ui/CatalogueWindow.h"
#include "app/ui/EmptyStateView.h"
#include "app/ui/InfoPane.h"
#include "app/ui/InfoSidebar.h"
#include "app/ui/MainPane.h"
#include "app/ui/MenuCommand.h"
#include "app/ui/OrganizePanelView.h"
#include "app/ui/WindowToolbar.h"

#include "Branwick/QueryJSON.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSplitter>
#include <QTest>
#include <QToolButton>

using namespace Trovella;
using Kind = OutlineItem::Kind;

namespace {

// Fixture that keeps the suite's one window usable from test to test. The driver, its session and
// the four photos outlive a single test, so whatever a test changes is still there for the next
// one unless SetUp or the test itself undoes it. The accessors go through the driver on each call
// and hold no copies. The create helpers return the new entry's id, which tests turn into outline
// rows and drag data with row() and rowDrag().
class SidebarTest : public WindowTest::WindowSuite {
public:
    // The base class's setup has to come first, since driver() is used right after it. The photos
    // are imported once for the suite, and tests address them by position as id(0) to id(3).
    static void SetUpTestSuite()
    {
        WindowSuite::SetUpTestSuite();
        WindowTest::WindowDriver& w = driver();
        const QString photos = w.folder().makeFolder(QStringLiteral("Photos"));
        // The widths come out as 320, 340, 360 and 380, so no two files are alike. The names start
        // with IMG because the default rule of createSmartAlbum() looks for that text.
        for (int i = 1; i <= 4; ++i)
            MediaFixtures::writeCameraPhoto(photos + QStringLiteral("/IMG_%1.jpg").arg(i), 300 + 20 * i, 200);
        ASSERT_TRUE(w.addMedia({ photos }));
        // Counts and indexes in the tests below rest on exactly four items; with fewer, id(3)
        // would read past the end of the list.
        ASSERT_EQ(w.session().itemCount(), 4u);
    }

protected:
    // The order matters: the window must be active before key presses reach its shortcuts, the
    // lock has to be off before albums and folders are removed, and the library is chosen after
    // the removals so that no removed album is still the shown one. Ratings given to photos are
    // not reset here, so a test that sets them has to take them back.
    void SetUp() override
    {
        // What an earlier test left: the lock, albums and folders, a view other than the library,
        // another sidebar mode.
        ASSERT_TRUE(w().waitActive(&w().window()));
        w().press(QKeySequence(QStringLiteral("Ctrl+4")));
        // The shortcut is a toggle: other tests press the same keys to lock the catalogue.
        // Pressing it without this check would lock a catalogue that was unlocked.
        if (session().isLocked())
            w().press(QKeySequence(QStringLiteral("Ctrl+Shift+L")));
        ASSERT_FALSE(session().isLocked());
        // The front entry is read anew on each pass, as a removal changes the list. The loops end
        // when the lists are empty, so they count on every removal taking effect at once.
        while (!tree().folders().empty())
            tree().removeFolder(tree().folders().front().id);
        while (!tree().albums().empty())
            tree().removeAlbum(tree().albums().front().id);
        ASSERT_TRUE(w().clickSidebarRow(QStringLiteral("Library")));
        session().setSelection({});
        ASSERT_TRUE(w().waitActive(&w().window()));
    }

    static WindowTest::WindowDriver& w() { return driver(); }
    // The photos' ids, in the library's order.
    static ItemID id(std::size_t index) { return driver().session().library().ids()[index]; }
    static CatalogueSession& session() { return driver().session(); }
    AlbumTree& tree() { return session().albumTree(); }
    InfoSidebar& sidebar() { return *w().window().sidebar(); }
    AlbumsOutlineView& outline() { return *sidebar().albumsSection()->outline(); }
    AlbumsOutlineModel& model() { return *outline().outlineModel(); }

    // Creation may finish after the call returns, so the helper waits for the list to grow and
    // then takes the last entry as the new one. With a parent it waits further, until that last
    // album carries the parent's id, because an album can be listed before it is in its folder.
    // The check is an EXPECT since ASSERT cannot be used in a function that returns a value; after
    // a timeout the id returned is that of whatever album is last.
    std::int64_t createAlbum(const QString& name, FolderID parent = std::nullopt)
    {
        const std::size_t before = tree().albums().size();
        tree().createAlbum(name, parent);
        EXPECT_TRUE(w().waitFor(
            [&] { return tree().albums().size() > before && (!parent || tree().albums().back().folderID == parent); }));
        return tree().albums().back().id;
    }
    // Works like createAlbum(), but waits for the longer list alone and does not check that the
    // new folder has reached its parent.
    std::int64_t createFolder(const QString& name, FolderID parent = std::nullopt)
    {
        const std::size_t before = tree().folders().size();
        tree().createFolder(name, parent);
        EXPECT_TRUE(w().waitFor([&] { return tree().folders().size() > before; }));
        return tree().folders().back().id;
    }
    // The rule matches names containing IMG, which all four imported photos have, so this album is
    // never empty by its query.
    std::int64_t createSmartAlbum(const QString& name)
    {
        return createSmartAlbum(name,
            Branwick::QueryRule(QUuid::createUuid(), Branwick::QueryField::Case::name,
                Branwick::QueryOperator::contains, Branwick::QueryValue::string(QStringLiteral("IMG"))));
    }
    // Writes the album straight to the store, without the dialog a user would go through. The
    // get() blocks until the store's task has run, which also keeps the references captured by the
    // lambda valid. The query is set on the returned album before it is appended, so the tree
    // receives an album complete with its rule.
    std::int64_t createSmartAlbum(const QString& name, const Branwick::QueryRule& rule)
    {
        const Branwick::MediaQuery query(1, Branwick::QueryGroup(QUuid::createUuid(), true, { rule }));
        Album album = session()
                          .ensureStore()
                          ->submit([&](CatalogueStore& s) {
                              return s.createSmartAlbum(name, QString::fromUtf8(*Branwick::QueryJSON::write(query)));
                          })
                          .get();
        album.query = query;
        tree().appendAlbum(album);
        return album.id;
    }
    // Gives an invalid index when the outline has no row for the entry, which tests use to ask
    // whether a row exists. Look the index up again after a change to the tree instead of keeping
    // it, as rows move.
    QModelIndex row(Kind kind, std::int64_t id) { return model().indexOf(OutlineItem { kind, id }); }
    // The caller owns the returned data, hence the unique_ptr around it in the tests. It is null
    // for a row that cannot be dragged.
    QMimeData* rowDrag(Kind kind, std::int64_t id) { return model().mimeData({ row(kind, id) }); }
};

class SidebarFrame : public SidebarTest { };
class AlbumOutline : public SidebarTest { };

} // namespace

// --- The frame ---

TEST_F(SidebarFrame, TheWindowSplitsIntoSidebarAndDetail)
{
    EXPECT_EQ(sidebar().minimumWidth(), 220);
    EXPECT_EQ(sidebar().maximumWidth(), 420);
    // 280 is the width the window opens with. It can be checked in any test order because no test
    // in this suite moves this split; the drags further down move the splitter inside the sidebar.
    EXPECT_EQ(w().window().split()->sizes().front(), 280);
}

// Checks both directions: a click on a mode button has to reach the session, and a mode set on the
// session has to check the matching button and swap the panel. Button 1 stands for organize and
// button 2 for sources.
TEST_F(SidebarFrame, TheModePickerAndTheSessionsModeFollowEachOther)
{
    EXPECT_EQ(sidebar().currentPanel()->objectName(), QStringLiteral("infoPanel"));
    EXPECT_EQ(sidebar().currentPanel(), sidebar().infoPanel());
    EXPECT_EQ(sidebar().infoPanel()->placeholder().title(), QStringLiteral("No Selection"));
    sidebar().modeButton(1)->click();
    EXPECT_EQ(session().organizePanel().sidebarMode(), Branwick::SidebarMode::organize);
    EXPECT_EQ(sidebar().currentPanel(), sidebar().organizePanel());
    session().organizePanel().setSidebarMode(Branwick::SidebarMode::sources);
    EXPECT_TRUE(sidebar().modeButton(2)->isChecked());
    EXPECT_EQ(sidebar().currentPanel()->objectName(), QStringLiteral("sourcesPanel"));
}

TEST_F(SidebarFrame, TheOrganizePanelListsTheCountsAndNarrowsByThem)
{
    session().organizePanel().setSidebarMode(Branwick::SidebarMode::organize);
    // The counts are not ready as soon as the panel shows, and the rows searched below would be
    // missing without this wait.
    ASSERT_TRUE(w().waitFor([&] { return !session().organizePanel().facetModel().isEmpty(); }));
    OrganizePanelView& panel = *sidebar().organizePanel();
    const auto& rows = panel.rows();
    const auto fileTypes = std::find_if(rows.begin(), rows.end(), [](const OrganizeRow& r) {
        return r.type == OrganizeRow::Type::facet && r.kind == Branwick::FacetKind::fileType;
    });
    // Checked before the iterator is used, as it is dereferenced on the next line. The expected
    // count is 4 because all the photos are JPEG files and so fall under one file type.
    ASSERT_NE(fileTypes, rows.end());
    EXPECT_EQ(fileTypes->count, 4);
    // Keep the position, not the iterator: activating a row changes the panel's state, and the
    // rows are read again through panel.rows() afterwards.
    const int index = int(fileTypes - rows.begin());
    panel.activate(index, false);
    EXPECT_EQ(session().displayList().filters().facetFilter.size(), 1u);
    EXPECT_TRUE(panel.rows()[std::size_t(index)].selected);
    panel.activate(index, false); // the only chosen value: deselected
    EXPECT_TRUE(session().displayList().filters().facetFilter.empty());
    // File types take no dropped items; their menu has no removal.
    EXPECT_FALSE(panel.acceptsDrop(index, nullptr));
    std::unique_ptr<QMenu> menu(panel.makeContextMenu(index));
    EXPECT_EQ(menu->findChild<QAction*>(QStringLiteral("removeTerm")), nullptr);
}

// --- The albums pane ---

TEST_F(SidebarFrame, TheSplitterHeightIsRememberedLimitedAndShared)
{
    PaneSplitter* splitter = sidebar().splitter();
    ASSERT_TRUE(splitter->isVisible());
    EXPECT_EQ(sidebar().shownAlbumsHeight(), 220);
    // Simulates a drag from a point 4 pixels down in the splitter. The move event is built by hand
    // so that it reports the left button as held, with no button of its own, as Qt does for moves.
    // The pane lies below the splitter, so a negative dy makes it taller.
    auto drag = [&](int dy) {
        QTest::mousePress(splitter, Qt::LeftButton, {}, QPoint(20, 4));
        QMouseEvent move(QEvent::MouseMove, QPointF(20, 4 + dy), splitter->mapToGlobal(QPointF(20, 4 + dy)),
            Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(splitter, &move);
        QTest::mouseRelease(splitter, Qt::LeftButton, {}, QPoint(20, 4 + dy));
    };
    // Moving up by 50 adds 50 to the starting height: 220 + 50 = 270. The preference and the shown
    // height have to agree.
    drag(-50);
    EXPECT_DOUBLE_EQ(w().preferences().value(QStringLiteral("albumsPaneHeight")).toDouble(), 270);
    EXPECT_EQ(sidebar().shownAlbumsHeight(), 270);
    // Unlimited, this would give 270 - 400 = -130, so the lower limit takes over.
    drag(400); // never below 88
    EXPECT_DOUBLE_EQ(w().preferences().value(QStringLiteral("albumsPaneHeight")).toDouble(), 88);
    // Starting from 88 the drag asks for 5088, and the upper limit applies. It is worked out from
    // the sidebar's present height, so the expected value is too.
    drag(-5000); // never taller than the sidebar leaves (160 points in Info)
    EXPECT_DOUBLE_EQ(
        w().preferences().value(QStringLiteral("albumsPaneHeight")).toDouble(), sidebar().height() - 160.0);

    // Another window (File ▸ New Catalogue) shows the same height; collapsing collapses both.
    w().press(QKeySequence(QStringLiteral("Ctrl+N")));
    // A QPointer, because the window may be deleted once it is closed and the last wait of the
    // test still looks at it.
    QPointer<CatalogueWindow> other;
    ASSERT_TRUE(w().waitFor([&] {
        // The new window is found as a top-level catalogue window other than the driver's. The
        // search is repeated until that window exists and is exposed, since heights read before it
        // is laid out would mean nothing.
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* window = qobject_cast<CatalogueWindow*>(top); window && window != &w().window())
                other = window;
        }
        return other && QTest::qWaitForWindowExposed(other.data());
    }));
    EXPECT_EQ(other->sidebar()->shownAlbumsHeight(), sidebar().shownAlbumsHeight());
    sidebar().albumsSection()->collapseButton()->click();
    EXPECT_TRUE(w().preferences().value(QStringLiteral("albumsPaneCollapsed")).toBool());
    // 32 is what remains of a collapsed pane, its header. The preference is shared, so the second
    // window collapses although the click was in the first.
    EXPECT_EQ(other->sidebar()->shownAlbumsHeight(), 32);
    // A collapsed pane has no outline at all. The fixture's outline() and model() dereference this
    // pointer, so they must not be called until the pane is expanded again.
    EXPECT_EQ(other->sidebar()->albumsSection()->outline(), nullptr);
    EXPECT_FALSE(sidebar().splitter()->isVisible());
    // A click on the header's text expands again, at the remembered height.
    QTest::mouseClick(sidebar().albumsSection()->findChild<QWidget*>(QStringLiteral("albumsHeader")), Qt::LeftButton,
        {}, QPoint(10, 10));
    EXPECT_FALSE(w().preferences().value(QStringLiteral("albumsPaneCollapsed")).toBool());
    EXPECT_NE(sidebar().albumsSection()->outline(), nullptr);
    EXPECT_EQ(other->sidebar()->shownAlbumsHeight(), sidebar().shownAlbumsHeight());
    // Close the extra window here: SetUp removes albums and folders, not windows, and the later
    // tests need the driver's window to be the active one.
    other->close();
    EXPECT_TRUE(w().waitFor([&] { return !other || !other->isVisible(); }));
}

TEST_F(SidebarFrame, TheLibraryRowShowsTheLibraryAndIsHighlightedOnlyThen)
{
    QWidget* library = sidebar().albumsSection()->libraryRow();
    // The highlight is read from the dynamic property the row carries, not from its pixels.
    EXPECT_TRUE(library->property("selected").toBool());
    ASSERT_TRUE(w().clickSidebarRow(QStringLiteral("All Albums")));
    ASSERT_TRUE(session().albumNavigation().showsAllAlbums());
    EXPECT_FALSE(library->property("selected").toBool());
    QTest::mouseClick(library, Qt::LeftButton);
    EXPECT_TRUE(session().albumNavigation().showsLibrary());
    // The test ends with the catalogue locked; SetUp unlocks it for the next one.
    w().press(QKeySequence(QStringLiteral("Ctrl+Shift+L")));
    ASSERT_TRUE(session().isLocked());
    EXPECT_FALSE(sidebar().albumsSection()->addMenuButton()->isEnabled());
}

// The Library row and the outline's rows stand in one column: same edges, so their highlights
// and counts line up.
TEST_F(SidebarFrame, TheOutlinesRowsLineUpWithTheLibraryRow)
{
    createAlbum(QStringLiteral("Summer"));
    QWidget* library = sidebar().albumsSection()->libraryRow();
    const QRect libraryRect(library->mapTo(&sidebar(), QPoint(0, 0)), library->size());
    // The row's highlight spans the viewport's width, the branch area included.
    QRect rowRect = outline().visualRect(model().index(0, 0));
    ASSERT_TRUE(rowRect.isValid());
    // visualRect() starts after the branch area, so the left edge is pulled out to 0 first. The
    // next line then maps the corner to the sidebar and moves the rectangle there without changing
    // its width, which puts both rectangles in the same coordinates. In the other order the mapped
    // corner would still contain the indentation.
    rowRect.setLeft(0);
    rowRect.moveTopLeft(outline().viewport()->mapTo(&sidebar(), rowRect.topLeft()));
    EXPECT_EQ(rowRect.left(), libraryRect.left());
    EXPECT_EQ(rowRect.right(), libraryRect.right());
}

// The height of what is drawn in the right-hand part of a row (its count), against the row's own
// background there.
int countInkHeight(const QImage& row, int countWidth)
{
    // The sample is taken near the right edge in the second pixel line, where the count is not
    // expected to draw. Ink at that point would be taken for the background and spoil the
    // measurement.
    const QColor background = row.pixelColor(row.width() - 2, 1);
    // These starting values make an empty strip come out negative: for a row 24 pixels high the
    // result is -1 - 24 + 1 = -24. The caller can therefore tell a missing count from a small one.
    int top = row.height();
    int bottom = -1;
    for (int y = 0; y < row.height(); ++y) {
        for (int x = row.width() - countWidth; x < row.width(); ++x) {
            const QColor pixel = row.pixelColor(x, y);
            const int distance = std::abs(pixel.red() - background.red()) + std::abs(pixel.green() - background.green())
                + std::abs(pixel.blue() - background.blue());
            // The three channel differences are added up, so faint edge pixels of the smoothed
            // digits drop out. A pixel 32 away in each channel sums to 96 and is ignored; 33 in
            // each gives 99 and counts.
            if (distance > 96) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    return bottom - top + 1;
}

// The Library row's count and an album's count are one size: the same number draws as high.
TEST_F(SidebarFrame, TheLibraryCountAndTheAlbumCountsDrawAlike)
{
    const std::int64_t summer = createAlbum(QStringLiteral("Summer"));
    // All four photos go into the album so that its badge shows the same digit as the library's
    // count. Different digits could differ in height even in the same font.
    session().albumMembershipEdits().addItemsToAlbum({ id(0), id(1), id(2), id(3) }, summer);
    ASSERT_TRUE(w().waitFor(
        [&] { return model().data(row(Kind::album, summer), AlbumsOutlineModel::BadgeRole) == QStringLiteral("4"); }));
    QWidget* library = sidebar().albumsSection()->libraryRow();
    const QImage libraryImage = library->grab().toImage();
    const QRect rowRect = outline().visualRect(row(Kind::album, summer));
    ASSERT_TRUE(rowRect.isValid());
    // The row is grabbed from the viewport's left edge to its right edge, since visualRect() alone
    // leaves out the branch area. The strip measured is then the right end of the row, as it is in
    // the Library row's image.
    QRect wholeRow(0, rowRect.top(), outline().viewport()->width(), rowRect.height());
    const QImage albumImage = outline().viewport()->grab(wholeRow).toImage();
    const int libraryHeight = countInkHeight(libraryImage, 30);
    const int albumHeight = countInkHeight(albumImage, 30);
    // Without this check two rows of equal height with no count drawn would give the same negative
    // number and pass the comparison below.
    ASSERT_GT(libraryHeight, 3) << "no count drawn in the Library row";
    EXPECT_EQ(libraryHeight, albumHeight);
}

// --- The outline ---

TEST_F(AlbumOutline, TheOutlineShowsTheTreeWithItsBadgesAndFollowsTheShownAlbum)
{
    const std::int64_t trips = createFolder(QStringLiteral("Trips"));
    const std::int64_t rome = createAlbum(QStringLiteral("Rome"), trips);
    const std::int64_t loose = createAlbum(QStringLiteral("Loose"));
    session().albumMembershipEdits().addItemsToAlbum({ id(0), id(1) }, rome);
    // Rome does not appear in this count because it is a child of Trips, and rowCount() without an
    // argument counts the top level.
    EXPECT_EQ(model().rowCount(), 3); // All Albums, Trips, Loose
    EXPECT_EQ(model().data(model().index(0, 0), AlbumsOutlineModel::BadgeRole), QStringLiteral("2"));
    // A folder counts its albums, not their photos: Trips shows 1 although Rome holds two. An
    // album without members has an empty badge instead of a 0.
    EXPECT_EQ(model().data(row(Kind::folder, trips), AlbumsOutlineModel::BadgeRole), QStringLiteral("1"));
    EXPECT_EQ(model().data(row(Kind::album, rome), AlbumsOutlineModel::BadgeRole), QStringLiteral("2"));
    EXPECT_EQ(model().data(row(Kind::album, loose), AlbumsOutlineModel::BadgeRole), QString());
    // An empty folder still reports children, so the outline treats it as something that can be
    // opened.
    EXPECT_TRUE(model().hasChildren(row(Kind::folder, createFolder(QStringLiteral("Empty")))));

    // Shown from elsewhere (a tile, Back): the outline follows.
    session().albumNavigation().selectAlbum(rome);
    EXPECT_EQ(outline().selectionModel()->selectedIndexes(), QModelIndexList { row(Kind::album, rome) });
    // Collapsing the folder hides the shown album's row: nothing is selected.
    outline().collapse(row(Kind::folder, trips));
    // Collapsing in the view has to be written back to the tree, where the state is kept.
    EXPECT_TRUE(tree().folder(trips)->collapsed);
    EXPECT_TRUE(outline().selectionModel()->selectedIndexes().isEmpty());
    ASSERT_TRUE(w().clickSidebarRow(QStringLiteral("Loose")));
    EXPECT_EQ(session().albumNavigation().activeAlbumID(), loose);
    ASSERT_TRUE(w().clickSidebarRow(QStringLiteral("All Albums")));
    EXPECT_TRUE(session().albumNavigation().showsAllAlbums());
    EXPECT_EQ(w().window().mainPane()->currentPane(), w().window().mainPane()->tiles());
}

TEST_F(AlbumOutline, ARenameElsewhereRefreshesTheRowWithoutAReset)
{
    const std::int64_t trips = createFolder(QStringLiteral("Trips"));
    createAlbum(QStringLiteral("Rome"), trips);
    const std::int64_t loose = createAlbum(QStringLiteral("Loose"));
    outline().setCurrentIndex(row(Kind::album, loose));
    // The spy is attached after the tree has been built, so only the rename can be counted. A
    // model reset would make the view drop its current index and its expanded rows, which is what
    // the last two checks look for.
    QSignalSpy resets(&model(), &QAbstractItemModel::modelReset);
    tree().setAlbumName(loose, QStringLiteral("Renamed"));
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(model().data(row(Kind::album, loose)).toString(), QStringLiteral("Renamed"));
    EXPECT_TRUE(outline().isExpanded(row(Kind::folder, trips)));
    EXPECT_EQ(outline().currentIndex(), row(Kind::album, loose));
}

// Members and ratings that change an album's count change its badge without rebuilding the outline,
// and a change of the tree after one still shows.
TEST_F(AlbumOutline, CountChangesUpdateTheBadgesInPlace)
{
    const std::int64_t trips = createFolder(QStringLiteral("Trips"));
    const std::int64_t rome = createAlbum(QStringLiteral("Rome"), trips);
    // A smart album for ratings of 4 and above. Nothing is added to it by hand; its badge changes
    // as photos are rated.
    const std::int64_t starred = createSmartAlbum(QStringLiteral("Starred"),
        Branwick::QueryRule(QUuid::createUuid(), Branwick::QueryField::Case::rating,
            Branwick::QueryOperator::greaterOrEqual, Branwick::QueryValue::number(4)));
    session().albumMembershipEdits().addItemsToAlbum({ id(0), id(1), id(2) }, rome);
    const auto badge = [&](std::int64_t album) {
        return model().data(row(Kind::album, album), AlbumsOutlineModel::BadgeRole).toString();
    };
    ASSERT_TRUE(w().waitFor([&] { return badge(rome) == QStringLiteral("3"); }));
    // Attached once the badge shows 3, so updates still pending from building the tree are not
    // counted as resets.
    QSignalSpy resets(&model(), &QAbstractItemModel::modelReset);

    session().albumMembershipEdits().removeItemsFromAlbum(ItemIDSet { id(0) }, rome);
    EXPECT_TRUE(w().waitFor([&] { return badge(rome) == QStringLiteral("2"); })) << badge(rome).toStdString();
    // Two photos at 5 meet the rule and the badge becomes 2; taking the rating from id(1) below
    // leaves id(3) alone and the badge becomes 1.
    session().labelEdits().setRating(5, ItemIDSet { id(1), id(3) });
    EXPECT_TRUE(w().waitFor([&] { return badge(starred) == QStringLiteral("2"); })) << badge(starred).toStdString();
    session().labelEdits().setRating(0, ItemIDSet { id(1) });
    EXPECT_TRUE(w().waitFor([&] { return badge(starred) == QStringLiteral("1"); })) << badge(starred).toStdString();
    EXPECT_EQ(resets.count(), 0);
    EXPECT_TRUE(outline().isExpanded(row(Kind::folder, trips)));

    // An album created after updates made in place must still add a row, so the outline may not
    // take the new tree for one it has already shown.
    const int rows = model().rowCount();
    createAlbum(QStringLiteral("Later"));
    EXPECT_EQ(model().rowCount(), rows + 1);
    // Ratings belong to the photos, which the whole suite shares. The rating of id(1) was cleared
    // above, and this clears the other one.
    session().labelEdits().setRating(0, ItemIDSet { id(3) });
}

TEST_F(AlbumOutline, ASecondClickOnTheSelectedNameRenamesInPlace)
{
    const std::int64_t id = createAlbum(QStringLiteral("Rome"));
    const QModelIndex index = row(Kind::album, id);
    // The point is worked out once and used for both clicks, so the second lands on exactly the
    // same name. It also gives the height of the row for the click near the badge further down.
    const QPoint onName = outline().nameRect(index).center();
    QTest::mouseClick(outline().viewport(), Qt::LeftButton, {}, onName);
    EXPECT_EQ(session().albumNavigation().activeAlbumID(), id);
    EXPECT_FALSE(outline().isRenaming()); // the first click only selects
    QTest::mouseClick(outline().viewport(), Qt::LeftButton, {}, onName);
    ASSERT_TRUE(outline().isRenaming());
    auto* field = outline().viewport()->findChild<QLineEdit*>();
    ASSERT_NE(field, nullptr);
    // The spaces around the name are expected to be trimmed: the album ends up as Roma, without
    // them.
    field->setText(QStringLiteral("  Roma  "));
    QTest::keyClick(field, Qt::Key_Return);
    // The field commits once the key has been handled.
    EXPECT_TRUE(w().waitFor([&] { return !outline().isRenaming(); }));
    EXPECT_EQ(tree().album(id)->name, QStringLiteral("Roma"));

    // Return starts an edit; Escape leaves the name as it was.
    QTest::keyClick(&outline(), Qt::Key_Return);
    ASSERT_TRUE(outline().isRenaming());
    // Fetched again because the field of the first edit has ended with it, and the old pointer
    // must not be used.
    field = outline().viewport()->findChild<QLineEdit*>();
    field->setText(QStringLiteral("Lost"));
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_TRUE(w().waitFor([&] { return !outline().isRenaming(); }));
    EXPECT_EQ(tree().album(id)->name, QStringLiteral("Roma"));
    // While a rename is open the model holds back its updates. A hold left behind after the edit
    // would keep later changes of the tree from showing.
    EXPECT_FALSE(model().isHeld());

    // A click on the badge side of a short name does not rename; a locked catalogue never does.
    QTest::mouseClick(outline().viewport(), Qt::LeftButton, {}, QPoint(outline().viewport()->width() - 10, onName.y()));
    EXPECT_FALSE(outline().isRenaming());
    w().press(QKeySequence(QStringLiteral("Ctrl+Shift+L")));
    ASSERT_TRUE(session().isLocked());
    EXPECT_FALSE(outline().beginRename(OutlineItem { Kind::album, id }));
}

// The tree and the model part ways during a rename: createAlbum() returns as soon as the tree has
// Paris, while the model still has no row for it and has not been reset. Escape closes the field,
// the hold ends and the row appears, after a wait because the field does not close within the key
// event.
TEST_F(AlbumOutline, UpdatesDuringARenameWaitForItsEnd)
{
    const std::int64_t id = createAlbum(QStringLiteral("Rome"));
    ASSERT_TRUE(outline().beginRename(OutlineItem { Kind::album, id }));
    QSignalSpy resets(&model(), &QAbstractItemModel::modelReset);
    const std::int64_t other = createAlbum(QStringLiteral("Paris"));
    EXPECT_EQ(resets.count(), 0);
    EXPECT_FALSE(row(Kind::album, other).isValid());
    auto* field = outline().viewport()->findChild<QLineEdit*>();
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_TRUE(w().waitFor([&] { return row(Kind::album, other).isValid(); }));
}

// One kind of album and the menu it should get. The titles are in menu order with "-" for a
// divider, and the name appears in the failure message.
struct MenuCase {
    const char* name;
    bool smart;
    // This and the next flag both create one folder, F. With inFolder the album is made inside it;
    // with otherFolder alone it stays at the top level and F is merely a place to move it to.
    // Neither affects where a smart album goes, as that helper takes no parent.
    bool inFolder;
    bool otherFolder;
    QStringList titles;
};

// Combines the window fixture with the case, so SetUp clears the tree before every case and a
// folder left by one does not add entries to the next one's menu.
class OutlineMenu : public SidebarTest, public testing::WithParamInterface<MenuCase> { };

TEST_P(OutlineMenu, OffersWhatTheRowAllows)
{
    FolderID parent;
    if (GetParam().inFolder || GetParam().otherFolder)
        parent = createFolder(QStringLiteral("F"));
    const std::int64_t id = GetParam().smart
        ? createSmartAlbum(QStringLiteral("S"))
        : createAlbum(QStringLiteral("A"), GetParam().inFolder ? parent : std::nullopt);
    std::unique_ptr<QMenu> menu(outline().makeContextMenu(OutlineItem { Kind::album, id }));
    QStringList titles;
    for (QAction* action : menu->actions())
        titles.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(titles, GetParam().titles) << GetParam().name;
}

// The folder entries depend on there being a folder: with none, both they and their divider are
// missing. An album inside F gets Remove from Folder as well. The tests are named by index because
// the case names contain spaces, which GoogleTest does not allow in a test name.
INSTANTIATE_TEST_SUITE_P(Cases, OutlineMenu,
    testing::Values(MenuCase { "no folders", false, false, false,
                        { QStringLiteral("Rename\u2026"), QStringLiteral("-"), QStringLiteral("Delete Album\u2026") } },
        MenuCase { "a smart album", true, false, false,
            { QStringLiteral("Rename\u2026"), QStringLiteral("Edit Query\u2026"), QStringLiteral("-"),
                QStringLiteral("Delete Album\u2026") } },
        MenuCase { "a folder to go to", false, false, true,
            { QStringLiteral("Rename\u2026"), QStringLiteral("-"), QStringLiteral("Move to Folder"),
                QStringLiteral("-"), QStringLiteral("Delete Album\u2026") } },
        MenuCase { "inside a folder", false, true, false,
            { QStringLiteral("Rename\u2026"), QStringLiteral("-"), QStringLiteral("Move to Folder"),
                QStringLiteral("Remove from Folder"), QStringLiteral("-"), QStringLiteral("Delete Album\u2026") } }),
    [](const auto& info) { return std::to_string(info.index); });

TEST_F(AlbumOutline, FolderMenusNestDestinationsAndDisableEverythingWhileLocked)
{
    const std::int64_t a = createFolder(QStringLiteral("A"));
    const std::int64_t a1 = createFolder(QStringLiteral("A1"), a);
    const std::int64_t b = createFolder(QStringLiteral("B"));
    const std::int64_t album = createAlbum(QStringLiteral("In A1"), a1);
    std::unique_ptr<QMenu> menu(outline().makeContextMenu(OutlineItem { Kind::album, album }));
    // The move entry is an action that carries a submenu; the destinations are the actions of that
    // submenu.
    QMenu* destinations = menu->findChild<QAction*>(QStringLiteral("moveToFolder"))->menu();
    ASSERT_NE(destinations, nullptr);
    // A has a subfolder, so it is a submenu itself and cannot be chosen directly. Its first entry,
    // A in quotation marks, stands for moving into A; after a divider come the folders inside it.
    QMenu* inA = destinations->actions()[0]->menu();
    ASSERT_NE(inA, nullptr);
    EXPECT_EQ(inA->actions()[0]->text(), QStringLiteral("\u201CA\u201D"));
    EXPECT_TRUE(inA->actions()[0]->isEnabled());
    EXPECT_TRUE(inA->actions()[1]->isSeparator());
    EXPECT_FALSE(inA->actions()[2]->isEnabled()); // A1, where the album is
    inA->actions()[0]->trigger();
    EXPECT_EQ(tree().album(album)->folderID, a);

    std::unique_ptr<QMenu> folderMenu(outline().makeContextMenu(OutlineItem { Kind::folder, b }));
    EXPECT_EQ(folderMenu->actions().front()->text(), QStringLiteral("Rename\u2026"));
    w().press(QKeySequence(QStringLiteral("Ctrl+Shift+L")));
    ASSERT_TRUE(session().isLocked());
    // Locking dims the commands and does not remove them, so the check goes through the whole
    // menu. Dividers are left out, as their enabled state says nothing.
    std::unique_ptr<QMenu> locked(outline().makeContextMenu(OutlineItem { Kind::folder, a1 }));
    for (QAction* action : locked->actions())
        EXPECT_FALSE(!action->isSeparator() && action->isEnabled()) << action->text().toStdString();
    // All Albums gets an empty menu and not a null pointer, so a caller has to check for emptiness
    // before showing it.
    std::unique_ptr<QMenu> none(outline().makeContextMenu(OutlineItem { Kind::allAlbums, 0 }));
    EXPECT_TRUE(none->isEmpty());
}

// --- Drag and drop on the outline ---

TEST_F(AlbumOutline, RowsDragWithTheirIdentityAndOnlyThisWindowReadsThem)
{
    const std::int64_t id = createAlbum(QStringLiteral("A"));
    std::unique_ptr<QMimeData> data(rowDrag(Kind::album, id));
    ASSERT_NE(data, nullptr);
    // The text is the kind, the id and the window's identity, joined by colons, with the identity
    // in upper case and without braces. For an id of 7 it reads album:7: followed by the identity.
    EXPECT_EQ(QString::fromUtf8(data->data(QString::fromLatin1(PasteboardType::sidebarEntry))),
        QStringLiteral("album:%1:%2")
            .arg(id)
            .arg(session().dragSourceIdentity().toString(QUuid::WithoutBraces).toUpper()));
    EXPECT_EQ(model().classify(data.get()), AlbumsOutlineModel::DropKind::sidebarRow);
    // The same entry in the same format, with another identity. It is classified as nothing the
    // outline takes, because the id alone could belong to a different catalogue.
    QMimeData foreign;
    foreign.setData(QString::fromLatin1(PasteboardType::sidebarEntry),
        AlbumsOutlineModel::sidebarEntryText(SidebarEntryID::album(id), QUuid::createUuid()).toUtf8());
    EXPECT_EQ(model().classify(&foreign), AlbumsOutlineModel::DropKind::none);
    EXPECT_EQ(model().mimeData({ model().index(0, 0) }), nullptr); // All Albums
    w().press(QKeySequence(QStringLiteral("Ctrl+Shift+L")));
    ASSERT_TRUE(session().isLocked());
    EXPECT_EQ(model().mimeData({ row(Kind::album, id) }), nullptr);
}

TEST_F(AlbumOutline, RowDropsReorderNestAndRefuseWhatTheSessionRefuses)
{
    const std::int64_t f = createFolder(QStringLiteral("F"));
    const std::int64_t inF = createAlbum(QStringLiteral("In F"), f);
    const std::int64_t a = createAlbum(QStringLiteral("A"));
    const std::int64_t b = createAlbum(QStringLiteral("B"));
    // Top level: F, A, B (rows 1…3 under All Albums).
    std::unique_ptr<QMimeData> dragB(rowDrag(Kind::album, b));
    // Just below All Albums: first at the top level.
    EXPECT_EQ(model().validateDrop(dragB.get(), {}, 1), Qt::MoveAction);
    // Dropped at 0, B ends up first at the top level, ahead of F and A. The pinned All Albums row
    // is not part of the tree's order.
    EXPECT_TRUE(model().acceptDrop(dragB.get(), {}, 0));
    EXPECT_EQ(tree().topLevelOrder().front(), SidebarEntryID::album(b));
    // Onto a folder: appended there; onto an album: refused.
    std::unique_ptr<QMimeData> dragA(rowDrag(Kind::album, a));
    // A row of -1 means on the parent itself, following Qt's drop convention; 0 and above is a
    // place between its children.
    EXPECT_EQ(model().validateDrop(dragA.get(), row(Kind::album, b), -1), Qt::IgnoreAction);
    EXPECT_TRUE(model().acceptDrop(dragA.get(), row(Kind::folder, f), -1));
    // In F was there already and A is appended, so the order is In F, then A. The drop at 0
    // further down turns it round.
    EXPECT_EQ(tree().childOrder(f), (std::vector { SidebarEntryID::album(inF), SidebarEntryID::album(a) }));
    // Onto its own folder's row again: the session changes nothing, so the drop is not taken.
    dragA.reset(rowDrag(Kind::album, a));
    EXPECT_FALSE(model().acceptDrop(dragA.get(), row(Kind::folder, f), -1));
    // Between its folder's children: a reorder.
    EXPECT_TRUE(model().acceptDrop(dragA.get(), row(Kind::folder, f), 0));
    EXPECT_EQ(tree().childOrder(f).front(), SidebarEntryID::album(a));
    // A folder never into itself.
    std::unique_ptr<QMimeData> dragF(rowDrag(Kind::folder, f));
    // The refusal is checked twice, in the validation that runs while dragging and in the drop, so
    // acceptDrop() does not lean on validateDrop() having been called.
    EXPECT_EQ(model().validateDrop(dragF.get(), row(Kind::folder, f), -1), Qt::IgnoreAction);
    EXPECT_FALSE(model().acceptDrop(dragF.get(), row(Kind::folder, f), -1));
}

TEST_F(AlbumOutline, ItemsAndTilesDropOnlyWhereTheyBelong)
{
    const std::int64_t manual = createAlbum(QStringLiteral("A"));
    const std::int64_t smart = createSmartAlbum(QStringLiteral("S"));
    const std::int64_t folder = createFolder(QStringLiteral("F"));
    // The window's own drag of two items.
    const QList<QUrl> urls = session().dragOut().dragOutURLs({ id(0), id(1) }, 0);
    ASSERT_EQ(urls.size(), 2);
    std::unique_ptr<QMimeData> items(session().dragOut().makeMimeData(urls));
    EXPECT_EQ(model().classify(items.get()), AlbumsOutlineModel::DropKind::ownItems);
    // Photos can go onto a manual album and nowhere else here: a smart album's contents follow
    // from its rule, a folder holds no photos, and a place inside an album, row 0, is not the
    // album itself.
    EXPECT_EQ(model().validateDrop(items.get(), row(Kind::album, smart), -1), Qt::IgnoreAction);
    EXPECT_EQ(model().validateDrop(items.get(), row(Kind::folder, folder), -1), Qt::IgnoreAction);
    EXPECT_EQ(model().validateDrop(items.get(), row(Kind::album, manual), 0), Qt::IgnoreAction);
    EXPECT_FALSE(model().acceptDrop(items.get(), row(Kind::album, smart), -1));
    EXPECT_TRUE(model().acceptDrop(items.get(), row(Kind::album, manual), -1));
    EXPECT_EQ(tree().albumMembership().at(manual), (AlbumMembers { id(0), id(1) }));

    // Album tiles of this window move into a folder; another window's move nothing.
    QMimeData tiles;
    tiles.setData(QString::fromLatin1(PasteboardType::albumIDs),
        AlbumIDsTransfer { { manual }, session().dragSourceIdentity() }.toJSON());
    QMimeData foreignTiles;
    foreignTiles.setData(
        QString::fromLatin1(PasteboardType::albumIDs), AlbumIDsTransfer { { manual }, QUuid::createUuid() }.toJSON());
    // Tiles carry albums, so an album row is no target for them, whereas a folder is.
    EXPECT_EQ(model().validateDrop(&tiles, row(Kind::album, smart), -1), Qt::IgnoreAction);
    // The foreign drop is tried while the album is still at the top level. After the valid move
    // below, a refusal could simply mean that there was nothing left to change.
    EXPECT_FALSE(model().acceptDrop(&foreignTiles, row(Kind::folder, folder), -1));
    EXPECT_TRUE(model().acceptDrop(&tiles, row(Kind::folder, folder), -1));
    EXPECT_EQ(tree().album(manual)->folderID, folder);

    w().press(QKeySequence(QStringLiteral("Ctrl+Shift+L")));
    ASSERT_TRUE(session().isLocked());
    EXPECT_EQ(model().validateDrop(&tiles, row(Kind::folder, folder), -1), Qt::IgnoreAction);
}

// --- Item menus and tiles ---

TEST_F(AlbumOutline, ItemMenusOfferTheAlbumsAndTheShownAlbumsCommands)
{
    // The name has straight quotation marks of its own, which must come through unchanged inside
    // the curly ones that the menu text adds.
    const std::int64_t album = createAlbum(QStringLiteral("Say \"cheese\""));
    QMenu menu;
    auto two = std::make_shared<const ItemSelection>(session().sharedLibrary(), ItemIDSet { id(0), id(1) });
    addAlbumMembershipItems(menu, session(), two);
    QMenu* add = menu.findChild<QAction*>(QStringLiteral("addToAlbum"))->menu();
    ASSERT_EQ(add->actions().size(), 1);
    EXPECT_EQ(add->actions()[0]->text(), QStringLiteral("Say \"cheese\""));
    add->actions()[0]->trigger();
    EXPECT_EQ(tree().albumMembership().at(album).size(), 2u);
    EXPECT_EQ(menu.findChild<QAction*>(QStringLiteral("removeFromAlbum")), nullptr); // the library is shown

    session().albumNavigation().selectAlbum(album);
    QMenu shown;
    // A single photo this time, since the cover command is tried on it. The menu is built anew
    // because its entries depend on the view and selection at the time of the call.
    auto one = std::make_shared<const ItemSelection>(session().sharedLibrary(), ItemIDSet { id(1) });
    addAlbumMembershipItems(shown, session(), one);
    QAction* remove = shown.findChild<QAction*>(QStringLiteral("removeFromAlbum"));
    ASSERT_NE(remove, nullptr);
    EXPECT_EQ(remove->text(), QStringLiteral("Remove from \u201CSay \"cheese\"\u201D"));
    QAction* cover = shown.findChild<QAction*>(QStringLiteral("setAlbumCover"));
    EXPECT_TRUE(cover->isEnabled());
    // No cover has been chosen yet, so there is none to clear and the entry is left out.
    EXPECT_EQ(shown.findChild<QAction*>(QStringLiteral("clearAlbumCover")), nullptr);
    cover->trigger();
    EXPECT_EQ(tree().album(album)->coverItemID, id(1));
    remove->trigger();
    // The photo removed is the one selected, id(1); id(0), added with it earlier, stays.
    EXPECT_EQ(tree().albumMembership().at(album), AlbumMembers { id(0) });
}

TEST_F(AlbumOutline, TheTileGridShowsALevelAndSelectsAndOpensTiles)
{
    const std::int64_t folder = createFolder(QStringLiteral("Trips"));
    const std::int64_t inside = createAlbum(QStringLiteral("Rome"), folder);
    const std::int64_t top = createAlbum(QStringLiteral("Top"));
    session().albumNavigation().showAllAlbums();
    AlbumTilesView* tiles = w().window().mainPane()->tiles();
    ASSERT_EQ(w().window().mainPane()->currentPane(), static_cast<QWidget*>(tiles));
    EXPECT_EQ(tiles->title(), QStringLiteral("All Albums"));
    // Rome is missing because the grid shows one level at a time. The positions in this list are
    // the ones tileRect() takes, so tile 1 is the album Top.
    ASSERT_EQ(tiles->entries(), (std::vector { SidebarEntryID::folder(folder), SidebarEntryID::album(top) }));
    QTest::mouseClick(tiles->viewport(), Qt::LeftButton, {}, tiles->tileRect(1).center());
    EXPECT_EQ(session().albumNavigation().tileSelection(), TileSelection { SidebarEntryID::album(top) });
    EXPECT_EQ(session().albumNavigation().commandAlbum()->id, top);
    // A click on empty space clears the selection.
    QTest::mouseClick(tiles->viewport(), Qt::LeftButton, {}, QPoint(5, tiles->viewport()->height() - 5));
    EXPECT_TRUE(session().albumNavigation().tileSelection().empty());
    // The dragged album drops into the folder tile.
    std::unique_ptr<QMimeData> data(tiles->makeDragData(top));
    EXPECT_TRUE(tiles->dropOnFolder(folder, data.get()));
    EXPECT_EQ(tree().album(top)->folderID, folder);
    // With Top moved into the folder, Trips is the only tile left at this level, at position 0.
    QTest::mouseDClick(tiles->viewport(), Qt::LeftButton, {}, tiles->tileRect(0).center());
    EXPECT_EQ(session().albumNavigation().activeFolderID(), folder);
    EXPECT_EQ(tiles->title(), QStringLiteral("Trips"));
    // Rome was in the folder first and Top was appended after it, so Rome leads the list.
    EXPECT_EQ(tiles->entries().front(), SidebarEntryID::album(inside));
}

// Back follows the hierarchy, not the views visited: the album was opened from the library, yet
// Back leads to its folder, then to All Albums. The tooltip names the next stop, and the button is
// hidden in the two views that have no parent.
TEST_F(AlbumOutline, BackLeadsFromAnAlbumToItsFolderAndThenToAllAlbums)
{
    const std::int64_t folder = createFolder(QStringLiteral("Trips"));
    const std::int64_t album = createAlbum(QStringLiteral("Rome"), folder);
    QAction* back = w().window().toolbar()->action(QStringLiteral("backToParent"));
    ASSERT_NE(back, nullptr);
    EXPECT_FALSE(back->isVisible()); // the library
    ASSERT_TRUE(w().clickSidebarRow(QStringLiteral("Rome")));
    ASSERT_EQ(session().albumNavigation().activeAlbumID(), album);
    ASSERT_TRUE(back->isVisible());
    EXPECT_EQ(back->toolTip(), QStringLiteral("Return to Trips"));
    ASSERT_TRUE(w().clickToolbar(QStringLiteral("\u2039 Back")));
    EXPECT_EQ(session().albumNavigation().activeFolderID(), folder);
    EXPECT_EQ(back->toolTip(), QStringLiteral("Return to All Albums"));
    ASSERT_TRUE(w().clickToolbar(QStringLiteral("\u2039 Back")));
    EXPECT_TRUE(session().albumNavigation().showsAllAlbums());
    EXPECT_FALSE(back->isVisible());
    EXPECT_EQ(w().window().subtitle(), QStringLiteral("All Albums"));
}

namespace {

// The visible entries of a menu filled as it opens: titles, "-" for a divider, "(off)" when dimmed.
QStringList entriesOf(QMenu* menu)
{
    // Emitting the signal by hand makes the menu fill itself without being opened, which would
    // need a popup on the screen.
    Q_EMIT menu->aboutToShow();
    QStringList lines;
    for (QAction* action : menu->actions()) {
        // Hidden actions stay in the menu's list, so they have to be skipped to get what a user
        // would see.
        if (!action->isVisible())
            continue;
        QString line = action->isSeparator() ? QStringLiteral("-") : action->text();
        if (!action->isEnabled())
            line += QStringLiteral(" (off)");
        lines << line;
        // A submenu's lines follow their parent, each with the parent's line and a slash put in
        // front at the start-of-text match. A submenu A holding A1, dimmed, gives "A" and then
        // "A/A1 (off)". Deeper levels gain one prefix for each step of the recursion.
        if (QMenu* sub = action->menu())
            lines << entriesOf(sub).replaceInStrings(QRegularExpression(QStringLiteral("^")), line + QLatin1Char('/'));
    }
    return lines;
}

} // namespace

TEST_F(AlbumOutline, TheAlbumMenuActsOnTheShownAlbumOrTheOneSelectedTile)
{
    using C = MenuCommand;
    AppCommands& commands = *w().window().commands();
    const auto item = [&](C command) { return commands.action(command); };
    const std::int64_t a = createFolder(QStringLiteral("A"));
    const std::int64_t a1 = createFolder(QStringLiteral("A1"), a);
    createFolder(QStringLiteral("B"));
    const std::int64_t rome = createAlbum(QStringLiteral("Rome"), a1);
    const std::int64_t smart = createSmartAlbum(QStringLiteral("Smart"));
    ASSERT_TRUE(w().clickCell(0));
    ASSERT_TRUE(w().clickCell(1, Qt::ControlModifier));
    ASSERT_EQ(w().selectedNames().size(), 2);

    // The library: only adding and creating apply.
    EXPECT_TRUE(item(C::newAlbum)->isEnabled());
    EXPECT_TRUE(item(C::addToAlbum)->isEnabled());
    EXPECT_FALSE(item(C::removeFromAlbum)->isVisible());
    EXPECT_FALSE(item(C::setAlbumCover)->isVisible());
    // These commands need an album to act on, and the library view provides none even with photos
    // selected.
    for (C command : { C::moveToFolder, C::removeFromFolder, C::editQuery })
        EXPECT_FALSE(item(command)->isEnabled()) << menuItemInfo(command).title;
    // The smart album is not offered, as photos cannot be added to it by hand.
    EXPECT_EQ(entriesOf(item(C::addToAlbum)->menu()), QStringList { QStringLiteral("Rome") });
    ASSERT_TRUE(w().trigger({ "Album", "Add to Album", "Rome" }));
    EXPECT_EQ(tree().albumMembership().at(rome).size(), 2u);

    // The album shown, deep in A: its own folder A1 is dimmed, A is not.
    ASSERT_TRUE(w().clickSidebarRow(QStringLiteral("Rome")));
    ASSERT_EQ(session().albumNavigation().activeAlbumID(), rome);
    ASSERT_TRUE(w().clickCell(0));
    ASSERT_EQ(w().selectedNames().size(), 1);
    // Read before the command runs, to compare it with the cover that is stored. The selection has
    // just been asserted to be one photo, so there is a focused item to dereference.
    const ItemID cover = *session().focusedItemID();
    ASSERT_TRUE(item(C::removeFromAlbum)->isVisible());
    EXPECT_EQ(item(C::removeFromAlbum)->text(), QStringLiteral("Remove from \u201CRome\u201D"));
    EXPECT_TRUE(item(C::setAlbumCover)->isEnabled());
    EXPECT_FALSE(item(C::editQuery)->isEnabled()) << "a manual album has no query";
    // A is a submenu since it contains A1, while B has no subfolders and stays a plain entry.
    EXPECT_EQ(
        entriesOf(item(C::moveToFolder)->menu()), (QStringList { "A", "A/\u201CA\u201D", "A/-", "A/A1 (off)", "B" }));
    // The title is taken from the action and not spelled out, as the menu path is matched by text
    // and some of these titles include the album's name.
    ASSERT_TRUE(w().trigger({ "Album", item(C::setAlbumCover)->text() }));
    EXPECT_EQ(tree().album(rome)->coverItemID, cover);
    ASSERT_TRUE(item(C::clearAlbumCover)->isVisible());
    ASSERT_TRUE(w().trigger({ "Album", item(C::clearAlbumCover)->text() }));
    EXPECT_FALSE(tree().album(rome)->coverItemID);
    EXPECT_FALSE(item(C::clearAlbumCover)->isVisible());
    // One of the two photos is selected, so one member remains.
    ASSERT_TRUE(w().trigger({ "Album", item(C::removeFromAlbum)->text() }));
    EXPECT_EQ(tree().albumMembership().at(rome).size(), 1u);
    ASSERT_TRUE(w().trigger({ "Album", item(C::removeFromFolder)->text() }));
    EXPECT_FALSE(tree().album(rome)->folderID);
    EXPECT_EQ(tree().topLevelOrder().back(), SidebarEntryID::album(rome));

    // Tiles: one album tile is the command album; a folder tile with it is not.
    ASSERT_TRUE(w().clickSidebarRow(QStringLiteral("All Albums")));
    AlbumTilesView* tiles = w().window().mainPane()->tiles();
    // Finds the tile's position by its entry at the time of the click, so the calls do not depend
    // on the order of the grid. A failed ASSERT leaves only this lambda and not the test, which is
    // why the selection is checked again after each call.
    const auto clickTile = [&](const SidebarEntryID& entry, Qt::KeyboardModifiers modifiers) {
        const auto& entries = tiles->entries();
        const auto at = std::find(entries.begin(), entries.end(), entry);
        ASSERT_NE(at, entries.end());
        QTest::mouseClick(
            tiles->viewport(), Qt::LeftButton, modifiers, tiles->tileRect(std::size_t(at - entries.begin())).center());
    };
    clickTile(SidebarEntryID::album(smart), {});
    ASSERT_EQ(session().albumNavigation().tileSelection(), TileSelection { SidebarEntryID::album(smart) });
    EXPECT_TRUE(item(C::editQuery)->isEnabled());
    EXPECT_FALSE(item(C::removeFromAlbum)->isVisible());
    // With Ctrl the folder joins the smart album in the selection. Two tiles give no single album
    // to act on, so Edit Query turns off again.
    clickTile(SidebarEntryID::folder(a), Qt::ControlModifier);
    ASSERT_EQ(session().albumNavigation().tileSelection().size(), 2u);
    EXPECT_FALSE(item(C::editQuery)->isEnabled());
    EXPECT_FALSE(item(C::moveToFolder)->isEnabled());

    w().press(QKeySequence(QStringLiteral("Ctrl+Shift+L")));
    ASSERT_TRUE(session().isLocked());
    for (C command : { C::newAlbum, C::newFolder, C::newSmartAlbum, C::addToAlbum })
        EXPECT_FALSE(item(command)->isEnabled()) << menuItemInfo(command).title;
}

TEST_F(AlbumOutline, NewAlbumFromTheMenuAsksForANameAndLandsInTheOpenFolder)
{
    const std::int64_t trips = createFolder(QStringLiteral("Trips"));
    ASSERT_TRUE(w().clickSidebarRow(QStringLiteral("Trips")));
    ASSERT_EQ(session().albumNavigation().activeFolderID(), trips);
    // The answer is queued before the command is triggered, because the command asks for the name
    // while it runs.
    w().asker.names.push_back(QStringLiteral("Venice"));
    ASSERT_TRUE(w().trigger({ "Album", "New Album…" }));
    // SetUp removed all albums, so the first one to appear is the one just created.
    ASSERT_TRUE(w().waitFor([&] { return !tree().albums().empty(); }));
    EXPECT_EQ(tree().albums().back().name, QStringLiteral("Venice"));
    EXPECT_EQ(tree().albums().back().folderID, trips);
}
