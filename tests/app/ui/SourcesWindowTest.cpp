// The sources as the running window shows them: the sidebar's Sources panel over two folders of
// real files imported with Add Media (one with nested folders), its rows clicked, opened with the
// arrows and given their menus; the criteria sheet of File ▸ Add Media with Criteria… and the one
// a source's row of Catalogue Info opens; and the reset-paths sheet that File ▸ Reset Paths…
// shows for a file gone from its folder. The tests run in order over one window.

#include "MediaFixtures.h"
#include "WindowDriver.h"

#include "app/model/AnnotationTemplate.h"
#include "app/session/CatalogueSession.h"
#include "app/session/DisplayList.h"
#include "app/session/FolderOutline.h"
#include "app/session/ImportJobs.h"
#include "app/session/SourceCommands.h"
#include "app/ui/CatalogueInfoWindow.h"
#include "app/ui/CatalogueSourcesTab.h"
#include "app/ui/CatalogueWindow.h"
#include "app/ui/ImportCriteriaForm.h"
#include "app/ui/ImportCriteriaSheet.h"
#include "app/ui/InfoSidebar.h"
#include "app/ui/ResetPathsSheet.h"
#include "app/ui/SourcesPanel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gmock/gmock.h>

#include <limits>

using namespace Trovella;
using WindowTest::WindowDriver;

namespace {

// Shares one driver, window and session among its tests, so each test starts from the catalogue,
// open rows and filters the one before it left. A test that changes a setting or a filter puts it
// back before it ends. The helpers translate between folders on disk, rows of the folder outline
// and rows shown in the panel, which are three different numberings or names for the same thing.
class SourcesWindow : public WindowTest::WindowSuite {
protected:
    static WindowDriver& w() { return driver(); }
    static CatalogueSession& session() { return driver().session(); }
    static SourcesPanel* panel() { return w().window().sidebar()->findChild<SourcesPanel*>(); }
    // The reference is into the session's current outline, which a rescan replaces. Row indexes
    // and row references taken before a rescan must be looked up again after it.
    static const Branwick::FolderTree& tree() { return session().folderOutline().folderTree(); }
    // Finds a source's id by its path. Sources are compared by canonical path, so the folder must
    // exist on disk, and symbolic links in the temporary folder's path don't matter. With no match
    // the test is marked as failed and 0 is returned, so the caller still runs on.
    static std::int64_t rootAt(const QString& folder)
    {
        for (const auto& [id, root] : session().rootsByID()) {
            if (root.path == QDir(folder).canonicalPath())
                return id;
        }
        ADD_FAILURE() << "no source at " << folder.toStdString();
        return 0;
    }
    // Gives the index into the outline's rows, not the position in the panel. An empty path means
    // the source's own row; a nested folder is named relative to its source, as in "2023". Returns
    // -1 when the outline has no such row.
    static int rowOf(const QString& folder, const QString& path)
    {
        const std::int64_t root = rootAt(folder);
        for (std::size_t i = 0; i < tree().rows.size(); ++i) {
            if (tree().rows[i].term == Branwick::FolderTerm { root, path })
                return int(i);
        }
        return -1;
    }
    // The first row that only leads to a source and isn't part of one, or -1 if there is none.
    static int scaffoldRow()
    {
        for (std::size_t i = 0; i < tree().rows.size(); ++i) {
            if (tree().rows[i].isPathScaffold)
                return int(i);
        }
        return -1;
    }
    // Labels in the order the panel shows them; rows inside a closed folder are absent, which is
    // how the tests tell open from closed.
    static QStringList shownLabels()
    {
        QStringList labels;
        for (int row : panel()->shownRows())
            labels.append(tree().rows[std::size_t(row)].label);
        return labels;
    }
    // Clicks the outline's row of that outline row, as shown in the panel.
    static testing::AssertionResult clickRow(int row, Qt::KeyboardModifiers modifiers = {})
    {
        // The list view counts only shown rows, so the outline index has to be turned into its
        // position in shownRows(). If the rows shown are 0, 1 and 5, outline row 5 is the view's
        // row 2.
        const std::vector<int>& shown = panel()->shownRows();
        const auto at = std::find(shown.begin(), shown.end(), row);
        if (at == shown.end())
            return testing::AssertionFailure() << "row " << row << " is not shown";
        QListView* view = panel()->view();
        const QModelIndex index = view->model()->index(int(at - shown.begin()), 0);
        // Without scrolling, a row outside the viewport would have a rectangle outside it too, and
        // the click would land on nothing.
        view->scrollTo(index);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers, view->visualRect(index).center());
        // Lets work queued by the click run before the caller looks at the result.
        QCoreApplication::processEvents();
        return testing::AssertionSuccess();
    }
    // Separators are left out, so a comparison covers the entries and their order but not their
    // grouping.
    static QStringList titles(QMenu* menu)
    {
        QStringList texts;
        for (QAction* action : menu->actions()) {
            if (!action->isSeparator())
                texts << action->text();
        }
        return texts;
    }
    // Reads the source from the store itself instead of the session's memory, to show that a
    // change was really saved. Empty when the store has no source with that id.
    static std::optional<ImportRoot> storedRoot(std::int64_t id)
    {
        // The return type is spelled out because the two returns, a root and nullopt, would
        // otherwise deduce different types.
        return w().inStore([id](CatalogueStore& store) -> std::optional<ImportRoot> {
            for (const ImportRoot& root : store.loadRoots()) {
                if (root.id == id)
                    return root;
            }
            return std::nullopt;
        });
    }

