// Each subsystem's main road through the running window, taken as a person takes it: the fixture
// folder comes in with Add Media, then the menu shortcuts go to the window as keys, cells, rows and
// buttons are clicked, and each step reads what the window shows and what the catalogue holds.
// Compare, albums, annotations, sources with a rescan, the duplicates review, a full-screen
// slideshow, the JSON export, the settings window and the help window, one window per suite.

#include <QGuiApplication>
#include <QScreen>

#include "MediaFixtures.h"
#include "WindowDriver.h"

#include "BranwickUI/ElidedLabel.h"
#include "app/session/AdvancedSearch.h"
#include "app/session/AlbumNavigation.h"
#include "app/session/AlbumTree.h"
#include "app/session/BrowserState.h"
#include "app/session/CatalogueExport.h"
#include "app/session/CatalogueSession.h"
#include "app/session/CompareState.h"
#include "app/session/DisplayList.h"
#include "app/session/FolderOutline.h"
#include "app/session/ItemLibrary.h"
#include "app/session/ItemRemoval.h"
#include "app/session/ScanReviews.h"
#include "app/session/SlideshowLaunch.h"
#include "app/ui/AnnotationValueEditors.h"
#include "app/ui/AnnotationsSection.h"
#include "app/ui/AppDelegate.h"
#include "app/ui/CatalogueWindow.h"
#include "app/ui/CompareWindowContent.h"
#include "app/ui/DuplicatesReviewView.h"
#include "app/ui/ExportInfoSheet.h"
#include "app/ui/ExportSavePanel.h"
#include "app/ui/FullScreenSlideshow.h"
#include "app/ui/GeneralSettingsTab.h"
#include "app/ui/GridTab.h"
#include "app/ui/HelpWindow.h"
#include "app/ui/InfoPane.h"
#include "app/ui/InfoSidebar.h"
#include "app/ui/MainPane.h"
#include "app/ui/ReviewCopyCell.h"
#include "app/ui/SettingsControls.h"
#include "app/ui/SettingsWindow.h"
#include "app/ui/SourcesPanel.h"

#include "BranwickUI/CompareContent.h"
#include "BranwickUI/ComparePane.h"
#include "BranwickUI/SuggestingTextField.h"

#include "Sollet/UpdateChecker.h"

#include "Branwick/SlideshowModel.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <gmock/gmock.h>

using namespace Trovella;
using testing::HasSubstr;
using WindowTest::WindowDriver;

namespace {

// A suite whose window holds the fixture folder, imported with Add Media before its first test.
class RoadSuite : public WindowTest::WindowSuite {
public:
    // Runs once for a suite and not once for a test, so the tests of a suite share one window and
    // its catalogue. What one test changes, the next one finds. The count is checked here because
    // later tests build their expected numbers on it.
    static void SetUpTestSuite()
    {
        WindowSuite::SetUpTestSuite();
        WindowDriver& w = driver();
        trip = w.makeMediaFolder(QStringLiteral("Trip"));
        ASSERT_TRUE(w.addMedia({ trip }));
        ASSERT_EQ(w.session().itemCount(), WindowDriver::fixtureItemCount);
    }

protected:
    static WindowDriver& w() { return driver(); }
    static CatalogueSession& session() { return driver().session(); }

    // Selects the shown items at these places, the first by a click, the others by Ctrl-clicks.
    static testing::AssertionResult clickCells(const std::vector<std::size_t>& places)
    {
        // The plain first click replaces whatever was selected, and the Ctrl-clicks add to it: for
        // { 2, 5 }, place 2 is clicked alone and 5 joins it. The first click that fails ends the
        // walk, and its message goes back to the caller.
        for (std::size_t i = 0; i < places.size(); ++i) {
            if (testing::AssertionResult clicked = w().clickCell(places[i], i ? Qt::ControlModifier : Qt::NoModifier);
                !clicked)
                return clicked;
        }
        return testing::AssertionSuccess();
    }
    // The place is the one in the list as it is shown now, so it has to be asked for again after a
    // filter or an album changes that list. A name that is not shown gives -1.
    static int shownPlace(const QString& name) { return int(w().shownNames().indexOf(name)); }
    // Searches the whole library and not just the shown items, and passes over rows that are no
    // longer live. The first match wins, so the name has to be unique. When nothing matches, the
    // failure is recorded and an empty ID is returned, so the test still runs on.
    static ItemID idNamed(const QString& name)
    {
        const ItemLibrary& library = session().library();
        for (Row row = 0; row < library.rowCount(); ++row) {
            if (library.isLive(row) && library.name(row) == name)
                return library.ids()[row];
        }
        ADD_FAILURE() << "no item " << name.toStdString();
        return ItemID {};
    }
    // Reads the store and not the session, so a rating counts once it has been written. Items with
    // a rating of 0 are left out, which lets a test compare the whole map and thereby show that no
    // other item was rated.
    static std::map<QString, int> storedRatings()
    {
        return w().inStore([](CatalogueStore& store) {
            std::map<QString, int> ratings;
            for (const MediaItem& item : store.loadItems()) {
                if (item.rating)
                    ratings[item.name] = item.rating;
            }
            return ratings;
        });
    }
    static std::map<QString, std::set<int>> storedLabels()
    {
        return w().inStore([](CatalogueStore& store) {
            // Labels are stored by item ID, so the names are collected first to give the result
            // readable keys.
            std::map<ItemID, QString> names;
            for (const MediaItem& item : store.loadItems())
                names[item.id] = item.name;
            std::map<QString, std::set<int>> labels;
            for (const auto& [id, set] : store.loadLabels()) {
                // An item whose labels were taken away can still have an empty set. Leaving it out
                // makes the map empty after an undo, as the Compare test expects.
                if (!set.empty())
                    labels[names[id]] = set;
            }
            return labels;
        });
    }

