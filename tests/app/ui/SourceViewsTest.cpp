// The views of the sources: the import criteria sheet and its form, the reset-paths sheet and the
// sources panel, offscreen.

#include "UiTestSupport.h"

#include "app/model/AnnotationTemplate.h"
#include "app/session/DisplayList.h"
#include "app/session/FolderOutline.h"
#include "app/session/ImportJobs.h"
#include "app/session/OrganizePanel.h"
#include "app/session/SourceCommands.h"
#include "app/ui/ImportCriteriaForm.h"
#include "app/ui/ImportCriteriaSheet.h"
#include "app/ui/ResetPathsSheet.h"
#include "app/ui/SourcesPanel.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <limits>

using namespace Trovella;

namespace {

using Branwick::MediaKind;

// --- The criteria form ---

struct FillCase {
    std::int64_t bytes;
    std::int64_t shown;
    SizeUnit unit;
    std::int64_t savedAgain;
};

class CriteriaSizes : public testing::TestWithParam<FillCase> { };

TEST_P(CriteriaSizes, ShowInTheLargestWholeUnitAndSaveFromWhatIsShown)
{
    ImportCriteria criteria;
    criteria.minFileSize = GetParam().bytes;
    ImportCriteriaForm form = ImportCriteriaForm::initial(Branwick::Date { 0 });
    form.fill(criteria);
    EXPECT_TRUE(form.limitSize);
    EXPECT_EQ(form.minSizeValue, GetParam().shown);
    EXPECT_EQ(form.sizeUnit, GetParam().unit);
    EXPECT_EQ(form.built()->minFileSize, GetParam().savedAgain);
}

INSTANTIATE_TEST_SUITE_P(Bytes, CriteriaSizes,
    testing::Values(FillCase { 2097152, 2, SizeUnit::megabytes, 2097152 },
        FillCase { 1500, 1, SizeUnit::kilobytes, 1024 }, FillCase { 0, 1, SizeUnit::kilobytes, 1024 },
        FillCase { 1572864, 1536, SizeUnit::kilobytes, 1572864 }));

TEST(CriteriaForm, BuildsWhatTheControlsSayAndRefusesSizesPast64Bits)
{
    ImportCriteriaForm form = ImportCriteriaForm::initial(Branwick::Date { 2592000 + 10 });
    EXPECT_EQ(form.modifiedAfter, Branwick::Date { 10 });
    EXPECT_TRUE(form.built()->isUnrestricted()) << "a first sheet restricts nothing";
    form.nameContains = QStringLiteral("  ");
    form.limitKinds = true;
    form.kinds.clear();
    form.limitSize = true;
    form.minSizeValue = -5;
    form.sizeUnit = SizeUnit::kilobytes;
    const ImportCriteria built = *form.built();
    EXPECT_EQ(built.nameContains, QStringLiteral("  ")) << "the name is kept as typed";
    EXPECT_EQ(built.kinds, std::set<MediaKind> {}) << "an empty kind set admits nothing";
    EXPECT_EQ(built.minFileSize, 0) << "a negative size counts as none";
    form.minSizeValue = 3;
    EXPECT_EQ(form.built()->minFileSize, 3072);
    form.sizeUnit = SizeUnit::megabytes;
    form.minSizeValue = 8796093022207;
    EXPECT_EQ(form.built()->minFileSize, 8796093022207 * 1048576);
    form.minSizeValue = 8796093022208;
    EXPECT_FALSE(form.built()) << "a size no byte count can hold is refused";

    ImportCriteria emptyKinds;
    emptyKinds.kinds.emplace();
    ImportCriteriaForm filled = ImportCriteriaForm::initial(Branwick::Date { 0 });
    filled.fill(emptyKinds);
    EXPECT_TRUE(filled.limitKinds);
    EXPECT_EQ(filled.kinds.size(), 3u) << "the kinds shown stay as they were";
}

class SourceViewsTest : public UiTest::DelegateTest {
protected:
    void SetUp() override
    {
        window = new CatalogueWindow(*delegate);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }
    CatalogueSession& session() { return window->session(); }
    // Sources at folders below the temporary folder, each with items at the given paths.
    std::vector<std::int64_t> addSources(const std::vector<std::pair<QString, QStringList>>& sources)
    {
        const auto store = session().ensureStore();
        std::vector<std::int64_t> ids;
        for (const auto& [name, paths] : sources) {
            const QString path = folder.makeFolder(name);
            ids.push_back(store
                              ->submit([&](CatalogueStore& s) {
                                  const ImportRoot root = s.addRoot(path, std::nullopt);
                                  std::vector<Branwick::PendingItem> items;
                                  for (const QString& relative : paths) {
                                      Branwick::PendingItem item;
                                      item.relativePath = relative;
                                      item.name = relative.section(QLatin1Char('/'), -1);
                                      items.push_back(item);
                                  }
                                  s.upsertItems(items, root.id);
                                  return root.id;
                              })
                              .get());
        }
        bool reloaded = false;
        session().reloadFromStore([&](std::exception_ptr) { reloaded = true; });
        EXPECT_TRUE(UiTest::waitUntil([&] { return reloaded; }));
        return ids;
    }