    // Static because googletest builds a new fixture object for each test. The first test sets
    // both paths and the later ones depend on them, so a later test can't be run on its own.
    static QString photos;
    static QString music;
};

QString SourcesWindow::photos;
QString SourcesWindow::music;

// Runs check on the first modal dialog of type Sheet that comes up while the window runs it.
template <class Sheet> class SheetWatch {
public:
    // Starts polling at once, so it must be constructed before the action that opens the sheet: a
    // modal dialog blocks the code that triggered it, and only the timer still gets to run.
    explicit SheetWatch(std::function<void(Sheet&)> check)
        : m_check(std::move(check))
    {
        // The lambda holds this, which is sound because the timer is a member and its connection
        // ends with it. The watch has to stay where it was constructed.
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto* sheet = qobject_cast<Sheet*>(QApplication::activeModalWidget());
            if (!sheet || !sheet->isVisible())
                return;
            // Stopped before the check, since a check may run the event loop and a further tick
            // would start it a second time on the same sheet.
            m_timer.stop();
            m_check(*sheet);
            // Set only once the check has returned, so a caller waiting on it knows that all
            // expectations in the check have run.
            seen = true;
        });
        m_timer.start(10);
    }
    bool seen = false;

private:
    std::function<void(Sheet&)> m_check;
    QTimer m_timer;
};

// Must come first: it needs a catalogue with no sources, and it creates and imports the files all
// the other tests use.
TEST_F(SourcesWindow, ACatalogueWithoutSourcesShowsThePlaceholderThenItsSources)
{
    w().press(QKeySequence(QStringLiteral("Ctrl+6")));
    ASSERT_TRUE(panel());
    EXPECT_TRUE(panel()->showsPlaceholder());
    EXPECT_TRUE(SourcesPanel::visibleRows({}, {}).empty());

    using namespace MediaFixtures;
    photos = w().folder().makeFolder(QStringLiteral("Photos"));
    // mkpath makes 2023 as well as Trip, giving one photo at each of three depths.
    QDir().mkpath(photos + QStringLiteral("/2023/Trip"));
    writeCameraPhoto(photos + QStringLiteral("/a.jpg"), 320, 240);
    writeCameraPhoto(photos + QStringLiteral("/2023/b.jpg"), 340, 240);
    writeCameraPhoto(photos + QStringLiteral("/2023/Trip/c.jpg"), 360, 240);
    music = w().folder().makeFolder(QStringLiteral("Music"));
    writeAudio(music + QStringLiteral("/song.flac"), "flac", 1.0);
    ASSERT_TRUE(w().addMedia({ photos, music }));
    // Three photos and one song make four items. The outline is built separately from the import,
    // so both have to be finished before its rows can be relied on.
    ASSERT_TRUE(w().waitFor([] { return session().itemCount() == 4u && !session().folderOutline().isBuilding(); }));
    EXPECT_FALSE(panel()->showsPlaceholder());
}

