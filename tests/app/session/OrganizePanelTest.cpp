/*
 * Drives the organize panel through a whole session: clicks on facet rows become filters of the
 * display list, and the panel counts each facet value over what is left. Filtering takes effect at
 * once, while counts follow after a delay and, for large scopes, from a background job, so the
 * tests wait with countSettled() before they read them. Small catalogues go through the store with
 * real metadata, keywords and annotations; large ones are put straight into the library by a
 * replaced loader. The remaining tests cover selecting by facet, giving terms to dropped items,
 * and a metadata load whose index was invalidated while it ran.
 */
#include "SessionTestSupport.h"

#include "app/session/BackgroundTask.h"
#include "app/session/DisplayList.h"
#include "app/session/MetadataIndex.h"
#include "app/session/OrganizePanel.h"
#include "app/session/TermsByID.h"
#include "app/session/UndoManager.h"

#include "Branwick/PendingItem.h"

#include <QSignalSpy>
#include <QThreadPool>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace Trovella;
using Branwick::FacetKind;
using Branwick::FacetTerm;
using Branwick::SidebarMode;

namespace {

FacetTerm keyword(const char* value)
{
    return FacetTerm { FacetKind::keyword, QString::fromUtf8(value) };
}
FacetTerm date(const char* value)
{
    return FacetTerm { FacetKind::date, QString::fromUtf8(value) };
}

// --- Clicks on facet rows ---

struct ToggleCase {
    // With extending set, a click adds or removes just the clicked term; without it, the click
    // decides the whole selection of that term's kind.
    const char* description;
    std::set<FacetTerm> before;
    FacetTerm clicked;
    bool extending;
    std::set<FacetTerm> after;
};
void PrintTo(const ToggleCase& c, std::ostream* out)
{
    *out << c.description;
}

// SessionTest already brings in testing::Test, so the parameter comes through WithParamInterface;
// TestWithParam would add a second Test base.
class FacetToggle : public SessionTest, public testing::WithParamInterface<ToggleCase> { };

TEST_P(FacetToggle, ChangesTheSelection)
{
    auto session = makeSession();
    const ToggleCase& c = GetParam();
    session->displayList().setFacetFilter(c.before);
    // Created after the starting filter is set, so that it counts only the signals of the click.
    QSignalSpy changes(&session->displayList(), &DisplayList::filtersChanged);
    session->organizePanel().toggleFacet(c.clicked.kind, c.clicked.value, c.extending);
    EXPECT_EQ(session->displayList().filters().facetFilter, c.after);
    // One click must give one signal, even when it both drops and keeps terms. The zero branch
    // would serve a case whose selection stays the same.
    EXPECT_EQ(changes.count(), c.before == c.after ? 0 : 1);
}

// The first two cases differ in what else is selected: a plain click on A with A and B selected
// leaves A, while a click on a kind's only selected value clears that kind.
INSTANTIATE_TEST_SUITE_P(Clicks, FacetToggle,
    testing::Values(
        ToggleCase { "a click replaces the kind's selection and keeps other kinds",
            { keyword("A"), keyword("B"), date("2024") }, keyword("A"), false, { keyword("A"), date("2024") } },
        ToggleCase { "a click on the only value of a kind clears the kind", { keyword("A"), date("2024") },
            date("2024"), false, { keyword("A") } },
        ToggleCase { "an extending click adds", { keyword("A") }, keyword("C"), true, { keyword("A"), keyword("C") } },
        ToggleCase { "an extending click on a selected term removes it", { keyword("A"), keyword("C") }, keyword("A"),
            true, { keyword("C") } },
        ToggleCase {
            "a click on an unselected value of an empty kind selects it", {}, date("2023"), false, { date("2023") } }));

// --- A session with stored items ---

class OrganizePanelTest : public SessionTest {
protected:
    // Opens the store up front, because store() below uses session->store() without creating it.
    void SetUp() override
    {
        session = makeSession();
        session->ensureStore();
    }
    // The loader is static and so outlives the session; left in place, loadMany's synthetic items
    // would turn up in later tests.
    void TearDown() override { CatalogueSession::itemLibraryLoader() = nullptr; }