    QPointer<CatalogueWindow> window;
};

TEST_F(SourceViewsTest, TheImportSheetStartsFromTheLastImportAndCancelDropsThePickedPaths)
{
    ImportCriteria last;
    last.nameContains = QStringLiteral("IMG");
    settings.setValue(QStringLiteral("lastImportCriteria"), last.toJSON().toUtf8());
    AnnotationTemplate trip;
    trip.name = QStringLiteral("Trip");
    settings.setValue(QStringLiteral("annotationTemplates"), AnnotationTemplate::encodeList({ trip }));
    ImportCriteriaSheet sheet(session(), &settings, nullptr, window);
    EXPECT_EQ(sheet.title(), QStringLiteral("Import with Criteria"));
    EXPECT_EQ(sheet.form().nameContains, QStringLiteral("IMG"));
    EXPECT_FALSE(sheet.clearButton());
    ASSERT_TRUE(sheet.templatePicker());
    EXPECT_EQ(sheet.templatePicker()->itemText(0), QStringLiteral("None"));
    EXPECT_EQ(sheet.confirmButton()->text(), QStringLiteral("Import"));

    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_EQ(sheet.result(), QDialog::Rejected);
    EXPECT_FALSE(session().importJobs().isCriteriaSheetPresented());

    ImportCriteriaForm huge = sheet.form();
    huge.limitSize = true;
    huge.minSizeValue = std::numeric_limits<std::int64_t>::max();
    sheet.setForm(huge);
    EXPECT_FALSE(sheet.confirmButton()->isEnabled());
}

TEST_F(SourceViewsTest, TheSourceSheetSavesTheRulesOrClearsThem)
{
    const std::int64_t id = addSources({ { QStringLiteral("Photos"), { QStringLiteral("a.jpg") } } }).front();
    ImportRoot root = session().rootsByID().at(id);
    {
        ImportCriteriaSheet sheet(session(), &settings, &root, window);
        EXPECT_EQ(sheet.title(), QStringLiteral("Import Criteria for \u201CPhotos\u201D"));
        ASSERT_TRUE(sheet.clearButton());
        EXPECT_FALSE(sheet.clearButton()->isEnabled()) << "no rules to clear";
        EXPECT_FALSE(sheet.templatePicker());
        ImportCriteriaForm form = sheet.form();
        form.includeSubfolders = false;
        sheet.setForm(form);
        sheet.save();
    }
    ASSERT_TRUE(session().rootsByID().at(id).criteria);
    EXPECT_FALSE(session().rootsByID().at(id).criteria->includeSubfolders);
    root = session().rootsByID().at(id);
    ImportCriteriaSheet sheet(session(), &settings, &root, window);
    EXPECT_FALSE(sheet.form().includeSubfolders);
    EXPECT_TRUE(sheet.clearButton()->isEnabled());
    sheet.clearCriteria();
    EXPECT_FALSE(session().rootsByID().at(id).criteria);
}

TEST_F(SourceViewsTest, TheResetPathsSheetSaysWhatWasFoundAndWhatIsLeft)
{
    struct Headline {
        int found;
        int unmatched;
        const char* text;
    };
    for (const Headline& headline :
        { Headline { 1, 0, "1 of 1 missing file found here." }, Headline { 0, 1, "0 of 1 missing file found here." },
            Headline { 2, 3, "2 of 5 missing files found here." } }) {
        PathProposals proposals;
        proposals.unmatched = headline.unmatched;
        for (int i = 0; i < headline.found; ++i)
            proposals.proposals.push_back(
                { i + 1, QStringLiteral("a.jpg"), QStringLiteral("old/a.jpg"), QStringLiteral("a.jpg") });
        EXPECT_EQ(ResetPathsSheet::summary(proposals), QString::fromUtf8(headline.text));
    }

    PathProposals nothing;
    nothing.destinationPath = QStringLiteral("/Volumes/Backup/Photos");
    nothing.unmatched = 3;
    session().sourceCommands().setPathProposals(nothing);
    ResetPathsSheet sheet(session(), nothing, window);
    EXPECT_TRUE(sheet.findChild<QWidget*>(QStringLiteral("noMatches")));
    EXPECT_FALSE(sheet.acceptAllButton()->isEnabled());
    const auto* still = sheet.findChild<QLabel*>(QStringLiteral("stillMissing"));
    ASSERT_TRUE(still);
    EXPECT_TRUE(still->text().startsWith(QStringLiteral("3 still missing")));
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_FALSE(session().sourceCommands().pathProposals()) << "Escape drops the proposals";
}

TEST_F(SourceViewsTest, TheWindowShowsProposalsInASheetOfTheirOwn)
{
    PathProposals found;
    found.destinationPath = QStringLiteral("/x");
    found.proposals.push_back({ 7, QStringLiteral("a.jpg"), QStringLiteral("a.jpg"), QStringLiteral("b/a.jpg") });
    session().sourceCommands().setPathProposals(found);
    auto* sheet = window->findChild<ResetPathsSheet*>();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(sheet->findChild<QPushButton*>(QStringLiteral("accept-7")));
    session().sourceCommands().setPathProposals(std::nullopt);
    EXPECT_TRUE(UiTest::waitUntil([&] { return !window->findChild<ResetPathsSheet*>(); }));
}

class SourcesPanelTest : public SourceViewsTest {
protected:
    void SetUp() override
    {
        SourceViewsTest::SetUp();
        ids = addSources(
            { { QStringLiteral("Photos"),
                  { QStringLiteral("a.jpg"), QStringLiteral("2023/b.jpg"), QStringLiteral("2023/Trip/c.jpg") } },
                { QStringLiteral("Music"), { QStringLiteral("song.mp3") } } });
        session().organizePanel().setSidebarMode(Branwick::SidebarMode::sources);
        ASSERT_TRUE(UiTest::waitUntil([&] { return !session().folderOutline().folderTree().rows.empty(); }));
        panel = std::make_unique<SourcesPanel>(session());
        panel->resize(260, 400);
        panel->show();
    }
    const Branwick::FolderTree& tree() { return session().folderOutline().folderTree(); }
    int rowOf(std::int64_t rootID, const QString& path)
    {
        for (std::size_t i = 0; i < tree().rows.size(); ++i) {
            if (tree().rows[i].term == Branwick::FolderTerm { rootID, path })
                return int(i);
        }
        return -1;
    }
    std::vector<QString> shownLabels()
    {
        std::vector<QString> labels;
        for (int row : panel->shownRows())
            labels.push_back(tree().rows[std::size_t(row)].label);
        return labels;
    }
    static QStringList titles(QMenu* menu)
    {
        QStringList texts;
        for (QAction* action : menu->actions()) {
            if (!action->isSeparator())
                texts << action->text();
        }
        return texts;
    }

