/*
 * Drives the information pane, its inspector, its place in the sidebar and the catalogue
 * information window with sessions built on the test delegate's services. A typical test changes
 * the session's focus, selection, tiles or stored rows, calls settle() so the pane catches up, and
 * then reads the pane's state and section rows. Whatever is read or summed in the background
 * arrives later and is waited for with waitUntil(). Because the expected texts hold formatted
 * numbers and sizes, the fixtures fix the default locale and put the system's back afterwards.
 */
#include "MediaFixtures.h"
#include "UiTestSupport.h"

#include "Branwick/MediaFormat.h"
#include "Branwick/SQLiteDatabase.h"
#include "BranwickUI/LocationMapView.h"
#include "BranwickUI/WrappedTextLabel.h"
#include "app/model/CatalogueStore.h"
#include "app/session/AlbumNavigation.h"
#include "app/session/AlbumTree.h"
#include "app/session/BackgroundTask.h"
#include "app/session/ImportJobs.h"
#include "app/session/ItemLibrary.h"
#include "app/ui/AnnotationsSection.h"
#include "app/ui/CatalogueInfoWindow.h"
#include "app/ui/CatalogueSourcesTab.h"
#include "app/ui/EmptyStateView.h"
#include "app/ui/InfoInspector.h"
#include "app/ui/InfoPane.h"
#include "app/ui/InfoSection.h"
#include "app/ui/InfoSidebar.h"
#include "app/ui/ItemInfoView.h"

#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTest>

#include <map>

using namespace Trovella;

namespace {

class InfoPaneTest : public UiTest::DelegateTest {
protected:
    // Expected texts such as "20,009" and "2 KB" depend on the locale, so it is fixed here and not
    // taken from the machine running the tests.
    InfoPaneTest() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    ~InfoPaneTest() override
    {
        // The pane goes before the session it shows, and both go before the locale changes back,
        // so no live pane sees the change.
        pane.reset();
        session.reset();
        QLocale::setDefault(QLocale::system());
    }
    // Fills the catalogue before the pane is made, so the pane meets a session that already has
    // its items. Tests that need another order build the two themselves.
    void makePane(int items)
    {
        session = std::make_unique<CatalogueSession>(delegate->services());
        giveItems(*session, items);
        pane = std::make_unique<InfoPane>(&settings);
        pane->setSession(session.get());
        pane->show();
    }
    // The pane catches up once per turn of the event loop.
    static void settle() { QCoreApplication::processEvents(); }
    // A row is a position in the library's present order, so the ID is looked up anew on each
    // call.
    ItemID idAt(Row row) const { return session->library().ids()[row]; }