    // An empty optional leaves that piece of data out of the item altogether.
    struct Stored {
        const char* name;
        int year;
        std::optional<const char*> keyword;
        std::optional<const char*> country;
        std::optional<const char*> make;
    };
    // Stores the items with their keywords, annotated countries and camera makes, then reloads.
    std::vector<ItemID> store(const std::vector<Stored>& items)
    {
        auto ids
            = session->store()
                  ->submit([&](CatalogueStore& s) {
                      const ImportRoot root = s.addRoot(folder.path(), std::nullopt);
                      std::vector<Branwick::PendingItem> pending;
                      for (const Stored& item : items) {
                          Branwick::PendingItem p;
                          p.name = p.relativePath = QString::fromUtf8(item.name);
                          // Noon UTC on 1 March: the start of the day plus 43200 seconds, which is
                          // 12 hours. With an offset of 0 the capture year is the year given, well
                          // away from any change of day or year.
                          p.captureDate = Branwick::Date {
                              double(QDate(item.year, 3, 1).startOfDay(QTimeZone::utc()).toSecsSinceEpoch()) + 43200
                          };
                          p.captureOffset = 0;
                          // The model is fixed, so a make of "Canon" shows up as the device "Canon
                          // X1".
                          if (item.make)
                              p.metadataJSON = QStringLiteral(R"({"{TIFF}":{"Make":"%1","Model":"X1"}})")
                                                   .arg(QString::fromUtf8(*item.make));
                          pending.push_back(p);
                      }
                      std::vector<ItemID> stored;
                      for (const MediaItem& item : s.upsertItems(pending, root.id))
                          stored.push_back(item.id);
                      std::map<ItemID, std::set<QString>> keywords;
                      std::map<ItemID, ItemAnnotations> annotations;
                      for (std::size_t i = 0; i < items.size(); ++i) {
                          if (items[i].keyword)
                              keywords[stored[i]] = { QString::fromUtf8(*items[i].keyword) };
                          if (items[i].country) {
                              ItemAnnotations annotation;
                              annotation.country = QString::fromUtf8(*items[i].country);
                              // Each item gets a city of its own, such as "Town 0" and "Town 1",
                              // so items that share a country never share a city.
                              annotation.city = QStringLiteral("Town %1").arg(i);
                              annotations[stored[i]] = annotation;
                          }
                      }
                      // Terms and annotations are keyed by item ID, so they can be written only
                      // after the items have been stored.
                      s.setTerms(QStringLiteral("keywords"), keywords);
                      s.setAnnotations(annotations);
                      return stored;
                  })
                  .get();
        reload(*session);
        return ids;
    }

    // Many synthetic items straight into the library, with alternating type identifiers.
    void loadMany(int count)
    {
        // Replaces the way the library is loaded, so these items never enter the store. The count
        // is captured by value because the loader runs later, during a reload.
        CatalogueSession::itemLibraryLoader() = [count](const QString&) {
            auto library = std::make_shared<ItemLibrary>();
            std::vector<MediaItem> items;
            // Odd numbers are JPEGs and even ones PNGs; every fourth item is a video, and since
            // multiples of four are even, all videos are PNGs.
            for (int i = 1; i <= count; ++i) {
                MediaItem item;
                item.id = i;
                item.rootID = 1;
                item.name = item.relativePath = QStringLiteral("%1.jpg").arg(i);
                item.contentTypeIdentifier = i % 2 ? QStringLiteral("public.jpeg") : QStringLiteral("public.png");
                item.kind = i % 4 == 0 ? Branwick::MediaKind::video : Branwick::MediaKind::image;
                items.push_back(item);
            }
            library->merge(std::move(items));
            return library;
        };
        reload(*session);
    }

    // Turns the rows of one kind into a map from value to count. Indexing the result with a value
    // that has no row gives 0.
    std::map<QString, int> counts(FacetKind kind) const
    {
        std::map<QString, int> result;
        for (const auto& row : panel().facetModel().rowsFor(kind))
            result.emplace(row.term.value, row.count);
        return result;
    }

    OrganizePanel& panel() const { return session->organizePanel(); }
    // A count is either waiting for its delay or running; a test must wait for both to end, or it
    // may read the old counts.
    bool countSettled() const { return !panel().isRecountScheduled() && !panel().isCounting(); }

