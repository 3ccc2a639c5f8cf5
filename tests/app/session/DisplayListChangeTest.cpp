/*
 * Checks that a display list patched after a change equals one rebuilt from nothing. The first
 * tests run the patch functions on rows of a plain ItemLibrary, sorted or in a manual order. The
 * next ones use a whole session: they change its library directly, hand the ItemChange to the
 * display list, and look at rows, selection, focus, signals and slideshow answers. The last ones
 * type search texts and compare the results with a plain search over the same items. The items are
 * made from their ids, so expected results can be worked out by hand.
 */
#include "SessionTestSupport.h"

#include "app/session/DisplayList.h"
#include "app/session/ItemFilters.h"
#include "app/session/ItemLibrary.h"
#include "app/session/ItemSorting.h"
#include "app/session/SlideshowLaunch.h"

#include "app/model/CatalogueStore.h"

#include "Branwick/CaseFold.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace Trovella;
using Branwick::FinderTag;
using Branwick::MediaKind;
using Branwick::SortComparator;
using Branwick::SortField;

namespace {

// Thirty items whose fields repeat with different periods, so every sort has ties and gaps.
MediaItem sample(ItemID id)
{
    // Everything follows from the id. Item 8 is "b item 8.jpg" (8 * 7 % 5 = 1, the second letter),
    // a video, dated 2000, of size 8 * 37 % 13 = 10 and rated 2, with no label or tag.
    MediaItem item;
    item.id = id;
    item.rootID = 1;
    item.name = QStringLiteral("%1 item %2.jpg").arg(QChar(u'a' + char16_t(id * 7 % 5))).arg(id % 11);
    item.relativePath = item.name;
    item.kind = id % 4 == 0 ? MediaKind::video : MediaKind::image;
    // Ids divisible by 3 have no date and those divisible by 5 no size, so sorting has to place
    // missing values too.
    if (id % 3 != 0)
        item.captureDate = Branwick::Date { double(id % 6) * 1000.0 };
    if (id % 5 != 0)
        item.fileSize = id * 37 % 13;
    item.rating = int(id % 6);
    if (id % 7 == 0)
        item.labels = { 2 };
    if (id % 9 == 0)
        item.tags = { FinderTag { QStringLiteral("Red"), 6 } };
    return item;
}

std::vector<MediaItem> sampleItems(int count)
{
    std::vector<MediaItem> items;
    for (int id = 1; id <= count; ++id)
        items.push_back(sample(id));
    return items;
}

using Mutation = std::function<ItemChange(ItemLibrary&)>;

// The ids must be new to the library, so that merge reports their rows as inserted and not as
// updated.
ItemChange insertItems(ItemLibrary& library, std::vector<ItemID> ids)
{
    std::vector<MediaItem> batch;
    for (ItemID id : ids)
        batch.push_back(sample(id));
    return library.merge(batch);
}

ItemChange editItems(ItemLibrary& library, std::vector<ItemID> ids, const std::function<void(MediaItem&)>& edit)
{
    std::vector<MediaItem> batch;
    for (ItemID id : ids) {
        // The id must be in the library, as the result is used unchecked. The copy keeps its id,
        // so merge takes it as an update of the same item.
        MediaItem item = *library.item(id);
        edit(item);
        batch.push_back(item);
    }
    return library.merge(batch);
}

// One change to a sorted and filtered display. The mutation alters the library and returns what it
// changed, which is all the patch is told.
struct ChangeCase {
    const char* description;
    SortOrder order;
    std::function<void(ItemFilters&)> filters;
    Mutation mutation;
};

void PrintTo(const ChangeCase& c, std::ostream* out)
{
    *out << c.description;
}

// The rows a rebuild would show: the session's item rows after the change (inserted rows put in
// at their sorted places, removed rows dead), filtered.
std::vector<Row> rebuiltRows(const ItemLibrary& library, const std::vector<Row>& itemRows, const ItemFilters& filters)
{
    const ItemPredicate predicate(library, filters, {}, {});
    std::vector<Row> rows;
    for (Row row : itemRows) {
        // Rows of removed items stay in itemRows after a change, so dead rows have to be left out
        // here.
        if (library.isLive(row) && predicate.matches(row))
            rows.push_back(row);
    }
    return rows;
}

// The display flags of rows, by library row.
std::vector<std::uint8_t> shownFlags(const ItemLibrary& library, const std::vector<Row>& rows)
{
    // One flag for each library row, shown or not, so that a row number can be used as the index.
    std::vector<std::uint8_t> shown(library.rowCount(), 0);
    for (Row row : rows)
        shown[row] = 1;
    return shown;
}

// A patched display equals the expected rows, and its flags mark exactly them.
void expectPatched(const ItemLibrary& library, const std::vector<Row>& rows, const std::vector<std::uint8_t>& shown,
    const std::vector<Row>& expected)
{
    EXPECT_EQ(rows, expected);
    // Checked over the whole library, so a flag left on a row that went is caught as well as one
    // that was never set.
    for (Row row = 0; row < library.rowCount(); ++row)
        EXPECT_EQ(shown[row] != 0, std::find(expected.begin(), expected.end(), row) != expected.end()) << row;
}

class PatchedRows : public testing::TestWithParam<ChangeCase> { };

TEST_P(PatchedRows, EqualARebuild)
{
    const ChangeCase& c = GetParam();
    ItemFilters filters;
    c.filters(filters);
    ItemLibrary library;
    library.merge(sampleItems(30));
    // The state before the change: the live rows in sort order, then the shown ones and their
    // flags. They have to be taken before the mutation, because the patch starts from them.
    std::vector<Row> itemRows = sortRows(library, library.liveRows(), c.order);
    std::vector<Row> rows = rebuiltRows(library, itemRows, filters);
    std::vector<std::uint8_t> shown = shownFlags(library, rows);

    const ItemChange change = c.mutation(library);
    // Only the inserted rows are handed over for placing; edited rows are expected at the place
    // they had. The expected display is filtered from this list, so it depends on this call coming
    // first.
    insertSortedRows(library, itemRows, change.inserted, c.order);
    const ItemPredicate predicate(library, filters, {}, {});
    const RowsPatch patch = patchSortedRows(
        library, rows, shown, change, [&](Row row) { return predicate.matches(row); }, c.order);

    const std::vector<Row> expected = rebuiltRows(library, itemRows, filters);
    expectPatched(library, rows, shown, expected);
    // What the patch reports must agree with the final rows: a row said to enter is shown, and one
    // said to leave is not.
    for (Row row : patch.entering)
        EXPECT_NE(std::find(expected.begin(), expected.end(), row), expected.end());
    for (Row row : patch.leaving)
        EXPECT_EQ(std::find(expected.begin(), expected.end(), row), expected.end());
}

// The flag in each comparator is the direction: true sorts ascending, false descending.
const SortOrder byName { SortComparator { SortField::name, true } };
const SortOrder byCaptureDateDescending { SortComparator { SortField::captureDate, false } };
const SortOrder bySizeThenRating { SortComparator { SortField::size, true },
    SortComparator { SortField::rating, false } };
const auto noFilter = [](ItemFilters&) {};
const auto images = [](ItemFilters& f) { f.kindFilter = { MediaKind::image }; };
const auto searchB = [](ItemFilters& f) { f.searchText = QStringLiteral("B ITEM"); };
const auto highRated = [](ItemFilters& f) { f.ratingFilter = { 4, 5 }; };

INSTANTIATE_TEST_SUITE_P(Changes, PatchedRows,
    testing::Values(ChangeCase { "inserts by name, no filter", byName, noFilter,
                        [](ItemLibrary& l) {
                            // The new names are c item 9, e item 10, a item 7, a item 1 and b item
                            // 0, so the rows belong in several places and not at the end.
                            return insertItems(l, { 31, 32, 40, 45, 33 });
                        } },
        ChangeCase { "inserts by capture date with missing dates, kind filter", byCaptureDateDescending, images,
            [](ItemLibrary& l) {
                // 36 and 44 are videos and stay out. 39 enters without a date and 41 with the date
                // 5000, so both a missing and a present date have to be placed.
                return insertItems(l, { 36, 39, 44, 41 });
            } },
        ChangeCase { "inserts into an empty display", byName,
            [](ItemFilters& f) { f.searchText = QStringLiteral("no item has this"); },
            [](ItemLibrary& l) {
                // No sample holds the searched text, so the display is empty before the change and
                // this one row is all it shows afterwards.
                std::vector<MediaItem> batch { sample(50) };
                batch[0].name = batch[0].relativePath = QStringLiteral("No item has this.jpg");
                return l.merge(batch);
            } },
        ChangeCase { "edits that make rows enter and leave", bySizeThenRating, highRated,
            [](ItemLibrary& l) {
                // The ratings turn round: 1 goes from 1 star to 4 and enters, while 4, 5, 10 and
                // 11 fall from 4 or 5 stars to 1 or 0 and leave.
                return editItems(l, { 1, 4, 5, 10, 11 }, [](MediaItem& item) { item.rating = 5 - item.rating; });
            } },
        ChangeCase { "edits that keep rows in place", byCaptureDateDescending, images,
            [](ItemLibrary& l) {
                // All three are images, and a label plays no part in this filter or this order, so
                // the same rows must remain shown.
                return editItems(l, { 2, 3, 6 }, [](MediaItem& item) { item.labels = { 4 }; });
            } },
        ChangeCase { "a renamed row enters the search", byName, searchB,
            [](ItemLibrary& l) {
                return editItems(l, { 3 }, [](MediaItem& item) { item.name = QStringLiteral("x b item.jpg"); });
            } },
        ChangeCase { "removals, shown and not", byName, images,
            [](ItemLibrary& l) {
                // 1 and 17 are shown images, 4 and 8 are videos the filter hides, and 99 is not in
                // the library at all.
                return l.remove({ 1, 4, 8, 17, 99 });
            } },
        ChangeCase { "hiding rows removes them from the shown scope", bySizeThenRating, noFilter,
            [](ItemLibrary& l) {
                // No filter is set, yet these rows have to go: the predicate leaves hidden items
                // out by default.
                return editItems(l, { 2, 7, 12 }, [](MediaItem& item) { item.isHidden = true; });
            } },
        ChangeCase { "inserts, edits and removal together", byCaptureDateDescending, highRated, [](ItemLibrary& l) {
                        // Three steps are joined into one ItemChange, as if they had come
                        // together. Under the filter for 4 and 5 stars, 47 and 52 enter, 9 rises
                        // from 3 stars to 4 and enters, 16 has 4 already, and 5 and 11 leave. 35
                        // comes and goes within the change.
                        ItemChange change = insertItems(l, { 35, 47, 52 });
                        const ItemChange edited = editItems(l, { 9, 16 }, [](MediaItem& item) { item.rating = 4; });
                        const ItemChange removed = l.remove({ 5, 11, 35 });
                        change.updated = edited.updated;
                        change.removed = removed.removed;
                        // A row inserted and removed in one change counts as removed only.
                        std::erase_if(change.inserted, [&](Row row) { return !l.isLive(row); });
                        return change;
                    } }));

// --- A display in a manual order ---

// What the patch must do with a case: take the change in, leave it to a rebuild, or either.
enum class ManualPatch { patches, declines, either };

// The order is a list of ids that rules the display; shown items missing from it come after it. An
// import changes the order as well as the library, so the mutation gets both.
struct ManualCase {
    const char* description;
    std::vector<ItemID> order; // before the change
    std::function<void(ItemFilters&)> filters;
    // Changes the library and the order as the import or the edit does.
    std::function<ItemChange(ItemLibrary&, std::vector<ItemID>&)> mutation;
    ManualPatch outcome = ManualPatch::patches;
};

void PrintTo(const ManualCase& c, std::ostream* out)
{
    *out << c.description;
}

std::vector<ItemID> scrambled(int count)
{
    std::vector<ItemID> ids;
    // Steps of 7 modulo count reach each id once, as long as count is not a multiple of 7. For 30
    // the list starts 1, 8, 15, 22, 29, 6.
    for (int i = 0; i < count; ++i)
        ids.push_back(ItemID(i * 7 % count + 1));
    return ids;
}

// New items put into the order in front of before (none: the end), as an import files them.
std::function<ItemChange(ItemLibrary&, std::vector<ItemID>&)> importBefore(
    std::vector<ItemID> ids, std::optional<ItemID> before)
{
    // Ids and anchor are captured by value, because the returned function runs long after this
    // call has ended.
    return [ids, before](ItemLibrary& library, std::vector<ItemID>& order) {
        // Without an anchor, or with one that is not in the order, the new ids go to the end.
        auto at = before ? std::find(order.begin(), order.end(), *before) : order.end();
        order.insert(at, ids.begin(), ids.end());
        return insertItems(library, ids);
    };
}

class ManualPatchedRows : public testing::TestWithParam<ManualCase> { };

TEST_P(ManualPatchedRows, EqualARebuildOrDeclineUntouched)
{
    const ManualCase& c = GetParam();
    ItemFilters filters;
    c.filters(filters);
    ItemLibrary library;
    library.merge(sampleItems(30));
    std::vector<ItemID> order = c.order;
    // itemRows is in name order, and orderedByIDs then arranges the shown rows by the manual
    // order. The same two steps after the change give the expected display.
    std::vector<Row> itemRows = sortRows(library, library.liveRows(), byName);
    std::vector<Row> rows = orderedByIDs(library, rebuiltRows(library, itemRows, filters), order);
    std::vector<std::uint8_t> shown = shownFlags(library, rows);

    const ItemChange change = c.mutation(library, order);
    insertSortedRows(library, itemRows, change.inserted, byName);
    const ItemPredicate predicate(library, filters, {}, {});
    const std::vector<Row> before = rows;
    // The patch gets the order as the mutation left it, with the new ids already in it.
    const std::optional<RowsPatch> patch = patchManualRows(
        library, rows, shown, change, [&](Row row) { return predicate.matches(row); }, order);
    if (c.outcome == ManualPatch::patches)
        ASSERT_TRUE(patch);
    if (c.outcome == ManualPatch::declines)
        ASSERT_FALSE(patch);
    // Declining leaves the work to a rebuild, so the rows must be just as they were; a patch given
    // up halfway would be caught here.
    if (!patch) {
        EXPECT_EQ(rows, before);
        return;
    }
    expectPatched(library, rows, shown, orderedByIDs(library, rebuiltRows(library, itemRows, filters), order));
}

// The cases differ in what the patch can place new rows by. Under the image filter the anchor 12
// is a video and not shown, and of 36 and 37 only 37 enters. Of 40 to 43 only the video 40 stays
// out. With the short order 20, 3, 7, 15 the new 38 and 39 go behind 15 but before the items
// outside the order. An item that is not in the order, like 47 in the last case, makes the patch
// decline.
INSTANTIATE_TEST_SUITE_P(Changes, ManualPatchedRows,
    testing::Values(ManualCase { "appended to an order of every item", scrambled(30), noFilter,
                        importBefore({ 31, 32, 33 }, std::nullopt) },
        ManualCase { "in front of a shown anchor", scrambled(30), noFilter, importBefore({ 34, 35 }, 10) },
        ManualCase { "in front of an anchor the filter hides", scrambled(30), images, importBefore({ 36, 37 }, 12) },
        ManualCase { "filtered out in part", scrambled(30), images, importBefore({ 40, 41, 42, 43 }, 9) },
        ManualCase { "at the end of an order of a few, before the items outside it", { 20, 3, 7, 15 }, noFilter,
            importBefore({ 38, 39 }, std::nullopt) },
        ManualCase { "at the front of the order", scrambled(30), noFilter, importBefore({ 44 }, 1) },
        ManualCase { "into a display nothing else passes", scrambled(30),
            [](ItemFilters& f) { f.searchText = QStringLiteral("no item has this"); },
            [](ItemLibrary& l, std::vector<ItemID>& order) {
                std::vector<MediaItem> batch { sample(50), sample(51) };
                for (MediaItem& item : batch)
                    item.name = item.relativePath = QStringLiteral("No item has this %1.jpg").arg(item.id);
                // The two ids stand in the middle of the order, but nothing else is shown, so
                // there is no shown row on either side to place them by.
                order.insert(order.begin() + 10, { 50, 51 });
                return l.merge(batch);
            } },
        ManualCase { "with the anchor hidden in the same change", scrambled(30), noFilter,
            [](ItemLibrary& l, std::vector<ItemID>& order) {
                // 45 and 46 go in front of 11, and 11 is hidden by the same change, so it can't
                // serve as a shown row to place them by.
                ItemChange change = importBefore({ 45, 46 }, 11)(l, order);
                change.updated = editItems(l, { 11 }, [](MediaItem& item) { item.isHidden = true; }).updated;
                return change;
            } },
        ManualCase { "edits that bring ordered items in and take others out", scrambled(30), highRated,
            [](ItemLibrary& l, std::vector<ItemID>&) {
                // The ratings turn round as in the sorted case: 1 comes in, and 4, 5, 10 and 11
                // go. The patch may decline this, but if it takes the change in, the result has to
                // equal the rebuild.
                return editItems(l, { 1, 4, 5, 10, 11 }, [](MediaItem& item) { item.rating = 5 - item.rating; });
            },
            ManualPatch::either },
        ManualCase { "a new item outside the order", { 20, 3, 7, 15 }, noFilter,
            [](ItemLibrary& l, std::vector<ItemID>&) { return insertItems(l, { 47 }); }, ManualPatch::declines }));

// Ids instead of rows, so that results can be compared with the ids the samples were made from.
std::vector<ItemID> idsOf(const CatalogueSession& session)
{
    std::vector<ItemID> ids;
    for (Row row : session.displayList().rows())
        ids.push_back(session.library().ids()[row]);
    return ids;
}

// A session whose library is the fixture's own object. A test changes that library and then passes
// the returned ItemChange to applyChange; until then the display knows nothing of the change.
class DisplayChangeTest : public SessionTest {
protected:
    // Every rebuild and every fold of search texts in the background, whatever the library's size.
    static constexpr Trovella::DisplayBudgets allInBackground { 0, 0 };