    std::unique_ptr<CatalogueSession> session;
    std::unique_ptr<InfoPane> pane;
};

TEST_F(InfoPaneTest, FollowsFocusAndSelection)
{
    makePane(3);
    EXPECT_EQ(pane->state(), InfoPane::State::empty);
    EXPECT_EQ(pane->noteText(), QStringLiteral("No Selection\nSelect an item to see its information."));

    // One selected item without focus is no item to show.
    session->setSelection({ idAt(0) });
    settle();
    EXPECT_EQ(pane->state(), InfoPane::State::empty);

    session->setFocusedItemID(idAt(1));
    settle();
    EXPECT_EQ(pane->state(), InfoPane::State::item);
    ASSERT_TRUE(pane->annotations());
    EXPECT_EQ(pane->annotations()->targets(), ItemIDSet { idAt(1) }) << "the annotations of what is shown";
    ASSERT_TRUE(pane->itemView().item());
    EXPECT_EQ(pane->itemView().item()->id, idAt(1));
    EXPECT_EQ(pane->itemView().sectionTitles().value(0), QStringLiteral("File"));

    // Two selected items win over the focus, which the test has left on the item between them.
    session->setSelection({ idAt(0), idAt(2) });
    settle();
    EXPECT_EQ(pane->state(), InfoPane::State::selection);
    // The test items are 1000 bytes each, so two of them make 2000 bytes, shown as "2 KB" in
    // decimal units.
    const std::vector<InfoRow> expected { { QStringLiteral("Items"), QStringLiteral("2") },
        { QStringLiteral("Total size"), QStringLiteral("2 KB") }, { QStringLiteral("Images"), QStringLiteral("2") } };
    EXPECT_EQ(pane->selectionSection().content().rows, expected);
    // The item view lets go of the catalogue while it shows nothing.
    EXPECT_FALSE(pane->itemView().item());
    EXPECT_EQ(pane->annotations()->targets(), (ItemIDSet { idAt(0), idAt(2) }));

    // There is no settle() after this: the pane has to let go of the session while the session is
    // being destroyed, not on the next turn of the event loop.
    session.reset();
    EXPECT_EQ(pane->state(), InfoPane::State::empty);
}

// A selection past a few ten thousand items is summed on the pool: the figures must be those of
// the last selection, not of one the sums were started for.
TEST_F(InfoPaneTest, LargeSelectionsAreSummedAndOnlyTheLastSumLands)
{
    makePane(20010);
    ItemIDSet all;
    for (ItemID id : session->library().ids())
        all.insert(id);
    // The settle() after each selection makes the pane take up both. Without the first one, the
    // two changes would fall into one turn and no earlier sum would be under way to compete with
    // the last.
    session->setSelection(all);
    settle();
    ItemIDSet fewer = all;
    fewer.erase(fewer.begin());
    session->setSelection(fewer);
    settle();
    // One item fewer gives 20,009 × 1000 = 20,009,000 bytes, shown as "20 MB". The earlier 20,010
    // items round to the same size, so it is the counts that tell the two sums apart.
    const std::vector<InfoRow> expected { { QStringLiteral("Items"), QStringLiteral("20,009") },
        { QStringLiteral("Total size"), QStringLiteral("20 MB") },
        { QStringLiteral("Images"), QStringLiteral("20,009") } };
    ASSERT_TRUE(UiTest::waitUntil([&] { return pane->selectionSection().content().rows == expected; }));
    // An answer for the earlier selection, had it been still on its way, has landed by now.
    Trovella::workPool().waitForDone();
    // A finished worker has only queued its answer for this thread. The event loop must run past
    // that queue before a late answer could show.
    UiTest::waitPastQueuedEvents();
    EXPECT_EQ(pane->selectionSection().content().rows, expected);
    EXPECT_EQ(pane->state(), InfoPane::State::selection);
}

TEST_F(InfoPaneTest, AnEarlierItemsDetailsNeverLandOnTheNextOne)
{
    makePane(2);
    // Only the first item gets metadata. The get() waits until the store has run the update and
    // passes on its exception, and it keeps the locals captured by reference alive for as long as
    // the lambda needs them.
    session->store()
        ->submit([&](CatalogueStore& s) {
            s.database().execute(QStringLiteral("UPDATE items SET metadata = "
                                                "'{\"{TIFF}\":{\"Make\":\"Maker\",\"Model\":\"One\"}}' WHERE id = %1")
                                     .arg(idAt(0)));
        })
        .get();
    session->setFocusedItemID(idAt(0));
    settle();
    // The item itself is shown after one settle(), but its details are read in the background and
    // come later.
    ASSERT_TRUE(UiTest::waitUntil([&] { return pane->itemView().details().has_value(); }));
    EXPECT_TRUE(pane->itemView().sectionTitles().contains(QStringLiteral("Photo")));

    // The first item's read is under way when the focus moves on.
    session->setFocusedItemID(std::nullopt);
    // Showing nothing in between drops the details already held, so focusing the first item again
    // has to start a new read. That read is the one that could come back after the second item is
    // shown.
    settle();
    session->setFocusedItemID(idAt(0));
    settle();
    session->setFocusedItemID(idAt(1));
    settle();
    // The condition never holds, so this simply runs the event loop for 300 ms and gives a late
    // answer time to arrive. The result is ignored on purpose.
    UiTest::waitUntil([] { return false; }, 300);
    ASSERT_TRUE(pane->itemView().item());
    EXPECT_EQ(pane->itemView().item()->id, idAt(1));
    // The second item has no stored metadata, so details or a "Photo" section here could only have
    // come from the first.
    EXPECT_FALSE(pane->itemView().details().has_value());
    EXPECT_FALSE(pane->itemView().sectionTitles().contains(QStringLiteral("Photo")));
}

TEST_F(InfoPaneTest, SteppingFromItemToItemShowsEachItsOwnSections)
{
    makePane(3);
    // Writes an item's metadata straight into the store and waits for it. The JSON is placed
    // inside a quoted SQL literal and a second arg() runs over the result, so it must hold no
    // single quote and no "%1"-like marker.
    const auto setMetadata = [&](Row row, const char* json) {
        session->store()
            ->submit([&](CatalogueStore& s) {
                s.database().execute(QStringLiteral("UPDATE items SET metadata = '%1' WHERE id = %2")
                                         .arg(QString::fromLatin1(json))
                                         .arg(idAt(row)));
            })
            .get();
    };
    setMetadata(0, R"({"{TIFF}":{"Make":"Maker","Model":"One"},"{GPS}":{"Latitude":1,"Longitude":2}})");
    setMetadata(1, R"({"{GPS}":{"Latitude":3,"Longitude":4}})");
    // Finds a section among those the view lists now, or gives null. It is called anew at each
    // step because the list changes with the item.
    const auto section = [&](const QString& title) -> const InfoSection* {
        for (const InfoSection* found : pane->itemView().sections()) {
            if (found->content().title == title)
                return found;
        }
        return nullptr;
    };
    struct Step {
        Row row;
        QStringList titles;
        std::optional<QString> coordinates;
    };
    // The order matters: sections first fall away (three, two, one), then all come back, then
    // nothing is shown, and then a partial set follows. This covers both removing sections and
    // reviving them. The expected coordinates come from the same formatter as the pane's, so the
    // test does not fix their spelling.
    const std::vector<Step> steps {
        { 0, { "File", "Photo", "Location" }, Branwick::MediaFormat::coordinates(1.0, 2.0) },
        { 1, { "File", "Location" }, Branwick::MediaFormat::coordinates(3.0, 4.0) },
        { 2, { "File" }, std::nullopt },
        { 0, { "File", "Photo", "Location" }, Branwick::MediaFormat::coordinates(1.0, 2.0) },
        // After no item at all.
        { noRow, {}, std::nullopt },
        { 1, { "File", "Location" }, Branwick::MediaFormat::coordinates(3.0, 4.0) },
    };
    for (const Step& step : steps) {
        if (step.row == noRow) {
            session->setFocusedItemID(std::nullopt);
            settle();
            // With no item the view must list no sections at all, so looking one up by title gives
            // null.
            ASSERT_TRUE(UiTest::waitUntil([&] { return pane->itemView().sectionTitles().isEmpty(); }));
            EXPECT_EQ(section(QStringLiteral("File")), nullptr);
            continue;
        }
        session->setFocusedItemID(idAt(step.row));
        settle();
        // "File" needs only the item, while "Photo" and "Location" depend on metadata that is read
        // later, so the whole list is waited for. On failure the titles actually shown are
        // printed.
        ASSERT_TRUE(UiTest::waitUntil([&] { return pane->itemView().sectionTitles() == step.titles; }))
            << step.row << ": " << pane->itemView().sectionTitles().join(u',').toStdString();
        const InfoSection* file = section(QStringLiteral("File"));
        ASSERT_TRUE(file);
        // A section kept hidden while no item was shown is shown again with the next one.
        EXPECT_TRUE(UiTest::waitUntil([&] { return file->isVisible(); }));
        // The name row and, below, the coordinates show that the section holds this item's values
        // and not those of the step before under the same title.
        EXPECT_EQ(file->content().rows.front().value, session->library().name(step.row));
        if (step.coordinates) {
            const InfoSection* location = section(QStringLiteral("Location"));
            ASSERT_TRUE(location);
            EXPECT_EQ(location->content().rows.front().value, *step.coordinates);
            ASSERT_TRUE(pane->itemView().locationMap());
            EXPECT_TRUE(UiTest::waitUntil([&] { return pane->itemView().locationMap()->isVisible(); }));
        } else {
            EXPECT_EQ(pane->itemView().locationMap(), nullptr);
        }
        // Counts the map widgets that really exist below the view. The pointer alone could be null
        // while an old map was left behind as a child, or could name one of two.
        EXPECT_EQ(pane->itemView().findChildren<BranwickUI::LocationMapView*>().size(), step.coordinates ? 1 : 0);
    }
}

// "No Selection" fits a short pane whatever was shown before it: a camera photo's details, or a
// selection's sums, leave no scroll range behind.
TEST_F(InfoPaneTest, NoSelectionScrollsNoMatterWhatCameBefore)
{
    const QString media = folder.makeFolder(QStringLiteral("Media"));
    // Real image files are needed here, because the long "Photo" section comes from the camera
    // data that the import reads.
    MediaFixtures::writeCameraPhoto(media + QStringLiteral("/IMG_0001.jpg"), 6000, 4000);
    MediaFixtures::writeCameraPhoto(media + QStringLiteral("/IMG_0002.jpg"), 4000, 6000);
    session = std::make_unique<CatalogueSession>(delegate->services());
    session->importJobs().enqueueImport({ media }, std::nullopt, std::nullopt, std::nullopt, false);
    // The import runs in the background. Both conditions are needed, since the items can be
    // counted before the job has ended.
    ASSERT_TRUE(UiTest::waitUntil([&] { return session->itemCount() == 2 && !session->isImporting(); }));
    pane = std::make_unique<InfoPane>(&settings);
    pane->setSession(session.get());
    // At 130 pixels high, a photo's details cannot fit but the short note can.
    pane->resize(300, 130);
    pane->show();
    const auto scrollRange = [&] { return pane->verticalScrollBar()->maximum(); };
    // The first round goes from the photo straight to no selection, the second passes through a
    // selection of two items on the way.
    for (const bool throughSelection : { false, true }) {
        session->setFocusedItemID(idAt(0));
        settle();
        // A scroll range must exist first, or its absence at the end would prove nothing.
        ASSERT_TRUE(UiTest::waitUntil([&] {
            return pane->itemView().sectionTitles().contains(QStringLiteral("Photo")) && scrollRange() > 0;
        })) << "the photo's details overflow the short pane";
        if (throughSelection) {
            session->setSelection({ idAt(0), idAt(1) });
            settle();
            ASSERT_TRUE(UiTest::waitUntil([&] { return pane->state() == InfoPane::State::selection; }));
        }
        // Selection and focus are both cleared before the one settle(), so the pane goes directly
        // to its empty state without showing a step in between.
        session->setSelection({});
        session->setFocusedItemID(std::nullopt);
        settle();
        ASSERT_EQ(pane->state(), InfoPane::State::empty);
        // The range follows the layout, which may need more turns of the event loop than the state
        // does, so this waits while the state is checked directly.
        EXPECT_TRUE(UiTest::waitUntil([&] { return scrollRange() == 0; }))
            << "through a selection: " << throughSelection << ", range " << scrollRange();
    }
}

// A section given one content after another (the pane stepping through items) shows exactly the
// last one: no line of a longer earlier content stays, and new lines come in order.
TEST(InfoSectionContent, ShowsExactlyTheLastContent)
{
    // Every check of the texts also counts the widgets: three lines give 2 + 2 × 3 = 8, and no
    // lines leave 2. Labels that were hidden but not deleted would fail here even though the texts
    // are right.
    const auto shown = [](const InfoSection& section) {
        // No widget of an earlier, longer content stays: the title, the grid and two per line.
        EXPECT_EQ(section.findChildren<QWidget*>().size(), 2 + 2 * section.lineCount());
        return section.shownTexts();
    };
    const InfoRows three { QStringLiteral("Photo"),
        { { QStringLiteral("Camera"), QStringLiteral("A") }, { QStringLiteral("Lens"), QStringLiteral("B") },
            { QStringLiteral("ISO"), QStringLiteral("100") } } };
    const InfoRows one { QStringLiteral("Location"), { { QStringLiteral("Coordinates"), QStringLiteral("1, 2") } } };
    const InfoRows none { QStringLiteral("Tags"), {} };
    InfoSection section;
    // The contents go from three lines to one, to none and back to three, so lines are taken away,
    // all removed and built up again. The title is expected in capitals and each label with a
    // colon, while content() gives back the rows as they were set.
    section.setContent(three);
    EXPECT_EQ(shown(section), QStringList({ "PHOTO", "Camera:", "A", "Lens:", "B", "ISO:", "100" }));
    section.setContent(one);
    EXPECT_EQ(shown(section), QStringList({ "LOCATION", "Coordinates:", "1, 2" }));
    section.setContent(none);
    EXPECT_EQ(shown(section), QStringList({ "TAGS" }));
    section.setContent(three);
    EXPECT_EQ(shown(section), QStringList({ "PHOTO", "Camera:", "A", "Lens:", "B", "ISO:", "100" }));
    EXPECT_EQ(section.content(), three);
}

TEST_F(InfoPaneTest, TilesShowTheirAlbumFolderOrSelection)
{
    makePane(2);
    // This item selection stays in place behind the tiles for the whole test. It must not show
    // while tiles do, and it must return at the end.
    session->setSelection({ idAt(0), idAt(1) });
    // Folder 1 holds folder 2, which holds albums 10 and 11; folder 3 is empty; album 12 is at the top.
    AlbumTree& tree = session->albumTree();
    auto album = [](std::int64_t id, QString name, std::optional<std::int64_t> folder, int count) {
        Album value;
        value.id = id;
        value.name = std::move(name);
        value.folderID = folder;
        value.count = count;
        return value;
    };
    tree.assignAlbums({ album(10, QStringLiteral("Beach"), 2, 7), album(11, QStringLiteral("Hills"), 2, 0),
        album(12, QStringLiteral("Town"), std::nullopt, 1234) });
    // The second argument gives the entries at the top level in order, the third the children of
    // each folder by its ID. They must agree with the folder IDs given in the albums and folders
    // themselves.
    tree.assignFolders({ { 1, QStringLiteral("Trips"), false, std::nullopt }, { 2, QStringLiteral("2024"), false, 1 },
                           { 3, QStringLiteral("Empty"), false, std::nullopt } },
        { SidebarEntryID::folder(1), SidebarEntryID::folder(3), SidebarEntryID::album(12) },
        { { 1, { SidebarEntryID::folder(2) } }, { 2, { SidebarEntryID::album(10), SidebarEntryID::album(11) } } });
    session->albumNavigation().showAllAlbums();
    settle();
    EXPECT_EQ(pane->state(), InfoPane::State::empty) << "tiles shown, none selected: not the item selection";
    EXPECT_EQ(pane->noteText(), QStringLiteral("No Selection\nSelect an album or folder to see its information."));
    ASSERT_TRUE(pane->annotations());
    EXPECT_FALSE(pane->annotations()->isVisibleTo(pane.get()));

    using Rows = std::vector<InfoRow>;
    const auto row = [](const char* label, const char* value) {
        return InfoRow { QString::fromLatin1(label), QString::fromLatin1(value) };
    };
    struct Case {
        TileSelection tiles;
        const char* title;
        Rows rows;
    };
    // Folder 1 counts everything below it: its two albums lie in folder 2, which is itself the one
    // folder. A count of zero folders gets no row, but a folder without albums still says "Albums
    // 0". The item count is expected as plain "1234", without the separator that the item
    // selection uses.
    const std::vector<Case> cases {
        { { SidebarEntryID::album(12) }, "Album", { row("Name", "Town"), row("Items", "1234") } },
        { { SidebarEntryID::folder(1) }, "Folder", { row("Name", "Trips"), row("Albums", "2"), row("Folders", "1") } },
        { { SidebarEntryID::folder(3) }, "Folder", { row("Name", "Empty"), row("Albums", "0") } },
        { { SidebarEntryID::album(10), SidebarEntryID::album(11), SidebarEntryID::album(12) }, "Selection",
            { row("Selected", "3"), row("Albums", "3") } },
        { { SidebarEntryID::album(10), SidebarEntryID::folder(3) }, "Selection",
            { row("Selected", "2"), row("Albums", "1"), row("Folders", "1") } },
    };
    for (const Case& c : cases) {
        session->albumNavigation().setTileSelection(c.tiles);
        settle();
        EXPECT_EQ(pane->state(), InfoPane::State::tiles) << c.title;
        EXPECT_EQ(pane->tileSection().content().title, QString::fromLatin1(c.title));
        EXPECT_EQ(pane->tileSection().content().rows, c.rows) << c.title;
    }

    // A renamed album shows its new name; a deleted one leaves the pane empty.
    session->albumNavigation().setTileSelection({ SidebarEntryID::album(12) });
    // Assigning replaces the whole album list, so each call must name every album that is to stay.
    // The tile selection is not touched and still refers to album 12.
    tree.assignAlbums({ album(10, QStringLiteral("Beach"), 2, 7), album(12, QStringLiteral("City"), std::nullopt, 3) });
    settle();
    EXPECT_EQ(pane->tileSection().content().rows.front(), row("Name", "City"));
    // Album 12 is now gone although the tile selection still names it, so the pane has an entry
    // selected but nothing to describe.
    tree.assignAlbums({ album(10, QStringLiteral("Beach"), 2, 7) });
    settle();
    EXPECT_EQ(pane->state(), InfoPane::State::empty);
    EXPECT_FALSE(pane->placeholder().isVisibleTo(pane.get())) << "a gone album shows nothing, not the note";

    // Leaving the tiles brings back the item selection.
    session->albumNavigation().selectAlbum(std::nullopt);
    settle();
    EXPECT_EQ(pane->state(), InfoPane::State::selection);
}

TEST_F(InfoPaneTest, AdvancedIsOneRememberedChoiceAndLoadsOnOpening)
{
    makePane(1);
    session->setFocusedItemID(idAt(0));
    settle();
    ItemInfoView& view = pane->itemView();
    EXPECT_FALSE(view.advancedExpanded());
    view.setAdvancedExpanded(true);
    // Opening the section only starts the load. The choice is stored at once, but the groups
    // arrive on a later turn of the event loop.
    EXPECT_FALSE(view.advancedLoaded());
    EXPECT_TRUE(settings.value(QStringLiteral("infoAdvancedExpanded")).toBool());
    ASSERT_TRUE(UiTest::waitUntil([&] { return view.advancedLoaded(); }));
    // The file is not on disk and the item has no stored metadata.
    EXPECT_TRUE(view.advancedGroups().empty());

    // Another view starts open.
    ItemInfoView other(&settings);
    EXPECT_TRUE(other.advancedExpanded());
}

TEST_F(InfoPaneTest, InspectorShowsTheKeySessionAndToggles)
{
    makePane(2);
    session->setFocusedItemID(idAt(1));
    // The inspector has a pane of its own, separate from the fixture's. Since no settle() follows,
    // that pane must already show the focused item when the toggle returns.
    delegate->toggleInfoInspector(session.get());
    InfoInspector* inspector = delegate->infoInspector();
    ASSERT_TRUE(inspector);
    EXPECT_EQ(InfoInspector::shown(), inspector);
    EXPECT_EQ(inspector->pane().session(), session.get());
    EXPECT_EQ(inspector->pane().state(), InfoPane::State::item);
    // The second toggle for the same session closes it, after which shown() gives null.
    delegate->toggleInfoInspector(session.get());
    EXPECT_EQ(InfoInspector::shown(), nullptr);
}

// A camera's photo in the sidebar of a catalogue window, at the sidebar's narrowest, default and
// widest: every value shows whole (wrapped, or a label shortened with its whole text as its tip),
// the annotations' controls stay inside, and nothing scrolls sideways.
class InfoPaneWidth : public UiTest::DelegateTest, public testing::WithParamInterface<int> {
protected:
    InfoPaneWidth() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    ~InfoPaneWidth() override
    {
        // The window goes before the locale is put back, and before the delegate it was built
        // with.
        window.reset();
        QLocale::setDefault(QLocale::system());
    }
    std::unique_ptr<CatalogueWindow> window;
};

TEST_P(InfoPaneWidth, EveryValueShowsWholeWithoutScrollingSideways)
{
    const int width = GetParam();
    const QString media = folder.makeFolder(QStringLiteral("Media"));
    // The name is long and has no spaces, so its row and the path's cannot fit on one line in a
    // narrow sidebar.
    const QString name = QStringLiteral("IMG_20240601_143210_Alpine_meadow_at_dawn_with_low_fog_0001.jpg");
    MediaFixtures::writeCameraPhoto(media + u'/' + name, 6000, 4000);
    window = std::make_unique<CatalogueWindow>(*delegate);
    window->resize(1400, 900);
    window->show();
    CatalogueSession& session = window->session();
    session.importJobs().enqueueImport({ media + u'/' + name }, std::nullopt, std::nullopt, std::nullopt, false);
    ASSERT_TRUE(UiTest::waitUntil([&] { return session.itemCount() == 1 && !session.isImporting(); }));
    InfoSidebar* sidebar = window->sidebar();
    auto* split = qobject_cast<QSplitter*>(sidebar->parentWidget());
    ASSERT_TRUE(split);
    // The two sizes add up to the window's width of 1400. The splitter may still adjust them to
    // its children's limits, so the width actually reached is asserted before anything is
    // measured.
    split->setSizes({ width, 1400 - width });
    session.setFocusedItemID(session.library().ids()[0]);
    InfoPane* pane = sidebar->infoPanel();
    ASSERT_TRUE(UiTest::waitUntil([&] { return pane->itemView().sectionTitles().contains(QStringLiteral("Photo")); }));
    // Runs the event loop for 100 ms so that wrapping and row heights settle before positions are
    // read.
    UiTest::waitUntil([] { return false; }, 100); // laid out
    ASSERT_EQ(sidebar->width(), width);

    EXPECT_EQ(pane->horizontalScrollBar()->maximum(), 0);
    const int right = pane->viewport()->width();
    std::map<QString, QString> shown;
    for (const InfoSection* section : pane->itemView().sections()) {
        for (int line = 0; line < section->lineCount(); ++line) {
            const InfoRow& row = section->content().rows[std::size_t(line)];
            const BranwickUI::WrappedTextLabel* value = section->valueLabel(line);
            EXPECT_EQ(value->text(), row.value);
            // A label lower than the height its wrapped text needs at this width would cut off the
            // last lines.
            EXPECT_GE(value->height(), value->heightForWidth(value->width())) << "all of " << row.value.toStdString();
            const QRect placed(value->mapTo(pane->viewport(), QPoint(0, 0)), value->size());
            EXPECT_GE(placed.left(), 0) << row.label.toStdString();
            // QRect::right() is the last pixel inside the rectangle: in a viewport 300 wide, a
            // label that ends flush with the edge has a right of 299. Hence the minus one.
            EXPECT_LE(placed.right(), right - 1) << row.value.toStdString();
            const QString label = row.label + u':';
            // A long label may be shortened, but then its tip must carry the whole text, colon
            // included.
            EXPECT_TRUE(section->shownLabel(line) == label || section->labelTip(line) == label) << label.toStdString();
            shown[row.label] = value->text();
        }
    }
    EXPECT_EQ(shown[QStringLiteral("Name")], name);
    EXPECT_EQ(shown[QStringLiteral("Camera")], QStringLiteral("Canon EOS R5"));
    EXPECT_EQ(shown[QStringLiteral("Lens")], QStringLiteral("RF24-105mm F4 L IS USM"));
    EXPECT_FALSE(shown[QStringLiteral("Captured")].isEmpty());
    EXPECT_FALSE(shown[QStringLiteral("Modified")].isEmpty());
    EXPECT_TRUE(shown[QStringLiteral("Path")].endsWith(name));

    // The labels' swatches, the rating and the term lists' buttons are inside the pane too.
    ASSERT_TRUE(pane->annotations());
    int controls = 0;
    for (const QWidget* control : pane->annotations()->findChildren<QWidget*>()) {
        // Hidden controls and those of no width take up no room, so their position says nothing.
        if (!control->isVisibleTo(pane) || control->width() == 0)
            continue;
        const QRect placed(control->mapTo(pane->viewport(), QPoint(0, 0)), control->size());
        EXPECT_LE(placed.right(), right - 1) << control->objectName().toStdString();
        ++controls;
    }
    // Makes sure the loop really measured a good number of controls and did not pass because it
    // found none.
    EXPECT_GT(controls, 20);
}

// Runs the test once for each of the three widths. They are taken from the sidebar's own
// constants, so the test follows when those change.
INSTANTIATE_TEST_SUITE_P(SidebarWidths, InfoPaneWidth,
    testing::Values(
        InfoSidebar::minimumSidebarWidth, InfoSidebar::idealSidebarWidth, InfoSidebar::maximumSidebarWidth));

} // namespace