    static QString trip;
};

// One variable serves the suites built on this class. Each suite's set-up writes its own folder
// into it before its tests run.
QString RoadSuite::trip;

// --- Compare ---

CompareWindowContent* shownCompareWindow()
{
    // The content lies somewhere inside its own top-level window, so the windows are searched for
    // such a child. A hidden one does not count, and null means that no compare window is on
    // screen.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* content = top->findChild<CompareWindowContent*>(); content && top->isVisible())
            return content;
    }
    return nullptr;
}

// The class adds nothing, but its name makes a suite of its own, so the shared set-up runs again
// for it. The other suites below are made in the same way.
class CompareRoad : public RoadSuite { };

TEST_F(CompareRoad, TwoSelectedPhotosOpenSideBySideAndTheirKeysLabelTheFocusedOne)
{
    ASSERT_TRUE(clickCells({ std::size_t(shownPlace("IMG_0001.jpg")) }));
    EXPECT_FALSE(w().menuEnabled({ "Find", "Compare" })) << "one photo has nothing to compare with";
    // The first click has no modifier, so it starts the selection afresh even though the same
    // photo is already selected.
    ASSERT_TRUE(clickCells({ std::size_t(shownPlace("IMG_0001.jpg")), std::size_t(shownPlace("IMG_0004.jpg")) }));
    ASSERT_EQ(w().selectedNames().size(), 2);

    w().press(QKeySequence(QStringLiteral("Ctrl+Alt+C")));
    CompareWindowContent* content = nullptr;
    // The pointer is set inside the condition, so the wait ends with the window's content already
    // in hand.
    ASSERT_TRUE(w().waitFor([&] { return (content = shownCompareWindow()) != nullptr; }));
    ASSERT_TRUE(w().waitActive(content->window()));
    const std::vector<BranwickUI::ComparePane*> panes = content->content()->panes();
    ASSERT_EQ(panes.size(), 2u);
    EXPECT_EQ(content->content()->itemCountText(), QStringLiteral("2 items"));
    // The order of the panes is not taken for granted. The captions are compared as a set, and the
    // first of them then tells which photo the focused pane holds.
    QStringList captions;
    for (BranwickUI::ComparePane* pane : panes)
        captions << pane->captionName();
    EXPECT_THAT(captions, testing::UnorderedElementsAre("IMG_0001.jpg", "IMG_0004.jpg"));
    ASSERT_TRUE(panes[0]->isFocused());

    // A number key labels the focused pane's photo, in the catalogue.
    w().press(Qt::Key_5);
    // Comparing the whole map checks two things at once: the focused photo has label 5, and the
    // other has no entry at all.
    EXPECT_TRUE(w().waitFor([&] {
        return storedLabels() == std::map<QString, std::set<int>> { { captions[0], { 5 } } };
    })) << "the other photo keeps no label";
    // The undo is sent while the compare window is active, so the shortcut has to work from there
    // and reach the shared catalogue.
    w().press(QKeySequence(QStringLiteral("Ctrl+Z")));
    EXPECT_TRUE(w().waitFor([&] { return storedLabels().empty(); }));

    // Closing may delete the window or merely hide it. The QPointer turns null in the first case,
    // so the wait can ask safely in both.
    QPointer<QWidget> compareWindow(content->window());
    w().press(QKeySequence(QStringLiteral("Ctrl+W")));
    EXPECT_TRUE(w().waitFor([&] { return !compareWindow || !compareWindow->isVisible(); }));
    EXPECT_FALSE(session().compare().hasWindow());
    EXPECT_TRUE(w().waitActive(&w().window()));
}

// --- Albums ---

class AlbumRoad : public RoadSuite { };