    std::unique_ptr<CatalogueSession> session;
};

TEST_F(OrganizePanelTest, EnteringOrganizeLoadsMetadataAndCountsEveryKind)
{
    store({ { "a.jpg", 2024, "Beach", "France", "Canon" }, { "b.jpg", 2023, "Beach", std::nullopt, "Canon" },
        { "c.jpg", 2024, std::nullopt, "France", std::nullopt } });
    // Storing and reloading items does not load the metadata; entering the organize mode does.
    EXPECT_FALSE(session->metadataIndex().isLoaded());
    QSignalSpy rebuilds(&session->displayList(), &DisplayList::rebuilt);
    panel().setSidebarMode(SidebarMode::organize);
    EXPECT_EQ(rebuilds.count(), 1);
    ASSERT_TRUE(pumpUntil([&] { return session->metadataIndex().isLoaded() && countSettled(); }));
    // Waited for separately, because the device rows may appear later than the moment the counts
    // first settle.
    ASSERT_TRUE(pumpUntil([&] { return !counts(FacetKind::device).empty(); }));
    EXPECT_EQ(counts(FacetKind::keyword), (std::map<QString, int> { { u"Beach"_qs, 2 } }));
    // The item without a make has no device, so the only device row counts two.
    EXPECT_EQ(counts(FacetKind::device), (std::map<QString, int> { { u"Canon X1"_qs, 2 } }));
    // The two French items are in "Town 0" and "Town 2", yet the country's own row counts both.
    EXPECT_EQ(counts(FacetKind::place)[u"France"_qs], 2);
    EXPECT_EQ(counts(FacetKind::date)[u"2024"_qs], 2);

    // Assigning the mode it is in changes nothing.
    rebuilds.clear();
    panel().setSidebarMode(SidebarMode::organize);
    EXPECT_EQ(rebuilds.count(), 0);

    // Leaving the mode empties the counts and the device names.
    panel().setSidebarMode(SidebarMode::info);
    EXPECT_TRUE(panel().facetModel().isEmpty());
    // Outside the organize mode a refresh must leave the device names empty and not fill them
    // again.
    panel().refreshFacetDeviceMap();
    EXPECT_TRUE(panel().facetDeviceByID().empty());
}

TEST_F(OrganizePanelTest, FacetSelectionNarrowsTheDisplayAndRecountsAfterADelay)
{
    const auto ids = store({ { "a.jpg", 2024, "Beach", std::nullopt, std::nullopt },
        { "b.jpg", 2023, "Beach", std::nullopt, std::nullopt },
        { "c.jpg", 2024, "Snow", std::nullopt, std::nullopt } });
    panel().setSidebarMode(SidebarMode::organize);
    ASSERT_TRUE(pumpUntil([&] { return session->metadataIndex().isLoaded() && countSettled(); }));

    // Attached once the first count has settled, so that only models from the clicks below are
    // counted.
    QSignalSpy models(&panel(), &OrganizePanel::facetModelChanged);
    // 2024 leaves a.jpg and c.jpg, and Beach then leaves a.jpg alone. The extending click starts
    // the keyword selection, as none was there before.
    panel().toggleFacet(FacetKind::date, u"2024"_qs, false);
    panel().toggleFacet(FacetKind::keyword, u"Beach"_qs, true);
    EXPECT_EQ(session->displayList().size(), 1u);
    // Two changes in a row: the count waits, then runs once.
    EXPECT_TRUE(panel().isRecountScheduled());
    // The display is already narrowed, but the panel still holds its old counts.
    EXPECT_EQ(models.count(), 0);
    ASSERT_TRUE(pumpUntil([&] { return countSettled(); }));
    EXPECT_EQ(models.count(), 1);
    // Each kind is counted over the other kind's selection.
    EXPECT_EQ(counts(FacetKind::keyword), (std::map<QString, int> { { u"Beach"_qs, 1 }, { u"Snow"_qs, 1 } }));
    // Beach is on a.jpg and b.jpg, so each year counts one. 2023 keeps its row although 2024 is
    // selected, because a kind's own selection does not limit its counts.
    EXPECT_EQ(counts(FacetKind::date)[u"2024"_qs], 1);
    EXPECT_EQ(counts(FacetKind::date)[u"2023"_qs], 1);
    EXPECT_EQ(session->displayList().rows().size(), 1u);
    EXPECT_EQ(session->library().ids()[session->displayList().rows()[0]], ids[0]);
}

TEST_F(OrganizePanelTest, DuringAnImportFacetsFilterButAreNotRecounted)
{
    store({ { "a.jpg", 2024, "Beach", std::nullopt, std::nullopt },
        { "b.jpg", 2023, "Beach", std::nullopt, std::nullopt },
        { "c.jpg", 2024, "Snow", std::nullopt, std::nullopt } });
    panel().setSidebarMode(SidebarMode::organize);
    ASSERT_TRUE(pumpUntil([&] { return session->metadataIndex().isLoaded() && countSettled(); }));
    // Kept for comparison: Beach 2 and Snow 1, counted before any filter.
    const auto keywords = counts(FacetKind::keyword);

    session->state().setImporting(true);
    QSignalSpy models(&panel(), &OrganizePanel::facetModelChanged);
    panel().toggleFacet(FacetKind::date, u"2024"_qs, false);
    // The filter itself works during the import: a.jpg and c.jpg are left.
    EXPECT_EQ(session->displayList().size(), 2u);
    ASSERT_TRUE(pumpUntil([&] { return countSettled(); }));
    EXPECT_EQ(models.count(), 0);
    EXPECT_EQ(counts(FacetKind::keyword), keywords);

    session->state().setImporting(false);
    // The rebuild, made once the import flag is off, is what leads to a new count.
    session->displayList().rebuild();
    // The settled state alone could hold before a new count has begun, so the wait also asks for a
    // changed model.
    ASSERT_TRUE(pumpUntil([&] { return countSettled() && models.count() > 0; }));
    // The 2024 filter set during the import now shows in the counts: a.jpg gives Beach 1 and c.jpg
    // Snow 1.
    EXPECT_EQ(counts(FacetKind::keyword), (std::map<QString, int> { { u"Beach"_qs, 1 }, { u"Snow"_qs, 1 } }));
}

TEST_F(OrganizePanelTest, SelectingByFacetTakesInEveryMatchingDisplayedItem)
{
    const auto ids = store({ { "a.jpg", 2024, std::nullopt, "France", std::nullopt },
        { "b.jpg", 2023, std::nullopt, "France", std::nullopt },
        { "c.jpg", 2024, std::nullopt, "Spain", std::nullopt } });
    // Only the selection changes here; the organize mode is not needed, and no filter is set.
    panel().selectItemsWithFacet(FacetKind::date, u"2024"_qs);
    EXPECT_EQ(session->selection(), (ItemIDSet { ids[0], ids[2] }));
    // The focus goes to a selected item, here the first displayed one.
    EXPECT_EQ(session->focusedItemID(), session->library().ids()[session->displayList().rows()[0]]);
    // A country takes in all its cities.
    panel().selectItemsWithFacet(FacetKind::place, u"France"_qs);
    EXPECT_EQ(session->selection(), (ItemIDSet { ids[0], ids[1] }));
    // No match changes nothing.
    panel().selectItemsWithFacet(FacetKind::place, u"Italy"_qs);
    EXPECT_EQ(session->selection(), (ItemIDSet { ids[0], ids[1] }));
}

TEST_F(OrganizePanelTest, DropsOnTermRowsGiveTheTermAsOneUndoableStep)
{
    const auto ids = store({ { "a.jpg", 2024, std::nullopt, std::nullopt, std::nullopt },
        { "b.jpg", 2024, std::nullopt, std::nullopt, std::nullopt } });
    // Looks the terms up afresh on each call, so it can be used before and after an undo.
    auto terms = [&](ItemID id, TermField field) { return session->termsByID().of(id).values(field).toSet(); };
    // A place is refused because it is not a term that can be given by a drop, and an empty set of
    // items is refused as well.
    EXPECT_FALSE(panel().assignFacetTerm({ ids[0] }, FacetKind::place, u"France"_qs));
    EXPECT_FALSE(panel().assignFacetTerm({}, FacetKind::keyword, u"Beach"_qs));
    EXPECT_TRUE(panel().assignFacetTerm({ ids[0], ids[1] }, FacetKind::person, u"Ana"_qs));
    EXPECT_EQ(terms(ids[0], TermField::people), (std::set<QString> { u"Ana"_qs }));
    EXPECT_EQ(terms(ids[1], TermField::people), (std::set<QString> { u"Ana"_qs }));
    EXPECT_TRUE(terms(ids[0], TermField::keywords).empty());
    // A single undo takes the term from both items, so the drop was recorded as one step.
    session->undoManager().undo();
    EXPECT_TRUE(terms(ids[0], TermField::people).empty());
    EXPECT_TRUE(terms(ids[1], TermField::people).empty());
    // The same keyword drop that an unlocked catalogue would take is refused and leaves no term
    // behind.
    session->toggleLock();
    ASSERT_TRUE(session->isLocked());
    EXPECT_FALSE(panel().assignFacetTerm({ ids[0] }, FacetKind::keyword, u"Beach"_qs));
    EXPECT_TRUE(terms(ids[0], TermField::keywords).empty());
}

TEST_F(OrganizePanelTest, LargeScopesAreCountedInTheBackgroundAndANewerCountWins)
{
    // One item below the threshold, so the count is done within the call and has ended when
    // recountFacets() returns.
    loadMany(int(OrganizePanel::backgroundCountThreshold) - 1);
    panel().setSidebarMode(SidebarMode::organize);
    ASSERT_TRUE(pumpUntil([&] { return session->metadataIndex().isLoaded() && countSettled(); }));
    panel().recountFacets();
    EXPECT_FALSE(panel().isCounting()); // counted inline
    // The odd numbers from 1 to 19999 make 10000 JPEGs.
    EXPECT_EQ(counts(FacetKind::fileType)[u"public.jpeg"_qs], 10000);

    // Exactly at the threshold the background job takes over, so the limit itself belongs to the
    // large side.
    loadMany(int(OrganizePanel::backgroundCountThreshold));
    ASSERT_TRUE(pumpUntil([&] { return countSettled(); }));
    panel().recountFacets();
    EXPECT_TRUE(panel().isCounting());
    // A second count before the first ends: only its result is applied.
    session->displayList().setKindFilter({ Branwick::MediaKind::video });
    panel().recountFacets();
    ASSERT_TRUE(pumpUntil([&] { return countSettled(); }));
    // A quarter of the items are videos, all of them PNGs. A JPEG row here would mean that the
    // older, unfiltered count had been applied.
    EXPECT_EQ(counts(FacetKind::fileType), (std::map<QString, int> { { u"public.png"_qs, 5000 } }));
}

TEST_F(OrganizePanelTest, AMetadataLoadOfAnInvalidatedIndexIsDropped)
{
    store({ { "a.jpg", 2024, std::nullopt, std::nullopt, "Canon" } });
    MetadataIndex& index = session->metadataIndex();
    index.ensure();
    EXPECT_TRUE(index.isLoading());
    // Made while the load is still running: the load cannot be taken back, so its result has to be
    // ignored when it arrives.
    index.invalidate();
    // Let the first load run out.
    bool drained = false;
    // An empty job posted behind the load; its callback shows that the store has got that far.
    session->store()->post([](CatalogueStore&) {}, session.get(), [&](std::future<void>) { drained = true; });
    ASSERT_TRUE(pumpUntil([&] { return drained; }));
    // Events, then the worker pool, then events again: work handed to the pool by an event gets
    // time to run and to deliver its result, so a stale index would have shown up by now.
    QCoreApplication::processEvents();
    workPool().waitForDone();
    QCoreApplication::processEvents();
    EXPECT_FALSE(index.isLoaded());
    // After an invalidation, ensure() starts a new load, and this one is kept.
    index.ensure();
    ASSERT_TRUE(pumpUntil([&] { return index.isLoaded(); }));
    ASSERT_EQ(index.index()->itemCount(), 1u);
    const auto fields = index.availableFields();
    EXPECT_TRUE(std::find(fields.begin(), fields.end(), MetadataField { u"TIFF.Make"_qs, false }) != fields.end());
    // The annotation field is offered although the stored item has no keywords.
    EXPECT_TRUE(
        std::find(fields.begin(), fields.end(), MetadataField { u"Annotation.Keywords"_qs, false }) != fields.end());
}

} // namespace