    void SetUp() override
    {
        Trovella::SessionServices given = services();
        given.displayBudgets = budgets;
        session = std::make_unique<CatalogueSession>(given);
        session->setWindowAttached(true);
        session->ensureStore();
        library = std::make_shared<ItemLibrary>();
        library->merge(sampleItems(30));
        // With this hook a load hands out the fixture's library and does not read the items from
        // the store. Session and test share one object, so a change made by a test is in the
        // session's library before the display list hears of it.
        CatalogueSession::itemLibraryLoader() = [this](const QString&) { return library; };
        reload(*session);
    }
    // The hook is static and its lambda holds this fixture, so it has to be cleared before the
    // fixture is gone, or a later load would call into a dead object.
    void TearDown() override { CatalogueSession::itemLibraryLoader() = nullptr; }

    // What a rebuild shows now, the display list left as it was.
    std::vector<ItemID> rebuiltIDs()
    {
        const std::vector<ItemID> kept = idsOf(*session);
        // The rows are read straight after the call, so this helper needs rebuilds that run at
        // once. The background tests wait for isRebuilding() to end instead.
        session->displayList().rebuild();
        std::vector<ItemID> rebuilt = idsOf(*session);
        EXPECT_EQ(kept, rebuilt) << "the change left the display list as a rebuild makes it";
        return rebuilt;
    }