TEST_F(AlbumRoad, ANewAlbumTakesTheSelectedItemsShowsThemAndLetsOneGo)
{
    // The answer is laid ready before the key is pressed, because the prompt takes it straight
    // away: the next line already finds the prompt on record without waiting.
    w().asker.names.push_back(QStringLiteral("Best"));
    w().press(QKeySequence(QStringLiteral("Ctrl+Alt+N")));
    ASSERT_FALSE(w().asker.prompts.empty());
    EXPECT_EQ(w().asker.prompts.back().message, QStringLiteral("New Album"));
    // A row's text may hold more than the album's name, so the rows are joined and searched for
    // the name and not compared with it.
    ASSERT_TRUE(w().waitFor([&] { return w().sidebarRows().join(u'|').contains(QStringLiteral("Best")); }))
        << w().sidebarRows().join(u'|').toStdString();
    // The catalogue is new and this is the album just made, so the last one in the list is the
    // right one. Its ID serves for the store and for the navigation below.
    const std::int64_t album = session().albumTree().albums().back().id;

    ASSERT_TRUE(clickCells({ std::size_t(shownPlace("IMG_0002.jpg")), std::size_t(shownPlace("Screenshot.png")),
        std::size_t(shownPlace("Clip.mp4")) }));
    ASSERT_TRUE(w().trigger({ "Album", "Add to Album", "Best" }));
    // Asks the store again at each call, so it can be used inside a wait and shows what is
    // written, not what the window believes.
    const auto stored
        = [&] { return w().inStore([album](CatalogueStore& store) { return store.albumItemIDs(album); }); };
    ASSERT_TRUE(w().waitFor([&] { return stored().size() == 3; }));

    ASSERT_TRUE(w().clickSidebarRow(QStringLiteral("Best")));
    ASSERT_TRUE(w().waitFor([&] { return session().albumNavigation().activeAlbumID() == album; }));
    ASSERT_TRUE(w().waitFor([&] { return w().shownNames().size() == 3; }));
    EXPECT_THAT(w().shownNames(), testing::UnorderedElementsAre("IMG_0002.jpg", "Screenshot.png", "Clip.mp4"));
    EXPECT_TRUE(w().waitFor([&] { return w().statusText().contains(QStringLiteral("3 visible")); }))
        << w().statusText().toStdString();

    // Remove from Album takes the clicked one out of the album, not out of the catalogue.
    ASSERT_TRUE(w().clickCell(std::size_t(shownPlace("Screenshot.png"))));
    // The menu item carries the name of the album that is open, so it can be found only while Best
    // is the active one.
    ASSERT_TRUE(w().trigger({ "Album", "Remove from \u201CBest\u201D" }));
    ASSERT_TRUE(w().waitFor([&] { return stored().size() == 2; }));
    EXPECT_TRUE(w().waitFor([&] { return !w().shownNames().contains("Screenshot.png"); }));
    // The item left the album alone; the catalogue still counts the same number as after the
    // import.
    EXPECT_EQ(session().itemCount(), WindowDriver::fixtureItemCount);
}

// --- Annotations ---

class AnnotateRoad : public RoadSuite { };

TEST_F(AnnotateRoad, TheInfoPaneWritesARatingAndACityToTheSelectedItem)
{
    ASSERT_TRUE(w().clickCell(std::size_t(shownPlace("IMG_0003.jpg"))));
    w().press(QKeySequence(QStringLiteral("Ctrl+4")));
    InfoPane* info = w().window().sidebar()->infoPanel();
    // The conditions stand in this order because annotations() can be null until the pane has
    // built its section. The pointer is therefore tested before it is used, and taken for good
    // only after the wait.
    ASSERT_TRUE(
        w().waitFor([&] { return info->isVisible() && info->annotations() && info->annotations()->isVisible(); }));
    AnnotationsSection* annotations = info->annotations();

    QTest::mouseClick(annotations->starButton(4), Qt::LeftButton);
    // The map must hold this one entry and no more, so the check also fails if the stars reach
    // another item. The next line checks the way back, from the catalogue to the stars shown.
    EXPECT_TRUE(w().waitFor([&] { return storedRatings() == std::map<QString, int> { { "IMG_0003.jpg", 4 } }; }));
    EXPECT_TRUE(w().waitFor([&] { return annotations->shownStarLevel() == 4; }));

    AnnotationValueEditor* city = annotations->editor(AnnotationField::city);
    // The first click turns the shown value into a field, and the field has to be visible before
    // it can take a click of its own. The typed keys go to the window and land in whatever has the
    // focus.
    QTest::mouseClick(city, Qt::LeftButton);
    ASSERT_TRUE(w().waitFor([&] { return city->field()->isVisible(); }));
    QTest::mouseClick(city->field(), Qt::LeftButton);
    w().typeText(QStringLiteral("Lyon"));
    // Return ends the editing; the checks below look for the city in the store only after it.
    w().press(Qt::Key_Return);
    const auto storedCity = [&] {
        // The ID is looked up while the capture is made, before the work is handed to the store,
        // so the session's library is not touched from inside it. An item without annotations
        // gives an empty value, which never equals the expected city.
        return w().inStore([id = idNamed("IMG_0003.jpg")](CatalogueStore& store) {
            const auto annotations = store.loadAnnotations();
            const auto found = annotations.find(id);
            return found == annotations.end() ? std::optional<QString>() : found->second.city;
        });
    };
    EXPECT_TRUE(w().waitFor([&] { return storedCity() == QStringLiteral("Lyon"); }));
    EXPECT_TRUE(w().waitFor([&] { return city->shownText() == QStringLiteral("Lyon"); }));
    // Another item shows its own, empty field; the first one's comes back with it.
    ASSERT_TRUE(w().clickCell(std::size_t(shownPlace("IMG_0001.jpg"))));
    // The field follows the selection a little later than the click, so even a value that should
    // go away is waited for.
    EXPECT_TRUE(w().waitFor([&] { return city->shownText() != QStringLiteral("Lyon"); }));
    ASSERT_TRUE(w().clickCell(std::size_t(shownPlace("IMG_0003.jpg"))));
    EXPECT_TRUE(w().waitFor([&] { return city->shownText() == QStringLiteral("Lyon"); }));
}