// Checks which rows are open after a fresh build, after arrow keys and after a rescan.
TEST_F(SourcesWindow, SourcesOpenByThemselvesFoldersStartClosedAndStayAsTheUserLeftThem)
{
    const int source = rowOf(photos, QString());
    const int year = rowOf(photos, QStringLiteral("2023"));
    ASSERT_GE(source, 0);
    ASSERT_GE(year, 0);
    EXPECT_TRUE(shownLabels().contains(QStringLiteral("2023")));
    EXPECT_FALSE(shownLabels().contains(QStringLiteral("Trip"))) << "a folder starts closed";
    // The right arrow opens the row with the keyboard's focus.
    ASSERT_TRUE(clickRow(year));
    // The click before this gave the row the keyboard focus, and also chose it as a filter, which
    // is undone further down by clicking it again.
    w().press(Qt::Key_Right);
    EXPECT_TRUE(shownLabels().contains(QStringLiteral("Trip")));
    EXPECT_FALSE(panel()->handleArrow(year, true)) << "right on an open row is not handled";
    w().press(Qt::Key_Left);
    EXPECT_FALSE(shownLabels().contains(QStringLiteral("Trip")));
    ASSERT_TRUE(clickRow(year)); // the only folder chosen: the filter goes

    // A click on the source's own row filters; closing it is the user's, and a rescan's new
    // outline keeps it closed.
    panel()->toggleNode(tree().rows[std::size_t(source)].id());
    EXPECT_FALSE(shownLabels().contains(QStringLiteral("2023")));
    // Rescans, which builds a new outline. The wait for idle covers the scan and the next one the
    // outline that follows from it.
    w().press(QKeySequence(QStringLiteral("Ctrl+Shift+R")));
    ASSERT_TRUE(w().waitIdle());
    ASSERT_TRUE(w().waitFor([] { return !session().folderOutline().isBuilding(); }));
    EXPECT_FALSE(shownLabels().contains(QStringLiteral("2023")));
    // The row is searched for afresh because the index in source belongs to the outline before the
    // rescan. Opening it again leaves the panel as later tests expect.
    panel()->toggleNode(tree().rows[std::size_t(rowOf(photos, QString()))].id());
    EXPECT_TRUE(shownLabels().contains(QStringLiteral("2023")));
}

TEST_F(SourcesWindow, ClicksFilterTheWindowAndScaffoldsOnlyOpenAndClose)
{
    const int year = rowOf(photos, QStringLiteral("2023"));
    ASSERT_TRUE(clickRow(year));
    // c.jpg lies in 2023/Trip, so it is here only because the filter takes in subfolders.
    EXPECT_THAT(w().shownNames(), testing::UnorderedElementsAre("b.jpg", "c.jpg"));
    EXPECT_TRUE(panel()->isSelected(tree().rows[std::size_t(year)]));
    // Control adds a row to the filter, or takes it out if it is already chosen. After the second
    // such click only 2023 is left, and a plain click on that clears everything.
    ASSERT_TRUE(clickRow(rowOf(music, QString()), Qt::ControlModifier));
    EXPECT_THAT(w().shownNames(), testing::UnorderedElementsAre("b.jpg", "c.jpg", "song.flac"));
    ASSERT_TRUE(clickRow(rowOf(music, QString()), Qt::ControlModifier));
    ASSERT_TRUE(clickRow(year));
    EXPECT_EQ(w().shownNames().size(), 4) << "a second click on the only folder clears the filter";

    const int scaffold = scaffoldRow();
    ASSERT_GE(scaffold, 0);
    const std::size_t shown = panel()->shownRows().size();
    ASSERT_TRUE(clickRow(scaffold));
    // Closing the scaffold hides the rows below it, and the filter stays empty. The second click
    // opens it again and brings the count back to what it was.
    EXPECT_LT(panel()->shownRows().size(), shown);
    EXPECT_TRUE(session().displayList().filters().folderFilter.empty());
    ASSERT_TRUE(clickRow(scaffold));
    EXPECT_EQ(panel()->shownRows().size(), shown);

    QTest::mouseClick(panel()->subfolderToggle(), Qt::LeftButton);
    EXPECT_FALSE(session().displayList().filters().folderFilterIncludesSubfolders);
    // Switched back on, since the session's filters carry over to the next tests.
    QTest::mouseClick(panel()->subfolderToggle(), Qt::LeftButton);
    EXPECT_TRUE(session().displayList().filters().folderFilterIncludesSubfolders);
}