    std::vector<std::int64_t> ids;
    std::unique_ptr<SourcesPanel> panel;
};

TEST_F(SourcesPanelTest, SourcesOpenByThemselvesFoldersStartClosedAndStayAsTheUserLeftThem)
{
    const int photos = rowOf(ids[0], QString());
    const int year = rowOf(ids[0], QStringLiteral("2023"));
    ASSERT_GE(photos, 0);
    ASSERT_GE(year, 0);
    std::vector<QString> labels = shownLabels();
    EXPECT_NE(std::find(labels.begin(), labels.end(), QStringLiteral("2023")), labels.end());
    EXPECT_EQ(std::find(labels.begin(), labels.end(), QStringLiteral("Trip")), labels.end())
        << "a folder starts closed";
    EXPECT_TRUE(panel->handleArrow(year, true));
    labels = shownLabels();
    EXPECT_NE(std::find(labels.begin(), labels.end(), QStringLiteral("Trip")), labels.end());
    EXPECT_FALSE(panel->handleArrow(year, true)) << "right on an open row is not handled";

    panel->toggleNode(tree().rows[std::size_t(photos)].id());
    session().rebuildDisplayItems(); // a new outline keeps what the user closed
    ASSERT_TRUE(UiTest::waitUntil([&] { return !session().folderOutline().isBuilding(); }));
    labels = shownLabels();
    EXPECT_EQ(std::find(labels.begin(), labels.end(), QStringLiteral("2023")), labels.end());
}

TEST_F(SourcesPanelTest, ClicksFilterTheWindowAndScaffoldsOnlyOpenAndClose)
{
    const int year = rowOf(ids[0], QStringLiteral("2023"));
    panel->activateRow(year, false);
    EXPECT_EQ(session().displayList().size(), 2u);
    EXPECT_TRUE(panel->isSelected(tree().rows[std::size_t(year)]));
    panel->activateRow(rowOf(ids[1], QString()), true);
    EXPECT_EQ(session().displayList().size(), 3u);
    panel->activateRow(rowOf(ids[1], QString()), true);
    panel->activateRow(year, false);
    EXPECT_EQ(session().displayList().size(), 4u) << "a second click on the only folder clears the filter";

    int scaffold = -1;
    for (std::size_t i = 0; i < tree().rows.size() && scaffold < 0; ++i) {
        if (tree().rows[i].isPathScaffold)
            scaffold = int(i);
    }
    ASSERT_GE(scaffold, 0);
    const std::size_t shown = panel->shownRows().size();
    panel->activateRow(scaffold, false);
    EXPECT_LT(panel->shownRows().size(), shown);
    EXPECT_TRUE(session().displayList().filters().folderFilter.empty());

    panel->subfolderToggle()->click();
    EXPECT_FALSE(session().displayList().filters().folderFilterIncludesSubfolders);
}

TEST_F(SourcesPanelTest, EachKindOfRowHasItsMenu)
{
    int scaffold = -1;
    for (std::size_t i = 0; i < tree().rows.size() && scaffold < 0; ++i) {
        if (tree().rows[i].isPathScaffold)
            scaffold = int(i);
    }
    std::unique_ptr<QMenu> volume(panel->makeContextMenu(scaffold, nullptr));
    EXPECT_EQ(titles(volume.get()), QStringList { QStringLiteral("Show in File Manager") });
    std::unique_ptr<QMenu> folderMenu(panel->makeContextMenu(rowOf(ids[0], QStringLiteral("2023")), nullptr));
    EXPECT_EQ(titles(folderMenu.get()),
        (QStringList { "Select Media Items", "Show in File Manager", "Remove from Catalogue\u2026" }));
    std::unique_ptr<QMenu> source(panel->makeContextMenu(rowOf(ids[0], QString()), nullptr));
    EXPECT_EQ(titles(source.get()),
        (QStringList { "Select Media Items", "Show in File Manager", "Watch for Changes", "Clear Import Criteria",
            "Reset Folder Path\u2026", "Remove from Catalogue\u2026" }));
    EXPECT_FALSE(source->findChild<QAction*>(QStringLiteral("clearCriteria"))->isEnabled()) << "no rules to clear";
    EXPECT_FALSE(source->findChild<QAction*>(QStringLiteral("autoImport"))->isEnabled()) << "never watched";

    // Choosing an interval watches the source; the automatic import may be turned on then.
    source->findChild<QAction*>(QStringLiteral("watch-60"))->trigger();
    EXPECT_EQ(session().rootsByID().at(ids[0]).watchInterval, WatchInterval::everyMinute);
    std::unique_ptr<QMenu> watched(panel->makeContextMenu(rowOf(ids[0], QString()), nullptr));
    EXPECT_TRUE(watched->findChild<QAction*>(QStringLiteral("autoImport"))->isEnabled());
    EXPECT_TRUE(watched->findChild<QAction*>(QStringLiteral("watch-60"))->isChecked());

    session().state().setRegenerating(true);
    std::unique_ptr<QMenu> busy(panel->makeContextMenu(rowOf(ids[0], QString()), nullptr));
    EXPECT_FALSE(busy->findChild<QAction*>(QStringLiteral("remove"))->isEnabled());
    EXPECT_TRUE(busy->findChild<QAction*>(QStringLiteral("resetFolderPath"))->isEnabled());
    session().state().setRegenerating(false);

    std::unique_ptr<QMenu> select(panel->makeContextMenu(rowOf(ids[0], QStringLiteral("2023")), nullptr));
    select->findChild<QAction*>(QStringLiteral("selectItems"))->trigger();
    EXPECT_EQ(session().selection().size(), 2u);
}

TEST_F(SourcesPanelTest, RowsShowTheirPlaceSymbolAndBadge)
{
    const Branwick::FolderTree::Row& source = tree().rows[std::size_t(rowOf(ids[0], QString()))];
    EXPECT_EQ(panel->symbolName(source), QStringLiteral("folder.fill"));
    EXPECT_TRUE(panel->helpText(source).endsWith(QStringLiteral("/Photos")));
    EXPECT_FALSE(panel->newCount(source));
    Branwick::FolderTree::Row offline = source;
    offline.isOffline = true;
    EXPECT_EQ(panel->symbolName(offline), QStringLiteral("externaldrive.trianglebadge.exclamationmark"));
    EXPECT_TRUE(panel->helpText(offline).endsWith(QStringLiteral(" \u2014 offline")));
    const Branwick::FolderTree::Row& year = tree().rows[std::size_t(rowOf(ids[0], QStringLiteral("2023")))];
    EXPECT_TRUE(panel->helpText(year).endsWith(QStringLiteral("/Photos/2023")));
    EXPECT_EQ(panel->symbolName(year), QStringLiteral("folder"));
    EXPECT_FALSE(panel->showsPlaceholder());
}

TEST_F(SourceViewsTest, ACatalogueWithoutSourcesShowsThePlaceholder)
{
    session().ensureStore();
    session().organizePanel().setSidebarMode(Branwick::SidebarMode::sources);
    SourcesPanel panel(session());
    EXPECT_TRUE(panel.showsPlaceholder());
    EXPECT_TRUE(SourcesPanel::visibleRows({}, {}).empty());
}

} // namespace