// --- Sources ---

class SourcesRoad : public RoadSuite { };

TEST_F(SourcesRoad, TheSourcesPanelFiltersBySourceAndARescanShowsWhatWentMissing)
{
    const QString walk = w().folder().makeFolder(QStringLiteral("Walk"));
    MediaFixtures::writeCameraPhoto(walk + QStringLiteral("/Walk_1.jpg"), 640, 480);
    ASSERT_TRUE(w().addMedia({ walk }));

    w().press(QKeySequence(QStringLiteral("Ctrl+6")));
    auto* panel = w().window().sidebar()->findChild<SourcesPanel*>();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(w().waitFor([&] { return panel->isVisible() && !panel->showsPlaceholder(); }));
    // The row is found by its text, since its place among the sources is not assumed. If it were
    // missing, the index would stay invalid and the check below would stop the test before the
    // click.
    QModelIndex walkRow;
    QAbstractItemModel* rows = panel->view()->model();
    for (int i = 0; i < rows->rowCount(); ++i) {
        if (rows->index(i, 0).data(Qt::DisplayRole).toString() == QStringLiteral("Walk"))
            walkRow = rows->index(i, 0);
    }
    ASSERT_TRUE(walkRow.isValid());
    // Item views take mouse events on their viewport, and visualRect gives the row in the
    // viewport's coordinates, so the two fit together. The point lies 40 pixels left of the row's
    // middle, and the second click below uses the same one.
    QTest::mouseClick(
        panel->view()->viewport(), Qt::LeftButton, {}, panel->view()->visualRect(walkRow).center() - QPoint(40, 0));
    EXPECT_TRUE(w().waitFor([&] { return w().shownNames() == QStringList { "Walk_1.jpg" }; }))
        << w().shownNames().join(", ").toStdString();
    QTest::mouseClick(
        panel->view()->viewport(), Qt::LeftButton, {}, panel->view()->visualRect(walkRow).center() - QPoint(40, 0));
    // The same click now takes the filter away. The fixture's items and the one photo from Walk
    // are shown together, hence the + 1.
    EXPECT_TRUE(w().waitFor([&] { return w().shownNames().size() == int(WindowDriver::fixtureItemCount) + 1; }))
        << "a second click shows every source again: " << w().shownNames().join(", ").toStdString();

    // A file gone from disk and one new: the rescan adds the new one and offers the missing one.
    ASSERT_TRUE(QFile::remove(trip + QStringLiteral("/IMG_0004.jpg")));
    MediaFixtures::writeCameraPhoto(trip + QStringLiteral("/IMG_0005.jpg"), 640, 480);
    // The number of questions so far is kept, so the wait below ends with the rescan's question
    // and not with an older one.
    const std::size_t asked = w().asker.asked.size();
    // The answer is the place of the button to press, counted from 0. It is queued before the
    // rescan starts, and the check of buttons[1] below makes sure that 1 still means Show Missing
    // Files.
    w().asker.answers.push_back(1);
    w().press(QKeySequence(QStringLiteral("Ctrl+Shift+R")));
    // A rescan reads folders from disk, so this wait has a much higher limit than the ones for the
    // window alone.
    ASSERT_TRUE(w().waitFor([&] { return w().asker.asked.size() > asked; }, 60000));
    const Question& summary = w().asker.asked.back();
    EXPECT_THAT(summary.informativeText.toStdString(), HasSubstr("Added 1"));
    EXPECT_THAT(summary.informativeText.toStdString(), HasSubstr("Missing 1"));
    ASSERT_GE(summary.buttons.size(), 2);
    EXPECT_EQ(summary.buttons[1], QStringLiteral("Show Missing Files"));
    // A missing file keeps its item. The count is the fixture's own, plus the photo from Walk and
    // the new IMG_0005.jpg; with the seven fixture items that makes nine.
    EXPECT_EQ(session().itemCount(), WindowDriver::fixtureItemCount + 2);
    // Show Missing Files: the search bar with its rule, and the missing photo alone.
    EXPECT_TRUE(w().waitFor([&] { return session().advancedSearch().isAdvancedSearchVisible(); }));
    EXPECT_TRUE(w().waitFor([&] { return w().shownNames() == QStringList { "IMG_0004.jpg" }; }))
        << w().shownNames().join(", ").toStdString();
    // The same key closes the search bar again, so the suite's window is not left with the bar
    // open.
    w().press(QKeySequence(QStringLiteral("Ctrl+Shift+F")));
    EXPECT_FALSE(session().advancedSearch().isAdvancedSearchVisible());
}