TEST_F(SourcesWindow, EachKindOfRowHasItsMenu)
{
    // With no parent given the menu belongs to the caller, hence the unique_ptr.
    std::unique_ptr<QMenu> volume(panel()->makeContextMenu(scaffoldRow(), nullptr));
    EXPECT_EQ(titles(volume.get()), QStringList { QStringLiteral("Show in File Manager") });
    std::unique_ptr<QMenu> folderMenu(panel()->makeContextMenu(rowOf(photos, QStringLiteral("2023")), nullptr));
    EXPECT_EQ(titles(folderMenu.get()),
        (QStringList { "Select Media Items", "Show in File Manager", "Remove from Catalogue\u2026" }));
    std::unique_ptr<QMenu> source(panel()->makeContextMenu(rowOf(photos, QString()), nullptr));
    EXPECT_EQ(titles(source.get()),
        (QStringList { "Select Media Items", "Show in File Manager", "Watch for Changes", "Clear Import Criteria",
            "Reset Folder Path\u2026", "Remove from Catalogue\u2026" }));
    EXPECT_FALSE(source->findChild<QAction*>(QStringLiteral("clearCriteria"))->isEnabled()) << "no rules to clear";
    EXPECT_FALSE(source->findChild<QAction*>(QStringLiteral("autoImport"))->isEnabled()) << "never watched";

    // Choosing an interval watches the source; the automatic import may be turned on then.
    source->findChild<QAction*>(QStringLiteral("watch-60"))->trigger();
    const std::int64_t id = rootAt(photos);
    EXPECT_EQ(session().rootsByID().at(id).watchInterval, WatchInterval::everyMinute);
    // The session's copy changes at once, while the store is written later, so the stored value
    // has to be waited for.
    EXPECT_TRUE(w().waitFor([&] { return storedRoot(id)->watchInterval == WatchInterval::everyMinute; }));
    // A new menu is made to see the new state; the check mark and the enabled entries are read
    // from it, not from the menu that was triggered.
    std::unique_ptr<QMenu> watched(panel()->makeContextMenu(rowOf(photos, QString()), nullptr));
    EXPECT_TRUE(watched->findChild<QAction*>(QStringLiteral("autoImport"))->isEnabled());
    EXPECT_TRUE(watched->findChild<QAction*>(QStringLiteral("watch-60"))->isChecked());
    watched->findChild<QAction*>(QStringLiteral("watch-0"))->trigger();
    EXPECT_EQ(session().rootsByID().at(id).watchInterval, WatchInterval::never);

    // While thumbnails are rebuilt, a source may not be removed, but its path may be reset.
    session().state().setRegenerating(true);
    std::unique_ptr<QMenu> busy(panel()->makeContextMenu(rowOf(photos, QString()), nullptr));
    EXPECT_FALSE(busy->findChild<QAction*>(QStringLiteral("remove"))->isEnabled());
    EXPECT_TRUE(busy->findChild<QAction*>(QStringLiteral("resetFolderPath"))->isEnabled());
    session().state().setRegenerating(false);

    std::unique_ptr<QMenu> select(panel()->makeContextMenu(rowOf(photos, QStringLiteral("2023")), nullptr));
    select->findChild<QAction*>(QStringLiteral("selectItems"))->trigger();
    // Selecting a folder's items reaches into its subfolders: c.jpg comes from Trip.
    EXPECT_THAT(w().selectedNames(), testing::UnorderedElementsAre("b.jpg", "c.jpg"));
}