    // Read when SetUp makes the session, so a derived fixture has to set it before it calls this
    // SetUp.
    Trovella::DisplayBudgets budgets;
    std::unique_ptr<CatalogueSession> session;
    std::shared_ptr<ItemLibrary> library;
};

TEST_F(DisplayChangeTest, EditsAndRemovalsFollowTheScopeFiltersAndSelection)
{
    DisplayList& display = session->displayList();
    session->setActiveAlbumID(std::nullopt);
    display.setRatingFilter({ 4, 5 });
    display.setLastImportIDs(ItemIDSet { 4, 5, 10, 11, 16, 17, 22, 23 });
    display.setShowsLastImportOnly(true);
    const std::vector<ItemID> before = idsOf(*session);
    // Each of the eight imported ids is rated 4 or 5 (4, 10, 16 and 22 have 4 stars, the others
    // 5), so scope and filter let the whole import through.
    ASSERT_EQ(before.size(), 8u);
    session->setSelection({ before[0], before[1] });
    session->setFocusedItemID(before[0]);

    QSignalSpy changed(&display, &DisplayList::changed);
    QSignalSpy selection(session.get(), &CatalogueSession::selectionChanged);
    // The first selected item drops its rating; an item outside the last import gains one and
    // stays out.
    const ItemChange edit
        = editItems(*library, { before[0], 3 }, [](MediaItem& item) { item.rating = item.id == 3 ? 5 : 1; });
    display.applyChange(edit);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(session->selection(), ItemIDSet { before[1] });
    // The focused item left the display, so the focus goes to the selected item that remains.
    // Losing one selected item and moving the focus together give one selectionChanged.
    EXPECT_EQ(session->focusedItemID(), before[1]);
    EXPECT_EQ(selection.count(), 1);
    rebuiltIDs();

    // Hiding a shown item and removing another.
    const ItemChange hide = editItems(*library, { before[1] }, [](MediaItem& item) { item.isHidden = true; });
    display.applyChange(hide);
    display.applyChange(library->remove({ before[2] }));
    // The first lost its rating, the second is hidden and the third removed; the other five keep
    // their order.
    EXPECT_EQ(idsOf(*session), std::vector<ItemID>(before.begin() + 3, before.end()));
    EXPECT_TRUE(session->selection().empty());
    EXPECT_FALSE(session->focusedItemID());
    rebuiltIDs();

    // An edit that changes nothing shown announces nothing.
    changed.clear();
    // 3 is outside the last import and therefore not shown, so its rotation can't change what the
    // display announces.
    display.applyChange(editItems(*library, { 3 }, [](MediaItem& item) { item.rotation = 1; }));
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(DisplayChangeTest, BadgesFollowChangedRows)
{
    DisplayList& display = session->displayList();
    // Nothing badged at first.
    std::vector<ItemID> all;
    for (ItemID id = 1; id <= 30; ++id)
        all.push_back(id);
    // Samples with an id divisible by 7 carry a label and those divisible by 9 a tag. Both count
    // as badges, so both are cleared to start without any.
    display.applyChange(editItems(*library, all, [](MediaItem& item) {
        item.labels.clear();
        item.tags.clear();
    }));
    EXPECT_FALSE(display.displayHasBadges());
    EXPECT_FALSE(display.catalogueHasBadges());

    QSignalSpy badges(&display, &DisplayList::displayHasBadgesChanged);
    display.applyChange(editItems(*library, { 8 }, [](MediaItem& item) { item.labels = { 1 }; }));
    EXPECT_TRUE(display.displayHasBadges());
    EXPECT_TRUE(display.catalogueHasBadges());
    display.setKindFilter({ MediaKind::video }); // 8 is a video: it stays
    EXPECT_TRUE(display.displayHasBadges());
    display.applyChange(editItems(*library, { 8 }, [](MediaItem& item) { item.labels.clear(); }));
    EXPECT_FALSE(display.displayHasBadges());
    EXPECT_FALSE(display.catalogueHasBadges());
    // One signal when 8 gets its label and one when it loses it. The kind filter in between kept 8
    // shown and so added none.
    EXPECT_EQ(badges.count(), 2);
}

TEST_F(DisplayChangeTest, ShuffleManualOrderAndBatchesRebuildInstead)
{
    DisplayList& display = session->displayList();
    // Ids in the shuffle list come first and in its order: 30, 2, 17. With 2 hidden, the display
    // starts 30, 17.
    display.setShuffleOrder(std::vector<ItemID> { 30, 2, 17 });
    display.applyChange(editItems(*library, { 2 }, [](MediaItem& item) { item.isHidden = true; }));
    EXPECT_EQ(idsOf(*session).front(), 30);
    EXPECT_EQ(idsOf(*session)[1], 17);
    rebuiltIDs();

    QSignalSpy changed(&display, &DisplayList::changed);
    {
        // The change takes effect when this object is destroyed at the end of the block, and then
        // as a single signal.
        DisplayList::RebuildBatch batch(display);
        display.applyChange(editItems(*library, { 30 }, [](MediaItem& item) { item.isHidden = true; }));
        EXPECT_EQ(changed.count(), 0) << "a batch defers the change";
    }
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(idsOf(*session).front(), 17);
}

TEST_F(DisplayChangeTest, ALargeRemovalDropsRowsInPlaceInAnyOrder)
{
    // Most of the catalogue at once, which no longer rebuilds: the rest keeps the shuffled order and
    // the filters' choice exactly as a rebuild makes them, and the badge, selection and focus follow.
    DisplayList& display = session->displayList();
    display.applyChange(editItems(*library,
        { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29,
            30 },
        [](MediaItem& item) {
            // Leaves 7 as the only item with a badge, so the removal of 7 below must switch the
            // badge state off.
            item.labels = item.id == 7 ? std::set<int> { 2 } : std::set<int> {};
            item.tags.clear();
        }));
    display.setShuffleOrder(std::vector<ItemID> { 29, 7, 3, 18, 24, 11 });
    display.setKindFilter({ MediaKind::image });
    // 24 is a video, so the display starts 29, 7, 3, 18, 11 and goes on with the images outside
    // the shuffle list.
    const std::vector<ItemID> before = idsOf(*session);
    ASSERT_GT(before.size(), 6u);
    ASSERT_TRUE(display.displayHasBadges());
    // More than six rows are shown and only five of them come from the shuffle list, so the last
    // row is an item from outside it.
    const ItemID kept = before.back();
    session->setSelection({ 7, kept });
    session->setFocusedItemID(7);

    std::vector<ItemID> gone;
    for (ItemID id = 1; id <= 30; ++id) {
        // 27 of the 30 items go. 29 and 3 stay from the shuffled part and kept from the rest, so
        // the order across both parts is tested.
        if (id != 29 && id != 3 && id != kept)
            gone.push_back(id);
    }
    QSignalSpy changed(&display, &DisplayList::changed);
    display.applyChange(library->remove(gone));
    std::vector<ItemID> expected;
    std::copy_if(before.begin(), before.end(), std::back_inserter(expected),
        [&](ItemID id) { return std::find(gone.begin(), gone.end(), id) == gone.end(); });
    EXPECT_EQ(idsOf(*session), expected);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(display.displayHasBadges()) << "7 carried the only label";
    EXPECT_EQ(session->selection(), ItemIDSet { kept });
    // 7 had the focus and was removed, so the focus falls to the selected item that is left.
    EXPECT_EQ(session->focusedItemID(), kept);
    rebuiltIDs();

    // Removing what is not shown announces no change of rows.
    changed.clear();
    display.applyChange(library->remove({ 1, 2 }));
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(DisplayChangeTest, SlideshowContentFollowsMissingFilesAndRemovals)
{
    // Whether anything could be a slide is kept from one change of the items to the next: each
    // change must be seen, or the menu would stay dimmed (or lit) on a stale answer.
    const SlideshowLaunch& show = session->slideshow();
    std::vector<ItemID> all;
    for (ItemID id = 1; id <= 30; ++id)
        all.push_back(id);
    // A question makes the answer that the next one may reuse, so asking and changing in turn is
    // the point of this test. Dropping one of the questions would leave a stale answer unnoticed.
    EXPECT_TRUE(show.hasSlideshowContent());
    const auto shown = [&](ItemID id) {
        const auto displayed = idsOf(*session);
        return std::find(displayed.begin(), displayed.end(), id) != displayed.end();
    };
    ItemID slide = 0;
    for (ItemID id : all) {
        // The slide has to be one that is displayed, because an item the display leaves out does
        // not count as content.
        if (shown(id) && library->item(id)->kind != MediaKind::audio) {
            slide = id;
            break;
        }
    }
    ASSERT_NE(slide, 0);
    session->displayList().applyChange(editItems(*library, all, [](MediaItem& item) { item.isMissing = true; }));
    EXPECT_FALSE(show.hasSlideshowContent()) << "every file is missing";
    session->displayList().applyChange(editItems(*library, { slide }, [](MediaItem& item) { item.isMissing = false; }));
    EXPECT_TRUE(show.hasSlideshowContent()) << "one was found again";
    std::vector<ItemID> missingShown;
    for (ItemID id : all) {
        if (id != slide && shown(id))
            missingShown.push_back(id);
    }
    ASSERT_GE(missingShown.size(), 2u);
    // With a selection the answer depends on the selected items alone, although the slide is still
    // in the display.
    session->setSelection({ missingShown[0], missingShown[1] });
    EXPECT_FALSE(show.hasSlideshowContent()) << "a selection of missing files";
    session->setSelection({ missingShown[0], slide });
    EXPECT_TRUE(show.hasSlideshowContent()) << "the selection holds the one found";
    session->setSelection({ missingShown[0], missingShown[1] });
    EXPECT_FALSE(show.hasSlideshowContent()) << "the one found was deselected";
    session->setSelection({ missingShown[0], slide });
    EXPECT_TRUE(show.hasSlideshowContent());
    // The same selection, its items changing under it.
    session->displayList().applyChange(editItems(*library, { slide }, [](MediaItem& item) { item.isMissing = true; }));
    EXPECT_FALSE(show.hasSlideshowContent()) << "the selected slide went missing";
    session->displayList().applyChange(editItems(*library, { slide }, [](MediaItem& item) { item.isMissing = false; }));
    EXPECT_TRUE(show.hasSlideshowContent()) << "and was found again";
    session->setSelection({});
    // No sample is audio, so the display becomes empty while the library stays as it is.
    session->displayList().setKindFilter({ MediaKind::audio });
    EXPECT_FALSE(show.hasSlideshowContent()) << "the display changed without the items changing";
    session->displayList().clearFilters();
    EXPECT_TRUE(show.hasSlideshowContent());
    session->displayList().applyChange(library->remove({ slide }));
    EXPECT_FALSE(show.hasSlideshowContent()) << "the one found was removed";
}

TEST_F(DisplayChangeTest, SlideshowContentAfterRemovalsLooksPastTheRowThatAnswered)
{
    // After removals alone the library's walk goes on from the row that last answered: a row before
    // it that became a slide by another change in between must still be found.
    const SlideshowLaunch& show = session->slideshow();
    std::vector<ItemID> slides; // in library order
    for (ItemID id = 1; id <= 30; ++id) {
        if (library->item(id)->kind != MediaKind::audio)
            slides.push_back(id);
    }
    // Sorted by row because the walk goes in row order: the first slide lies before the row that
    // answers, the third after it.
    std::sort(slides.begin(), slides.end(), [&](ItemID a, ItemID b) { return library->rowOf(a) < library->rowOf(b); });
    ASSERT_GE(slides.size(), 4u);
    const ItemID earlier = slides[0];
    const ItemID answering = slides[1];
    const ItemID later = slides[2];
    std::vector<ItemID> others;
    for (ItemID id = 1; id <= 30; ++id) {
        if (id != answering && id != later)
            others.push_back(id);
    }
    auto& display = session->displayList();
    // Only the second and third slide keep their files, so the walk passes the first and stops at
    // the second.
    display.applyChange(editItems(*library, others, [](MediaItem& item) { item.isMissing = true; }));
    EXPECT_TRUE(show.hasSlideshowContent());

    display.applyChange(library->remove({ answering }));
    EXPECT_TRUE(show.hasSlideshowContent()) << "a later row is a slide";
    display.applyChange(library->remove({ later }));
    EXPECT_FALSE(show.hasSlideshowContent()) << "every slide was removed";

    // Found again before the rows that answered, then a removal before the next question.
    display.applyChange(editItems(*library, { earlier }, [](MediaItem& item) { item.isMissing = false; }));
    EXPECT_TRUE(show.hasSlideshowContent());
    display.applyChange(editItems(*library, { earlier }, [](MediaItem& item) { item.isMissing = true; }));
    EXPECT_FALSE(show.hasSlideshowContent());
    // No question is asked between this edit and the removal that follows. The last answer was no,
    // and a walk going on from where it stood would miss the earlier row; the edit has to send it
    // back to the start. The removed fourth slide was missing, so it adds nothing.
    display.applyChange(editItems(*library, { earlier }, [](MediaItem& item) { item.isMissing = false; }));
    display.applyChange(library->remove({ slides[3] }));
    EXPECT_TRUE(show.hasSlideshowContent()) << "an edit came between the removals";
}

TEST_F(DisplayChangeTest, SlideshowContentAfterNewRowsReadsTheRowsBeforeOnlyWhenEdited)
{
    // New rows alone since the last answer (an import or an undone removal into a catalogue whose
    // files are offline) are the only ones read again; an edit in between sends the walk back to
    // the start.
    const SlideshowLaunch& show = session->slideshow();
    std::vector<ItemID> all;
    for (ItemID id = 1; id <= 30; ++id)
        all.push_back(id);
    auto& display = session->displayList();
    const auto missing = [](MediaItem& item) { item.isMissing = true; };
    display.applyChange(editItems(*library, all, missing));
    EXPECT_FALSE(show.hasSlideshowContent());

    // Merges one item under a new id and passes the change on, so the display sees an insertion
    // and no edit.
    const auto append = [&](ItemID id, const std::function<void(MediaItem&)>& edit) {
        MediaItem item = sample(id);
        edit(item);
        display.applyChange(library->merge({ item }));
    };
    append(31, missing);
    EXPECT_FALSE(show.hasSlideshowContent()) << "the new item's file is missing too";
    append(32, [](MediaItem& item) { item.kind = MediaKind::audio; });
    EXPECT_FALSE(show.hasSlideshowContent()) << "a sound is not a slide";
    append(33, [](MediaItem&) { });
    EXPECT_TRUE(show.hasSlideshowContent()) << "the new item is a slide";
    display.applyChange(library->remove({ 33 }));
    EXPECT_FALSE(show.hasSlideshowContent());

    // An old row found again, then new rows before the next question.
    display.applyChange(editItems(*library, { 5 }, [](MediaItem& item) { item.isMissing = false; }));
    // The edit of 5 and this new row arrive with no question in between. The file of 34 is
    // missing, so reading just the new row would give no and overlook 5.
    append(34, missing);
    EXPECT_TRUE(show.hasSlideshowContent()) << "an edit came before the new rows";
}

TEST_F(DisplayChangeTest, TypingNarrowsWhatIsShownAsARebuildWould)
{
    DisplayList& display = session->displayList();
    display.setShuffleOrder(std::vector<ItemID> { 29, 3, 13 });
    display.setRatingFilter({ 1, 2, 3, 4 });
    // A text that extends the one before can narrow the rows already shown, but "item 1" after "B
    // ITEM 1" matches more than was shown and needs the rows that had been dropped. Case and a
    // trailing space vary on the way, and each result is checked against a full rebuild.
    for (const char* text : { "B", "b ", "b item", "b item 1", "B ITEM 1", "item 1", "b item 10", "x" }) {
        display.setSearchText(QString::fromUtf8(text));
        rebuiltIDs();
    }
    // The text before, "x", is in none of the samples, so this one has to grow again from an empty
    // display.
    display.setSearchText(QStringLiteral("item"));
    const std::vector<ItemID> wide = rebuiltIDs();
    EXPECT_EQ(wide.front(), 3) << "narrowing keeps the shuffle (29 is rated 5)";
}

class BackgroundDisplayChangeTest : public DisplayChangeTest {
protected:
    void SetUp() override
    {
        // Set before the base SetUp, which copies the budgets into the services the session is
        // made from. The first load then rebuilds in the background too, and the wait lets each
        // test start at rest.
        budgets = allInBackground;
        DisplayChangeTest::SetUp();
        ASSERT_TRUE(pumpUntil([&] { return !session->displayList().isRebuilding(); }));
    }
};

TEST_F(BackgroundDisplayChangeTest, BackgroundRebuildsApplyOnlyTheNewestResult)
{
    DisplayList& display = session->displayList();
    const std::vector<ItemID> before = idsOf(*session);
    QSignalSpy changed(&display, &DisplayList::changed);

    display.setKindFilter({ MediaKind::image });
    EXPECT_TRUE(display.isRebuilding());
    EXPECT_EQ(idsOf(*session), before) << "the previous rows stay until the result arrives";
    // Asked for while the pass for images is still under way, so two results could arrive and only
    // this one may be applied.
    display.setKindFilter({ MediaKind::video });
    ASSERT_TRUE(pumpUntil([&] { return !display.isRebuilding(); }));
    // Gives a late result of the dropped pass a chance to arrive before the signals are counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(changed.count(), 1) << "the superseded pass is dropped";
    std::vector<ItemID> shown = idsOf(*session);
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, (std::vector<ItemID> { 4, 8, 12, 16, 20, 24, 28 }));

    // Items change while a pass runs: the change starts a new pass over the new items.
    display.setRatingFilter({ 0, 2, 4 });
    ASSERT_TRUE(display.isRebuilding());
    // All seven videos pass the new filter, with ratings 4, 2, 0, 4, 2, 0, 4. Raising 8 and 12 to
    // 5 stars takes them out, which leaves 4, 16, 20, 24 and 28. A result made from the old
    // ratings would still hold them.
    display.applyChange(editItems(*library, { 8, 12 }, [](MediaItem& item) { item.rating = 5; }));
    ASSERT_TRUE(pumpUntil([&] { return !display.isRebuilding(); }));
    shown = idsOf(*session);
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, (std::vector<ItemID> { 4, 16, 20, 24, 28 }));
    const std::vector<ItemID> kept = idsOf(*session);
    display.rebuild();
    ASSERT_TRUE(pumpUntil([&] { return !display.isRebuilding(); }));
    EXPECT_EQ(idsOf(*session), kept) << "the change left the display list as a rebuild makes it";
}

} // namespace