// --- Duplicates ---

class DuplicatesRoad : public RoadSuite { };

TEST_F(DuplicatesRoad, TheReviewShowsTheCopiesAndRemovingOneResolvesTheGroup)
{
    const QString copies = w().folder().makeFolder(QStringLiteral("Copies"));
    // Copied byte for byte under another name, in a folder that becomes a source of its own, so
    // the two files form a group across sources.
    ASSERT_TRUE(QFile::copy(trip + QStringLiteral("/IMG_0002.jpg"), copies + QStringLiteral("/IMG_0002 copy.jpg")));
    ASSERT_TRUE(w().addMedia({ copies }));
    // Counts the items in the store, so the removal and its undo are checked where they are kept
    // and not by what the review shows.
    const auto stored = [&] { return w().inStore([](CatalogueStore& store) { return store.loadItems().size(); }); };
    ASSERT_EQ(stored(), WindowDriver::fixtureItemCount + 1);

    w().press(QKeySequence(QStringLiteral("Ctrl+Shift+D")));
    DuplicatesReviewView* review = w().window().mainPane()->duplicatesReview();
    // The copy's group, and the camera photos that differ in their Exif alone.
    ASSERT_TRUE(w().waitFor([&] { return review->isVisible() && review->cells().size() == 4; }, 60000));
    EXPECT_THAT(review->summaryLabel()->text().toStdString(), HasSubstr("2 duplicate groups"));
    QStringList names;
    ReviewCopyCell* copy = nullptr;
    // The cell is picked by its name, as the order within a group is not assumed. The pointer is
    // good only until the review is grouped again, and it is used for the one click below.
    for (ReviewCopyCell* cell : review->cells()) {
        names << cell->nameLabel()->text();
        if (cell->nameLabel()->text().contains(QStringLiteral("copy")))
            copy = cell;
    }
    ASSERT_TRUE(copy) << names.join(", ").toStdString();

    QTest::mouseClick(copy->removeButton(), Qt::LeftButton);
    EXPECT_TRUE(w().waitFor([&] { return stored() == WindowDriver::fixtureItemCount; }));
    EXPECT_TRUE(w().waitFor([&] { return session().itemRemoval().runningSteps() == 0; }));
    // One copy left over is no group, so the whole card goes and both of its cells with it: 4 - 2
    // and not 4 - 1.
    EXPECT_TRUE(w().waitFor([&] { return review->cells().size() == 2; })) << "the copy's group is resolved";
    EXPECT_THAT(review->summaryLabel()->text().toStdString(), HasSubstr("1 duplicate group"));
    // The undo brings the item back into the store, and Done is pressed only after that has been
    // seen.
    w().press(QKeySequence(QStringLiteral("Ctrl+Z")));
    EXPECT_TRUE(w().waitFor([&] { return stored() == WindowDriver::fixtureItemCount + 1; }));

    ASSERT_TRUE(w().clickButton(QStringLiteral("Done")));
    EXPECT_FALSE(session().scanReviews().reviewShown());
    EXPECT_TRUE(w().waitFor([&] { return w().window().grid()->isVisible(); }));
}

// --- Slideshow ---

class SlideshowRoad : public RoadSuite { };