TEST_F(SourcesWindow, RowsShowTheirPlaceSymbolAndHelp)
{
    const Branwick::FolderTree::Row& source = tree().rows[std::size_t(rowOf(photos, QString()))];
    EXPECT_EQ(panel()->symbolName(source), QStringLiteral("folder.fill"));
    EXPECT_EQ(panel()->helpText(source), QDir(photos).canonicalPath());
    EXPECT_FALSE(panel()->newCount(source));
    // A copy is marked offline, so the outline itself is untouched and no drive has to go away to
    // test the symbol and the help text.
    Branwick::FolderTree::Row offline = source;
    offline.isOffline = true;
    EXPECT_EQ(panel()->symbolName(offline), QStringLiteral("externaldrive.trianglebadge.exclamationmark"));
    EXPECT_TRUE(panel()->helpText(offline).endsWith(QStringLiteral(" \u2014 offline")));
    const Branwick::FolderTree::Row& year = tree().rows[std::size_t(rowOf(photos, QStringLiteral("2023")))];
    EXPECT_EQ(panel()->helpText(year), QDir(photos).canonicalPath() + QStringLiteral("/2023"));
    EXPECT_EQ(panel()->symbolName(year), QStringLiteral("folder"));
}

TEST_F(SourcesWindow, TheImportSheetStartsFromTheLastImportAndCancelDropsThePickedPaths)
{
    // Both preferences are written before the sheet opens: the stored criteria fill its name
    // field, and the one stored template gives the template picker something to offer besides
    // "None".
    ImportCriteria last;
    last.nameContains = QStringLiteral("IMG");
    w().preferences().setValue(QStringLiteral("lastImportCriteria"), last.toJSON().toUtf8());
    AnnotationTemplate trip;
    trip.name = QStringLiteral("Trip");
    w().preferences().setValue(QStringLiteral("annotationTemplates"), AnnotationTemplate::encodeList({ trip }));
    const QString more = w().folder().makeFolder(QStringLiteral("More"));
    MediaFixtures::writeCameraPhoto(more + QStringLiteral("/IMG_9.jpg"), 320, 240);

    // The check runs inside the sheet's modal loop. It has to close the sheet itself, here with
    // Escape, or the trigger below would not come back.
    SheetWatch<ImportCriteriaSheet> watch([](ImportCriteriaSheet& sheet) {
        EXPECT_EQ(sheet.title(), QStringLiteral("Import with Criteria"));
        EXPECT_EQ(sheet.form().nameContains, QStringLiteral("IMG"));
        EXPECT_FALSE(sheet.clearButton());
        EXPECT_TRUE(sheet.templatePicker() && sheet.templatePicker()->itemText(0) == QStringLiteral("None"));
        EXPECT_EQ(sheet.confirmButton()->text(), QStringLiteral("Import"));
        ImportCriteriaForm huge = sheet.form();
        huge.limitSize = true;
        // The largest 64-bit number, multiplied by 1024 or 1048576 to get bytes, overflows; the
        // form then builds nothing and Import is disabled.
        huge.minSizeValue = std::numeric_limits<std::int64_t>::max();
        sheet.setForm(huge);
        EXPECT_FALSE(sheet.confirmButton()->isEnabled()) << "a size no byte count can hold";
        QTest::keyClick(&sheet, Qt::Key_Escape);
    });
    // Queued before the trigger as the answer to the media panel. The queue being empty afterwards
    // proves that the panel was asked.
    w().mediaChoices.push_back({ more });
    ASSERT_TRUE(w().trigger({ "File", "Add Media with Criteria\u2026" }));
    ASSERT_TRUE(w().waitFor([&] { return watch.seen && !session().importJobs().isCriteriaSheetPresented(); }));
    EXPECT_TRUE(w().mediaChoices.empty()) << "the media panel came first";
    ASSERT_TRUE(w().waitIdle());
    EXPECT_EQ(session().itemCount(), 4u) << "cancelled: nothing imported";
    // The store is counted as well as the session, so an import that had reached only one of them
    // would show.
    EXPECT_EQ(w().inStore([](CatalogueStore& s) { return s.loadItems().size(); }), 4u);
    // The offscreen platform hands the activation to no window when a modal one closes.
    ASSERT_TRUE(w().waitActive(&w().window()));
}