namespace {

using CatalogueInfoTest = InfoPaneTest;

// This suite reuses the pane's fixture under another name. Its tests build only the session, so
// the fixture's pane stays null.
TEST_F(CatalogueInfoTest, OneWindowPerCatalogueWindowWithCountsAndComments)
{
    session = std::make_unique<CatalogueSession>(delegate->services());
    auto catalogueWindow = std::make_unique<QWidget>();
    catalogueWindow->resize(1000, 800);
    // A new session has no catalogue behind it until something is stored, and then there is
    // nothing to open a window for.
    EXPECT_EQ(CatalogueInfoWindow::show(*session, catalogueWindow.get(), &settings, &asker), nullptr)
        << "no catalogue yet";
    giveItems(*session, 3);

    // A QPointer turns null by itself when the window is destroyed, which the last check relies
    // on.
    QPointer<CatalogueInfoWindow> window
        = CatalogueInfoWindow::show(*session, catalogueWindow.get(), &settings, &asker);
    ASSERT_TRUE(window);
    // Asking again for the same catalogue window gives back the window already open instead of a
    // second one.
    EXPECT_EQ(CatalogueInfoWindow::show(*session, catalogueWindow.get(), &settings, &asker), window.data());
    EXPECT_TRUE(window->headerText().startsWith(QStringLiteral("3 media items   3 KB\n")))
        << window->headerText().toStdString();

    window->commentsEditor()->setPlainText(QStringLiteral("Summer trip"));
    // The text reaches the session with the edit itself, without saving or closing the window.
    EXPECT_EQ(session->catalogueComments(), QStringLiteral("Summer trip"));

    catalogueWindow.reset();
    EXPECT_FALSE(window) << "the window goes with its catalogue window";
}

TEST_F(CatalogueInfoTest, SourcesTabListsSourcesByPathWithTheirStateAndButtons)
{
    session = std::make_unique<CatalogueSession>(delegate->services());
    giveItems(*session, 3); // "Photos", three items of 1000 bytes
    // This path is only named, never created, so its source will count as missing. The single file
    // below is created by opening it for writing.
    const QString gone = folder.file(QStringLiteral("Gone"));
    const QString single = folder.file(QStringLiteral("single.jpg"));
    QFile(single).open(QIODevice::WriteOnly);
    session->store()
        ->submit([&](CatalogueStore& s) {
            // These sources are written directly to the store, behind the session's back, so the
            // session must reload before it knows of them.
            Branwick::PendingItem moved;
            moved.name = QStringLiteral("a.jpg");
            moved.relativePath = QStringLiteral("x/a.jpg");
            s.upsertItems({ moved }, s.addRoot(gone, std::nullopt).id);
            Branwick::PendingItem own;
            own.name = QStringLiteral("single.jpg");
            own.fileSize = 10;
            s.upsertItems({ own }, s.addRoot(single, std::nullopt).id);
        })
        .get();
    bool reloaded = false;
    session->reloadFromStore([&](std::exception_ptr) { reloaded = true; });
    ASSERT_TRUE(UiTest::waitUntil([&] { return reloaded; }));

    auto catalogueWindow = std::make_unique<QWidget>();
    catalogueWindow->resize(1000, 800);
    QPointer<CatalogueInfoWindow> window
        = CatalogueInfoWindow::show(*session, catalogueWindow.get(), &settings, &asker);
    ASSERT_TRUE(window);
    window->selectTab(CatalogueInfoTab::sources);
    // The chosen tab is remembered in the settings under a name, not a number.
    EXPECT_EQ(settings.value(QStringLiteral("catalogueInfoTab")).toString(), QStringLiteral("sources"));
    CatalogueSourcesTab& tab = *window->sourcesTab();
    ASSERT_FALSE(tab.showsEmptyState());
    EXPECT_FALSE(tab.reauthorizeButton()->isVisibleTo(&tab)) << "no source lost its grant";
    // The folder check answers from the thread pool.
    ASSERT_TRUE(UiTest::waitUntil([&] { return !tab.missingRootIDs().empty(); }));
    const auto& rows = tab.rows();
    ASSERT_EQ(rows.size(), 3u);
    auto names = [&] {
        QStringList list;
        for (const auto& row : rows)
            list << row.name;
        return list;
    };
    // The order follows the paths and not the order of adding, in which "Photos" came first.
    EXPECT_EQ(
        names(), (QStringList { QStringLiteral("Gone"), QStringLiteral("Photos"), QStringLiteral("single.jpg") }));
    EXPECT_EQ(rows[0].statusSymbol, QStringLiteral("questionmark.folder.fill"));
    // The status label's object name is the name of its symbol, which is how it is found here.
    const auto* status = tab.findChild<QLabel*>(QStringLiteral("questionmark.folder.fill"));
    ASSERT_TRUE(status);
    EXPECT_FALSE(status->pixmap().isNull()) << "the warning draws";
    // Beside the name, not at the far end of the row.
    EXPECT_LT(status->mapTo(&tab, QPoint()).x(), tab.width() / 3);
    // The missing source keeps its count, since that comes from the stored items and not from the
    // disk. One item is written in the singular.
    EXPECT_EQ(rows[0].count, QStringLiteral("1 item"));
    EXPECT_EQ(rows[1].kindSymbol, QStringLiteral("folder"));
    EXPECT_EQ(rows[1].statusSymbol, QString());
    EXPECT_EQ(rows[1].count, QStringLiteral("3 items"));
    EXPECT_EQ(rows[1].size, QStringLiteral("3 KB"));
    EXPECT_EQ(rows[1].buttons.size(), 4u);
    EXPECT_EQ(rows[2].kindSymbol, QStringLiteral("doc"));
    ASSERT_EQ(rows[2].buttons.size(), 1u) << "a single file offers Remove only";
    EXPECT_EQ(rows[2].buttons[0]->text(), QStringLiteral("Remove"));

    session->toggleLock();
    // The rows are fetched again through the tab and tested for emptiness before indexing, so the
    // condition also holds up if locking rebuilds the list. Row 1 is "Photos", the source with
    // four buttons.
    ASSERT_TRUE(UiTest::waitUntil([&] { return !tab.rows().empty() && !tab.rows()[1].buttons[0]->isEnabled(); }));
    for (const auto& row : tab.rows()) {
        for (QPushButton* button : row.buttons)
            EXPECT_FALSE(button->isEnabled()) << button->text().toStdString();
    }
}

TEST_F(CatalogueInfoTest, SourcesTabWithoutSourcesSaysSo)
{
    session = std::make_unique<CatalogueSession>(delegate->services());
    // Creates an empty catalogue. Without it, show() would give no window at all, as it does for a
    // session that has none.
    session->ensureStore();
    auto catalogueWindow = std::make_unique<QWidget>();
    // The tab is set in advance, so this also checks that the window opens on the remembered one.
    settings.setValue(QStringLiteral("catalogueInfoTab"), QStringLiteral("sources"));
    QPointer<CatalogueInfoWindow> window
        = CatalogueInfoWindow::show(*session, catalogueWindow.get(), &settings, &asker);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->tab(), CatalogueInfoTab::sources);
    EXPECT_TRUE(window->sourcesTab()->showsEmptyState());
    EXPECT_TRUE(window->sourcesTab()->rows().empty());
}

} // namespace