TEST_F(SlideshowRoad, TheFullScreenShowStepsWithTheArrowsRatesAndEndsWithEscape)
{
    // Long slides with no transition, one pass: only the keys move the show.
    w().preferences().setValue(QStringLiteral("slideshowDuration"), 600.0);
    w().preferences().setValue(
        QStringLiteral("slideshowTransition"), Branwick::rawValue(Branwick::SlideshowTransitionSetting::none));
    w().preferences().setValue(QStringLiteral("slideshowLoops"), false);
    // Clicked last, the first of them has the focus, where the show starts.
    ASSERT_TRUE(clickCells({ std::size_t(shownPlace("IMG_0003.jpg")), std::size_t(shownPlace("IMG_0002.jpg")),
        std::size_t(shownPlace("IMG_0001.jpg")) }));

    w().press(QKeySequence(QStringLiteral("Ctrl+Alt+P")));
    ASSERT_TRUE(session().slideshow().isRunning());
    // The session knows only the general presenter. The cast gives the full-screen one, or null if
    // the show was started with another kind, and the next line stops the test in that case.
    auto* presenter = dynamic_cast<FullScreenSlideshowPresenter*>(session().slideshow().slideshowPresenter());
    ASSERT_TRUE(presenter && presenter->window());
    ASSERT_TRUE(w().waitActive(presenter->window()));
    // The model belongs to the presenter, so the reference is used while the show runs and not
    // after Escape.
    Branwick::SlideshowModel& model = presenter->model();
    ASSERT_EQ(model.index(), 0);
    w().press(Qt::Key_Right);
    EXPECT_TRUE(w().waitFor([&] { return model.index() == 1; }));
    // A digit gives a rating here, while in the compare window a digit sets a label. The map must
    // have a single entry, so the key may rate no more than the photo on screen.
    w().press(Qt::Key_3);
    EXPECT_TRUE(w().waitFor([&] { return storedRatings().size() == 1; }));
    EXPECT_EQ(storedRatings().begin()->second, 3);
    w().press(Qt::Key_Left);
    EXPECT_TRUE(w().waitFor([&] { return model.index() == 0; }));

    w().press(Qt::Key_Escape);
    EXPECT_TRUE(w().waitFor([&] { return !session().slideshow().isRunning(); }));
    // When the show ends, the catalogue window has to be active again, and a new show can be
    // started from the menu.
    EXPECT_TRUE(w().waitActive(&w().window()));
    EXPECT_TRUE(w().menuEnabled({ "View", "Slideshow", "Start Slideshow" }));
}

// --- Export ---

class ExportRoad : public RoadSuite { };

TEST_F(ExportRoad, ExportInformationWritesTheLibraryToTheFileChosen)
{
    const QString file = w().folder().file(QStringLiteral("Library.json"));
    ASSERT_TRUE(w().trigger({ "File", "Export Information…" }));
    ExportInfoSheet* sheet = nullptr;
    // The sheet is fetched inside the condition and tested for null before its visibility is
    // asked, so the wait can begin before the sheet exists.
    ASSERT_TRUE(w().waitFor([&] { return (sheet = w().window().exportSheet()) && sheet->isVisible(); }));
    EXPECT_THAT(sheet->itemCountText().toStdString(), HasSubstr("7"));
    ASSERT_TRUE(w().waitActive(sheet));
    // Arranged before the button is clicked, so that the answer is ready when the save panel comes
    // up.
    w().answerFileDialog(file);
    ASSERT_TRUE(w().clickButton(QStringLiteral("Export…")));
    ASSERT_TRUE(w().waitFor([&] { return w().fileDialogsAnswered(); })) << "the save panel never came up";
    // Both parts are needed. The file may exist while it is still being written, and no export is
    // running before one has begun.
    ASSERT_TRUE(w().waitFor([&] { return !session().isExporting() && QFile::exists(file); }, 60000));

    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(written.readAll(), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    const QJsonObject top = document.object();
    // The count stated in the file's head and the list of items below are checked apart, so a head
    // that does not fit its items is noticed.
    EXPECT_EQ(top.value("export").toObject().value("itemCount").toInt(), int(WindowDriver::fixtureItemCount));
    QStringList names;
    for (const QJsonValue& item : top.value("items").toArray())
        names << item.toObject().value("name").toString();
    // The names are compared without regard to order, so the export is free to sort its items in
    // another way.
    EXPECT_THAT(names,
        testing::UnorderedElementsAre(
            "IMG_0001.jpg", "IMG_0002.jpg", "IMG_0003.jpg", "IMG_0004.jpg", "Screenshot.png", "Clip.mp4", "Song.flac"));
    EXPECT_FALSE(session().catalogueExport().exportPlan()) << "the plan is done with";
}

// A catalogue's package is no folder to save in: a destination typed inside one is refused with a
// message, the panel stays, and the export goes where the user names next.
TEST_F(ExportRoad, TheSavePanelRefusesADestinationInsideACatalogue)
{
    const QString package = w().folder().makeFolder(QStringLiteral("Holiday.trovella"));
    {
        // The inner block closes the file at its end. An empty database file of this name inside
        // the folder is enough for the panel to treat the folder as a catalogue.
        QFile database(package + QStringLiteral("/catalog.sqlite"));
        ASSERT_TRUE(database.open(QIODevice::WriteOnly));
    }
    const QString beside = w().folder().file(QStringLiteral("Beside.json"));
    ASSERT_TRUE(w().trigger({ "File", "Export Information…" }));
    ExportInfoSheet* sheet = nullptr;
    ASSERT_TRUE(w().waitFor([&] { return (sheet = w().window().exportSheet()) && sheet->isVisible(); }));
    ASSERT_TRUE(w().waitActive(sheet));

    // As a person types the names into the panel's field and presses Return.
    QStringList names { QStringLiteral("Holiday.trovella/Library.json"), QStringLiteral("Beside.json") };
    QTimer typist;
    // The save panel is modal, so the code below cannot type into it while it is open. The timer
    // keeps firing during that time and does the typing from there.
    QObject::connect(&typist, &QTimer::timeout, [&] {
        // While the refusal's message box is up, that box is the active modal widget. The cast
        // then gives null and nothing is typed until the panel is in front again.
        auto* panel = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        auto* field = panel ? panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
        if (!field || !panel->isVisible() || names.isEmpty())
            return;
        // The names are relative, so the panel is put back into the test's folder before either of
        // them is typed.
        panel->setDirectory(w().folder().path());
        // The name leaves the list before Return is pressed. Return can bring up the message box,
        // and the timer may fire while that is open, so a name still in the list could be typed
        // twice.
        field->setText(names.takeFirst());
        QTest::keyClick(field, Qt::Key_Return);
    });
    typist.start(10);
    QString told;
    QTimer answerer;
    // A second timer answers the message box, which is modal as well. It keeps the text for the
    // check at the end, then presses the first button so that the panel can go on.
    QObject::connect(&answerer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            told = box->text();
            box->buttons().constFirst()->click();
        }
    });
    answerer.start(10);
    ASSERT_TRUE(w().clickButton(QStringLiteral("Export…")));
    ASSERT_TRUE(w().waitFor([&] { return names.isEmpty(); })) << "the panel never asked for the second name";
    ASSERT_TRUE(w().waitFor([&] { return !session().isExporting() && QFile::exists(beside); }, 60000));
    // The timers are stopped before the final checks, so neither can act on a dialog that has
    // nothing to do with this export.
    typist.stop();
    answerer.stop();

    EXPECT_EQ(told, ExportSavePanel::refusal(package));
    // Hidden entries are listed too, so even a temporary file left in the package would show up
    // beside the database.
    EXPECT_EQ(QDir(package).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList { QStringLiteral("catalog.sqlite") })
        << "nothing was written inside the catalogue";
    EXPECT_FALSE(session().catalogueExport().exportPlan());
}