// --- Searching while typing: every result equals a search worked out from scratch ---

namespace {

// One step of a typing session: a new search text, or something that happens between keystrokes.
struct TypingStep {
    const char* text = nullptr; // a search text, or null for the action
    std::function<void(CatalogueSession&, ItemLibrary&)> action;
};

struct TypingCase {
    const char* description;
    std::vector<TypingStep> steps;
};

void PrintTo(const TypingCase& c, std::ostream* out)
{
    *out << c.description;
}

TypingStep typed(const char* text)
{
    return TypingStep { text, {} };
}

TypingStep between(std::function<void(CatalogueSession&, ItemLibrary&)> action)
{
    return TypingStep { nullptr, std::move(action) };
}

// What the search shows, from the items and maps alone: shown items in item order whose name,
// tag names, terms or text annotations hold the text, letter case aside.
std::vector<ItemID> searchedFromScratch(const CatalogueSession& session, const QString& typedText)
{
    const QString text = trimmedSearchText(typedText);
    const ItemLibrary& library = session.library();
    std::vector<ItemID> ids;
    // The session's item rows give the order. They are walked in full for each text, with nothing
    // carried over from an earlier search.
    for (Row row : session.itemRows()) {
        if (!library.isLive(row))
            continue;
        const MediaItem item = library.item(row);
        if (item.isHidden)
            continue;
        // An empty text matches each item, so clearing the search must bring back all that are not
        // hidden.
        bool found = text.isEmpty() || Branwick::CaseFold::contains(item.name, text);
        for (const FinderTag& tag : item.tags)
            found = found || Branwick::CaseFold::contains(tag.name, text);
        for (const auto& [field, values] : session.termsByID().of(item.id)) {
            for (const QString& value : values)
                found = found || Branwick::CaseFold::contains(value, text);
        }
        if (const auto a = session.annotationsByID().find(item.id); a != session.annotationsByID().end()) {
            // Each of these texts is optional, and one that is not set has nothing to search.
            for (const auto& value : { a->second.event, a->second.creator, a->second.copyright, a->second.location,
                     a->second.city, a->second.country })
                found = found || (value && Branwick::CaseFold::contains(*value, text));
        }
        if (found)
            ids.push_back(item.id);
    }
    return ids;
}

// The item with a change that keeps its place in the name order.
MediaItem edited(const ItemLibrary& library, ItemID id, const std::function<void(MediaItem&)>& edit)
{
    // Works on a copy: the library stays as it is until the caller merges the result.
    MediaItem item = *library.item(id);
    edit(item);
    return item;
}

// Terms and annotations for items 1 to 30 of the store, which the reload reads.
void storeTexts(CatalogueStore& store, std::map<ItemID, std::set<QString>> keywords)
{
    store.setTerms(QStringLiteral("keywords"), keywords);
    // Whatever keywords are passed, 6 gets its location and 12 its city, so searches in
    // annotations still have something to find after the keywords are replaced.
    ItemAnnotations harbour;
    harbour.location = QStringLiteral("Old Harbour");
    ItemAnnotations cafe;
    cafe.city = QStringLiteral("Café Town");
    store.setAnnotations({ { 6, harbour }, { 12, cafe } });
}

// Whether the folded texts are built in the background before the passes (which then run there).
class TypingSearch : public DisplayChangeTest, public testing::WithParamInterface<std::tuple<TypingCase, bool>> {
protected:
    void SetUp() override
    {
        // The flag has to choose the budgets before the base SetUp makes the session from them.
        if (std::get<1>(GetParam()))
            budgets = allInBackground;
        DisplayChangeTest::SetUp();
        // The store needs the items for their terms: ids 1 to 30, as the library has them.
        QStringList names;
        // These items only carry the terms and annotations. The names that are shown and searched
        // come from the sample library, which has the same ids.
        for (int id = 1; id <= 30; ++id)
            names << QStringLiteral("stored %1.jpg").arg(id);
        session->ensureStore()
            ->submit([&](CatalogueStore& s) {
                const auto root = s.addRoot(folder.makeFolder(QStringLiteral("media")), std::nullopt);
                // The items go in before their texts, because terms and annotations refer to them
                // by id.
                s.upsertItems(pendingItems(names), root.id);
                storeTexts(s, { { 2, { QStringLiteral("Holiday") } }, { 9, { QStringLiteral("beach"), u"Été"_qs } } });
            })
            .get();
        // The base SetUp loaded the session before these texts were stored; this second load
        // brings them in.
        reload(*session);
    }
};

TEST_P(TypingSearch, EveryResultEqualsASearchFromScratch)
{
    const TypingCase& c = std::get<0>(GetParam());
    DisplayList& display = session->displayList();
    // Kept from step to step, so that after an action the display is checked against the text
    // typed last.
    QString text;
    for (const TypingStep& step : c.steps) {
        if (step.text) {
            text = QString::fromUtf8(step.text);
            display.setSearchText(text);
        } else {
            step.action(*session, *library);
        }
        ASSERT_TRUE(pumpUntil([&] { return !display.isRebuilding(); }));
        EXPECT_EQ(idsOf(*session), searchedFromScratch(*session, text))
            << "after " << (step.text ? step.text : "the change between keystrokes");
    }
}

// Five typing sessions, each with the usual budgets and with everything in the background, make
// ten runs. The texts grow, shrink and change, so a result narrowed from an earlier one has to be
// given up as soon as the new text is no extension of it.
INSTANTIATE_TEST_SUITE_P(Edits, TypingSearch,
    testing::Combine(testing::Values(TypingCase { "typing on and deleting letters",
                                         { typed("i"), typed("it"), typed("ite"), typed("item"), typed("item 1"),
                                             typed("item 10"), typed("item 1"), typed("ITEM "), typed("") } },
                         TypingCase { "terms and annotations, with letter case and accents",
                             { typed("hol"), typed("HOLI"), typed("holiday"), typed("harb"), typed("OLD HARBOUR"),
                                 typed("été"), typed("ete"), typed("café"), typed("cafe") } },
                         TypingCase { "changing the text instead of extending it",
                             { typed("item 3"), typed("item 4"), typed("beach"), typed("each"), typed("red") } },
                         TypingCase { "items change between keystrokes",
                             { typed("ho"), between([](CatalogueSession& s, ItemLibrary& l) {
                                  // Item 3 matches only from now on, through a tag in capitals. It
                                  // was not among the rows for "ho", so the change has to add it,
                                  // or narrowing to "hol" would miss it.
                                  s.mergeImportedItems({ edited(l, 3, [](MediaItem& item) {
                                      item.tags = { FinderTag { u"HOLIDAY"_qs, 0 } };
                                  }) });
                              }),
                                 typed("hol"), between([](CatalogueSession& s, ItemLibrary&) {
                                     // A new item that matches by its name comes in while a search
                                     // is active.
                                     MediaItem added = sample(31);
                                     added.name = added.relativePath = QStringLiteral("Holiday by the sea.jpg");
                                     s.mergeImportedItems({ added });
                                 }),
                                 typed("holi"), between([](CatalogueSession& s, ItemLibrary& l) {
                                     // Up to here 2, 3 and 31 match. With 2 and 3 removed, "holid"
                                     // finds only 31, and once that is hidden "holida" finds
                                     // nothing.
                                     s.displayList().applyChange(l.remove({ 2, 3 }));
                                 }),
                                 typed("holid"), between([](CatalogueSession& s, ItemLibrary& l) {
                                     s.mergeImportedItems(
                                         { edited(l, 31, [](MediaItem& item) { item.isHidden = true; }) });
                                 }),
                                 typed("holida") } },
                         TypingCase { "a reload replaces terms and annotations between keystrokes",
                             { typed("b"), typed("be"), between([](CatalogueSession& s, ItemLibrary&) {
                                  // "be" found the keyword beach of item 9. The new terms give
                                  // Beach to 4 and bee to 5, so "bea" has to find 4 but not 5, and
                                  // going back to "be" has to bring 5 in. Texts prepared before
                                  // the reload would give neither.
                                  s.ensureStore()
                                      ->submit([](CatalogueStore& store) {
                                          storeTexts(store,
                                              { { 4, { QStringLiteral("Beach") } }, { 5, { QStringLiteral("bee") } } });
                                      })
                                      .get();
                                  // The callback writes to this local variable, so the step must
                                  // not return before the reload has reported its end.
                                  bool finished = false;
                                  s.reloadFromStore([&](std::exception_ptr) { finished = true; });
                                  ASSERT_TRUE(pumpUntil([&] { return finished; }));
                              }),
                                 typed("bea"), typed("be"), typed("harbour") } }),
        testing::Bool()));

} // namespace