// Goes through the sheet twice, first saving a rule and then clearing it, and checks both the
// stored source and the session's copy.
TEST_F(SourcesWindow, TheSourceSheetOfCatalogueInfoSavesTheRulesOrClearsThem)
{
    const std::int64_t id = rootAt(photos);
    w().press(QKeySequence(QStringLiteral("Ctrl+Alt+I")));
    auto* info = w().window().findChild<CatalogueInfoWindow*>();
    ASSERT_TRUE(info);
    ASSERT_TRUE(w().waitActive(info));
    info->selectTab(CatalogueInfoTab::sources);
    // The Photos row's Criteria… button.
    const auto criteriaButton = [&]() -> QPushButton* {
        for (QPushButton* button : info->sourcesTab()->findChildren<QPushButton*>()) {
            if (button->text() != QStringLiteral("Criteria\u2026") || !button->isVisible())
                continue;
            for (QWidget* label : button->parentWidget()->findChildren<QWidget*>()) {
                if (label->toolTip() == QDir(photos).canonicalPath())
                    return button;
            }
        }
        return nullptr;
    };
    const auto openSheet = [&]() -> ImportCriteriaSheet* {
        // Looked up anew on each poll, so the wait holds a current button and not one from rows
        // built earlier. The wait's own result is ignored; the null check below reports the
        // failure.
        QPushButton* button = nullptr;
        (void)w().waitFor([&] { return (button = criteriaButton()) && button->isEnabled(); });
        if (!button) {
            ADD_FAILURE() << "no Criteria… button shows for Photos";
            return nullptr;
        }
        QTest::mouseClick(button, Qt::LeftButton);
        ImportCriteriaSheet* sheet = nullptr;
        (void)w().waitFor([&] {
            // Takes a visible sheet only, since one closed earlier may still be a child of the
            // window.
            for (ImportCriteriaSheet* shown : info->findChildren<ImportCriteriaSheet*>())
                sheet = shown->isVisible() ? shown : sheet;
            return sheet != nullptr;
        });
        return sheet;
    };
    ImportCriteriaSheet* sheet = openSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->title(), QStringLiteral("Import Criteria for \u201CPhotos\u201D"));
    ASSERT_TRUE(sheet->clearButton());
    EXPECT_FALSE(sheet->clearButton()->isEnabled()) << "no rules to clear";
    EXPECT_FALSE(sheet->templatePicker());
    ImportCriteriaForm form = sheet->form();
    form.includeSubfolders = false;
    sheet->setForm(form);
    QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton);
    // The rules are saved after the click returns, so the store is polled. The chain of tests
    // guards against a source that is absent or has no criteria yet.
    ASSERT_TRUE(w().waitFor([&] {
        const std::optional<ImportRoot> root = storedRoot(id);
        return root && root->criteria && !root->criteria->includeSubfolders;
    }));
    EXPECT_TRUE(session().rootsByID().at(id).criteria);
    // Saving may leave work running; the sheet is opened again only when that is done.
    ASSERT_TRUE(w().waitIdle());

    sheet = openSheet();
    ASSERT_TRUE(sheet);
    EXPECT_FALSE(sheet->form().includeSubfolders);
    ASSERT_TRUE(sheet->clearButton()->isEnabled());
    QTest::mouseClick(sheet->clearButton(), Qt::LeftButton);
    EXPECT_TRUE(w().waitFor([&] { return !storedRoot(id)->criteria; }));
    EXPECT_FALSE(session().rootsByID().at(id).criteria);
    // Closed and waited for so that the next test's key presses reach the main window.
    info->close();
    ASSERT_TRUE(w().waitActive(&w().window()));
}