// --- Settings and help ---

class SettingsAndHelpRoad : public RoadSuite { };

TEST_F(SettingsAndHelpRoad, TheSettingsKeyOpensTheWindowAndADarkAppearanceDarkensTheCatalogueWindow)
{
    w().press(QKeySequence(QStringLiteral("Ctrl+,")));
    SettingsWindow* settings = w().delegate().settingsWindow();
    ASSERT_TRUE(settings);
    ASSERT_TRUE(w().waitActive(settings));
    EXPECT_EQ(settings->windowTitle(), QStringLiteral("Trovella Settings"));
    // The tab is checked before its view is cast, as the appearance picker used below is on the
    // General tab.
    ASSERT_EQ(settings->tab(), SettingsTab::general);
    auto* general = qobject_cast<GeneralSettingsTab*>(settings->tabView());
    ASSERT_TRUE(general);

    // The mode is read from the window's own colour: lightness runs from 0 to 255, and below 100
    // counts as dark. The window must be light at the start, or the change below would show
    // nothing.
    const auto darkWindow = [&] { return w().window().palette().color(QPalette::Window).lightness() < 100; };
    ASSERT_FALSE(darkWindow());
    QTest::mouseClick(general->appearancePicker()->segment(2), Qt::LeftButton);
    EXPECT_TRUE(w().waitFor(darkWindow)) << "the catalogue window turns dark at once";
    QTest::mouseClick(general->appearancePicker()->segment(1), Qt::LeftButton);
    EXPECT_TRUE(w().waitFor([&] { return !darkWindow(); }));
    // The choice goes back to the first segment, so the tests that follow in this suite do not run
    // with the one made here.
    QTest::mouseClick(general->appearancePicker()->segment(0), Qt::LeftButton);

    w().press(QKeySequence(QStringLiteral("Ctrl+W")));
    EXPECT_TRUE(w().waitFor([&] { return !settings->isVisible(); }));
    EXPECT_TRUE(w().waitActive(&w().window()));
}

