#include "SessionTestSupport.h"

#include "app/session/DisplayList.h"
#include "app/session/ItemFilters.h"
#include "app/session/ItemLibrary.h"
#include "app/session/ItemSorting.h"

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
    MediaItem item;
    item.id = id;
    item.rootID = 1;
    item.name = QStringLiteral("%1 item %2.jpg").arg(QChar(u'a' + char16_t(id * 7 % 5))).arg(id % 11);
    item.relativePath = item.name;
    item.kind = id % 4 == 0 ? MediaKind::video : MediaKind::image;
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
        MediaItem item = *library.item(id);
        edit(item);
        batch.push_back(item);
    }
    return library.merge(batch);
}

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
        if (library.isLive(row) && predicate.matches(row))
            rows.push_back(row);
    }
    return rows;
}

class PatchedRows : public testing::TestWithParam<ChangeCase> { };

TEST_P(PatchedRows, EqualARebuild)
{
    const ChangeCase& c = GetParam();
    ItemFilters filters;
    c.filters(filters);
    ItemLibrary library;
    library.merge(sampleItems(30));
    std::vector<Row> itemRows = sortRows(library, library.liveRows(), c.order);
    std::vector<Row> rows = rebuiltRows(library, itemRows, filters);
    std::vector<std::uint8_t> shown(library.rowCount(), 0);
    for (Row row : rows)
        shown[row] = 1;

    const ItemChange change = c.mutation(library);
    insertSortedRows(library, itemRows, change.inserted, c.order);
    const ItemPredicate predicate(library, filters, {}, {});
    const RowsPatch patch = patchSortedRows(
        library, rows, shown, change, [&](Row row) { return predicate.matches(row); }, c.order);

    const std::vector<Row> expected = rebuiltRows(library, itemRows, filters);
    EXPECT_EQ(rows, expected);
    for (Row row = 0; row < library.rowCount(); ++row)
        EXPECT_EQ(shown[row] != 0, std::find(expected.begin(), expected.end(), row) != expected.end()) << row;
    for (Row row : patch.entering)
        EXPECT_NE(std::find(expected.begin(), expected.end(), row), expected.end());
    for (Row row : patch.leaving)
        EXPECT_EQ(std::find(expected.begin(), expected.end(), row), expected.end());
}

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
                            return insertItems(l, { 31, 32, 40, 45, 33 });
                        } },
        ChangeCase { "inserts by capture date with missing dates, kind filter", byCaptureDateDescending, images,
            [](ItemLibrary& l) {
                return insertItems(l, { 36, 39, 44, 41 });
            } },
        ChangeCase { "inserts into an empty display", byName,
            [](ItemFilters& f) { f.searchText = QStringLiteral("no item has this"); },
            [](ItemLibrary& l) {
                std::vector<MediaItem> batch { sample(50) };
                batch[0].name = batch[0].relativePath = QStringLiteral("No item has this.jpg");
                return l.merge(batch);
            } },
        ChangeCase { "edits that make rows enter and leave", bySizeThenRating, highRated,
            [](ItemLibrary& l) {
                return editItems(l, { 1, 4, 5, 10, 11 }, [](MediaItem& item) { item.rating = 5 - item.rating; });
            } },
        ChangeCase { "edits that keep rows in place", byCaptureDateDescending, images,
            [](ItemLibrary& l) {
                return editItems(l, { 2, 3, 6 }, [](MediaItem& item) { item.labels = { 4 }; });
            } },
        ChangeCase { "a renamed row enters the search", byName, searchB,
            [](ItemLibrary& l) {
                return editItems(l, { 3 }, [](MediaItem& item) { item.name = QStringLiteral("x b item.jpg"); });
            } },
        ChangeCase { "removals, shown and not", byName, images,
            [](ItemLibrary& l) {
                return l.remove({ 1, 4, 8, 17, 99 });
            } },
        ChangeCase { "hiding rows removes them from the shown scope", bySizeThenRating, noFilter,
            [](ItemLibrary& l) {
                return editItems(l, { 2, 7, 12 }, [](MediaItem& item) { item.isHidden = true; });
            } },
        ChangeCase { "inserts, edits and removal together", byCaptureDateDescending, highRated, [](ItemLibrary& l) {
                        ItemChange change = insertItems(l, { 35, 47, 52 });
                        const ItemChange edited = editItems(l, { 9, 16 }, [](MediaItem& item) { item.rating = 4; });
                        const ItemChange removed = l.remove({ 5, 11, 35 });
                        change.updated = edited.updated;
                        change.removed = removed.removed;
                        // A row inserted and removed in one change counts as removed only.
                        std::erase_if(change.inserted, [&](Row row) { return !l.isLive(row); });
                        return change;
                    } }));