// Runs last, as it moves a.jpg away for good and leaves the catalogue with one missing file.
TEST_F(SourcesWindow, ResetPathsShowsWhatWasFoundForAFileGoneFromItsFolder)
{
    // a.jpg moves away; a rescan finds it missing.
    const QString moved = w().folder().makeFolder(QStringLiteral("Moved"));
    ASSERT_TRUE(QFile::rename(photos + QStringLiteral("/a.jpg"), moved + QStringLiteral("/a.jpg")));
    w().press(QKeySequence(QStringLiteral("Ctrl+Shift+R")));
    ASSERT_TRUE(w().waitIdle());
    ASSERT_TRUE(w().waitFor([] { return session().counts().missingCount() == 1; }));

    // Searched in a folder without it: the sheet says so and has nothing to accept.
    w().folderPicker.choices.push_back(w().folder().makeFolder(QStringLiteral("Empty")));
    ASSERT_TRUE(w().trigger({ "File", "Reset Paths\u2026" }));
    ResetPathsSheet* sheet = nullptr;
    ASSERT_TRUE(
        w().waitFor([&] { return (sheet = w().window().findChild<ResetPathsSheet*>()) && sheet->isVisible(); }));
    EXPECT_EQ(
        w().folderPicker.panels.back().message, QStringLiteral("Choose the folder to search for the 1 missing file."));
    EXPECT_TRUE(sheet->findChild<QWidget*>(QStringLiteral("noMatches")));
    EXPECT_FALSE(sheet->acceptAllButton()->isEnabled());
    const auto* still = sheet->findChild<QLabel*>(QStringLiteral("stillMissing"));
    ASSERT_TRUE(still);
    EXPECT_TRUE(still->text().startsWith(QStringLiteral("1 still missing"))) << still->text().toStdString();
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_FALSE(session().sourceCommands().pathProposals()) << "Escape drops the proposals";
    // The old sheet has to be gone before the next search, or findChild could return it in place
    // of the new one.
    EXPECT_TRUE(w().waitFor([&] { return !w().window().findChild<ResetPathsSheet*>(); }));

    // Searched where it went: a sheet of its own proposes it.
    w().folderPicker.choices.push_back(moved);
    ASSERT_TRUE(w().trigger({ "File", "Reset Paths\u2026" }));
    ASSERT_TRUE(
        w().waitFor([&] { return (sheet = w().window().findChild<ResetPathsSheet*>()) && sheet->isVisible(); }));
    // Asserted before the lines below look inside the optional, which would be undefined if it
    // were empty.
    ASSERT_TRUE(session().sourceCommands().pathProposals());
    ASSERT_EQ(session().sourceCommands().pathProposals()->proposals.size(), 1u);
    const std::int64_t item = session().sourceCommands().pathProposals()->proposals.front().itemID;
    // Each proposal's button carries the item's id in its name, so this ties the row in the sheet
    // to the proposal.
    EXPECT_TRUE(sheet->findChild<QPushButton*>(QStringLiteral("accept-%1").arg(item)));
    EXPECT_EQ(ResetPathsSheet::summary(*session().sourceCommands().pathProposals()),
        QStringLiteral("1 of 1 missing file found here."));
    // Escape again, so the proposal is dropped without being accepted.
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_TRUE(w().waitFor([&] { return !w().window().findChild<ResetPathsSheet*>(); }));
}

} // namespace