TEST_F(SettingsAndHelpRoad, F1OpensTheHelpWindowOnAPageAndItsSidebarOpensAnother)
{
    w().press(Qt::Key_F1);
    HelpWindow* help = w().delegate().helpWindow();
    ASSERT_TRUE(help);
    // The window can be visible before a page is loaded, so the wait asks for the page as well.
    // The line that reads the page's name relies on it being there.
    ASSERT_TRUE(w().waitFor([&] { return help->isVisible() && help->currentSlug().has_value(); }));
    EXPECT_TRUE(help->isAvailable());
    EXPECT_FALSE(help->browser()->toPlainText().trimmed().isEmpty()) << "the page shows text";
    // A copy and not a reference, because the current page changes below and this name is compared
    // with the others.
    const QString first = *help->currentSlug();

    // Another page from the sidebar, as a click on its row.
    QTreeWidget* sidebar = help->sidebar();
    QTreeWidgetItem* other = nullptr;
    for (QTreeWidgetItemIterator it(sidebar); *it && !other; ++it) {
        // Headings have children, and filtered rows are hidden, so both are passed over. A row
        // counts only if it carries the name of a page, and of another page than the one open now,
        // or the click would change nothing.
        if ((*it)->childCount() == 0 && !(*it)->isHidden() && (*it)->data(0, Qt::UserRole).toString() != first
            && !(*it)->data(0, Qt::UserRole).toString().isEmpty())
            other = *it;
    }
    ASSERT_TRUE(other);
    const QString wanted = other->data(0, Qt::UserRole).toString();
    // The row may lie below the visible part. Its rectangle is in viewport coordinates, so it has
    // to be scrolled into view before a click at its centre can reach it.
    sidebar->scrollToItem(other);
    QTest::mouseClick(sidebar->viewport(), Qt::LeftButton, {}, sidebar->visualItemRect(other).center());
    EXPECT_TRUE(w().waitFor([&] { return help->currentSlug() == wanted; }))
        << "still on " << help->currentSlug().value_or(QString()).toStdString();
    EXPECT_FALSE(help->browser()->toPlainText().trimmed().isEmpty());
    help->close();
}

// Closed, the help window comes back as the same one, from the Help menu and from its key.
TEST_F(SettingsAndHelpRoad, TheHelpItemBringsTheOneHelpWindowBack)
{
    QAction* item = w().menuItem({ "Help", "Trovella Help" });
    ASSERT_TRUE(item);
    EXPECT_EQ(item->shortcut(), QKeySequence(Qt::Key_F1));
    ASSERT_TRUE(w().trigger({ "Help", "Trovella Help" }));
    // The QPointer turns null if closing deletes the window. The later comparison would then fail,
    // so it shows that the window was kept and not made anew.
    QPointer<HelpWindow> first = w().delegate().helpWindow();
    ASSERT_TRUE(first);
    ASSERT_TRUE(w().waitFor([&] { return first->isVisible(); }));
    // Whole on the screen, however small the screen is next to the manual's usual size.
    const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
    // frameGeometry includes the title bar and the borders, which have to fit on the screen too.
    // The available area leaves out what the desktop keeps for itself, such as a task bar.
    EXPECT_TRUE(room.contains(first->frameGeometry()))
        << first->frameGeometry().width() << "x" << first->frameGeometry().height() << " on " << room.width() << "x"
        << room.height();
    first->close();
    ASSERT_TRUE(w().waitActive(&w().window()));
    // The key is pressed after the catalogue window is active again, as a shortcut belongs to the
    // window in front.
    w().press(Qt::Key_F1);
    EXPECT_EQ(w().delegate().helpWindow(), first.data());
    EXPECT_TRUE(w().waitFor([&] { return first && first->isVisible(); }));
    if (first)
        first->close();
}

// The check's result is read on the settings' General tab, whichever tab they showed before.
TEST_F(SettingsAndHelpRoad, CheckForUpdatesChecksAndShowsTheResultOnGeneral)
{
    w().press(QKeySequence(QStringLiteral("Ctrl+,")));
    SettingsWindow* settings = w().delegate().settingsWindow();
    ASSERT_TRUE(settings);
    // Another tab is chosen on purpose: with General already in front, the later check could not
    // tell whether the menu item had switched to it.
    settings->show(SettingsTab::labels);
    // The settings window stays open behind, and the menu item is used from the catalogue window,
    // as it would be by hand.
    ASSERT_TRUE(w().waitActive(&w().window()));
    ASSERT_TRUE(w().trigger({ "Help", "Check for Updates\u2026" }));
    EXPECT_EQ(settings->tab(), SettingsTab::general);
    EXPECT_TRUE(settings->isVisible());
    // The checker is shared by the whole program, and a state other than idle means that a check
    // was started. Which result it has is left open, so this does not depend on a network.
    EXPECT_NE(Sollet::UpdateChecker::shared().state().kind, Sollet::UpdateChecker::State::Kind::idle);
    settings->close();
    EXPECT_TRUE(w().waitActive(&w().window()));
}

} // namespace