std::vector<ItemID> idsOf(const CatalogueSession& session)
{
    std::vector<ItemID> ids;
    for (Row row : session.displayList().rows())
        ids.push_back(session.library().ids()[row]);
    return ids;
}

class DisplayChangeTest : public SessionTest {
protected:
    void SetUp() override
    {
        session = makeSession();
        session->ensureStore();
        library = std::make_shared<ItemLibrary>();
        library->merge(sampleItems(30));
        CatalogueSession::itemLibraryLoader() = [this](const QString&) { return library; };
        reload(*session);
    }
    void TearDown() override { CatalogueSession::itemLibraryLoader() = nullptr; }

    // What a rebuild shows now, the display list left as it was.
    std::vector<ItemID> rebuiltIDs()
    {
        const std::vector<ItemID> kept = idsOf(*session);
        session->displayList().rebuild();
        std::vector<ItemID> rebuilt = idsOf(*session);
        EXPECT_EQ(kept, rebuilt) << "the change left the display list as a rebuild makes it";
        return rebuilt;
    }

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
    EXPECT_EQ(session->focusedItemID(), before[1]);
    EXPECT_EQ(selection.count(), 1);
    rebuiltIDs();

    // Hiding a shown item and removing another.
    const ItemChange hide = editItems(*library, { before[1] }, [](MediaItem& item) { item.isHidden = true; });
    display.applyChange(hide);
    display.applyChange(library->remove({ before[2] }));
    EXPECT_EQ(idsOf(*session), std::vector<ItemID>(before.begin() + 3, before.end()));
    EXPECT_TRUE(session->selection().empty());
    EXPECT_FALSE(session->focusedItemID());
    rebuiltIDs();

    // An edit that changes nothing shown announces nothing.
    changed.clear();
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
    EXPECT_EQ(badges.count(), 2);
}

TEST_F(DisplayChangeTest, ShuffleManualOrderAndBatchesRebuildInstead)
{
    DisplayList& display = session->displayList();
    display.setShuffleOrder(std::vector<ItemID> { 30, 2, 17 });
    display.applyChange(editItems(*library, { 2 }, [](MediaItem& item) { item.isHidden = true; }));
    EXPECT_EQ(idsOf(*session).front(), 30);
    EXPECT_EQ(idsOf(*session)[1], 17);
    rebuiltIDs();

    QSignalSpy changed(&display, &DisplayList::changed);
    {
        DisplayList::RebuildBatch batch(display);
        display.applyChange(editItems(*library, { 30 }, [](MediaItem& item) { item.isHidden = true; }));
        EXPECT_EQ(changed.count(), 0) << "a batch defers the change";
    }
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(idsOf(*session).front(), 17);
}

TEST_F(DisplayChangeTest, TypingNarrowsWhatIsShownAsARebuildWould)
{
    DisplayList& display = session->displayList();
    display.setShuffleOrder(std::vector<ItemID> { 29, 3, 13 });
    display.setRatingFilter({ 1, 2, 3, 4 });
    for (const char* text : { "B", "b ", "b item", "b item 1", "B ITEM 1", "item 1", "b item 10", "x" }) {
        display.setSearchText(QString::fromUtf8(text));
        rebuiltIDs();
    }
    display.setSearchText(QStringLiteral("item"));
    const std::vector<ItemID> wide = rebuiltIDs();
    EXPECT_EQ(wide.front(), 3) << "narrowing keeps the shuffle (29 is rated 5)";
}

TEST_F(DisplayChangeTest, BackgroundRebuildsApplyOnlyTheNewestResult)
{
    DisplayList& display = session->displayList();
    display.setFrameBudget(0);
    const std::vector<ItemID> before = idsOf(*session);
    QSignalSpy changed(&display, &DisplayList::changed);

    display.setKindFilter({ MediaKind::image });
    EXPECT_TRUE(display.isRebuilding());
    EXPECT_EQ(idsOf(*session), before) << "the previous rows stay until the result arrives";
    display.setKindFilter({ MediaKind::video });
    ASSERT_TRUE(pumpUntil([&] { return !display.isRebuilding(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(changed.count(), 1) << "the superseded pass is dropped";
    std::vector<ItemID> shown = idsOf(*session);
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, (std::vector<ItemID> { 4, 8, 12, 16, 20, 24, 28 }));

    // Items change while a pass runs: the change starts a new pass over the new items.
    display.setRatingFilter({ 0, 2, 4 });
    ASSERT_TRUE(display.isRebuilding());
    display.applyChange(editItems(*library, { 8, 12 }, [](MediaItem& item) { item.rating = 5; }));
    ASSERT_TRUE(pumpUntil([&] { return !display.isRebuilding(); }));
    display.setFrameBudget(8);
    shown = idsOf(*session);
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, (std::vector<ItemID> { 4, 16, 20, 24, 28 }));
    rebuiltIDs();
}

} // namespace
