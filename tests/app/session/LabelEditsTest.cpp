/*
 * Runs label, rating and rotation edits through a session and compares the marks its library holds
 * in memory with those the catalogue store returns. The fixture writes the starting marks straight
 * to the store and reloads the session; a test then edits, undoes and redoes, and checks both
 * sides. Store work is submitted as tasks and waited for with get(), so a read submitted after an
 * edit also sees that edit's write. SQL triggers in the scratch database make chosen writes fail,
 * to show what the session reports. Further tests cover the table from removed ids to restored
 * ones, the display filters, rotation targets and label definitions.
 */
#include "SessionTestSupport.h"

#include "app/session/DisplayList.h"
#include "app/session/LabelEdits.h"
#include "app/session/RestoredIDs.h"
#include "app/session/SlideshowLaunch.h"
#include "app/session/ThumbnailMaintenance.h"
#include "app/session/UndoManager.h"

#include <QSignalSpy>

#include <limits>

namespace {

using namespace Trovella;

// One item's marks as the session and the store hold them.
struct Marks {
    // Label numbers run from 1 to 9; toggling 0 means clearing, and 10 or -1 is ignored.
    std::set<int> labels;
    // 0 means unrated; 5 is set in these tests and 6 is refused.
    int rating = 0;
    // Quarter turns clockwise, kept within 0 to 3.
    int rotation = 0;
    // Compares all three marks, so a case about labels also proves that rating and rotation stayed
    // as they were.
    bool operator==(const Marks&) const = default;
};

// GoogleTest finds this overload through the type's namespace and uses it to show readable marks
// when a comparison fails.
void PrintTo(const Marks& m, std::ostream* out)
{
    *out << "{labels";
    for (int label : m.labels)
        *out << ' ' << label;
    *out << ", rating " << m.rating << ", rotation " << m.rotation << '}';
}

// Each test gets its own session, store and empty undo stack. The ids stand in the order a.jpg,
// b.jpg, c.gif, and the tests address items by that index.
class LabelEditsTest : public SessionTest {
protected:
    // Items a.jpg, b.jpg and c.gif in a scratch catalogue, with the given marks.
    void SetUp() override
    {
        session = makeSession();
        store = session->ensureStore();
        const QString source = folder.makeFolder(QStringLiteral("media"));
        // Only the first and last item are given a type below. b.jpg stays without one, which the
        // rotation tests use to show that a missing type does not count as a GIF.
        auto pending = pendingItems({ QStringLiteral("a.jpg"), QStringLiteral("b.jpg"), QStringLiteral("c.gif") });
        pending[0].contentTypeIdentifier = QStringLiteral("public.jpeg");
        pending[2].contentTypeIdentifier = QStringLiteral("com.compuserve.gif");
        store
            ->submit([&](CatalogueStore& s) {
                const auto root = s.addRoot(source, std::nullopt);
                // The lambda fills the fixture's vector by reference; that works because get()
                // holds SetUp until the task has finished.
                for (const MediaItem& item : s.upsertItems(pending, root.id))
                    ids.push_back(item.id);
            })
            .get();
        // The items went into the store without passing through the session, so its library has to
        // be read again before tests look items up.
        reload(*session);
    }

    // Writes the marks directly to the store instead of through LabelEdits, so seeding leaves
    // nothing to undo. The list may be shorter than the three items, which leaves the others as
    // they were, but not longer, since it indexes ids.
    void seed(const std::vector<Marks>& marks)
    {
        store
            ->submit([&](CatalogueStore& s) {
                std::map<ItemID, std::set<int>> labels;
                ItemNumbers ratings;
                ItemNumbers rotations;
                for (std::size_t i = 0; i < marks.size(); ++i) {
                    labels[ids[i]] = marks[i].labels;
                    ratings.emplace_back(ids[i], marks[i].rating);
                    rotations.emplace_back(ids[i], marks[i].rotation);
                }
                s.setLabels(labels);
                s.setRatings(ratings);
                s.setRotations(rotations);
            })
            .get();
        reload(*session);
    }

    // The lookup is dereferenced unchecked, so the id must be one the reloaded library holds.
    Marks inMemory(ItemID id) const
    {
        const MediaItem item = *session->library().item(id);
        return { item.labels, item.rating, item.rotation };
    }

    // What the store holds once every write queued so far has run.
    Marks stored(ItemID id)
    {
        return store
            ->submit([id](CatalogueStore& s) {
                // An id found in none of the three loads comes back as default marks, the same as
                // an item that was never marked.
                Marks marks;
                const auto labels = s.loadLabels();
                if (const auto found = labels.find(id); found != labels.end())
                    marks.labels = found->second;
                const auto ratings = s.loadRatings();
                if (const auto found = ratings.find(id); found != ratings.end())
                    marks.rating = found->second;
                // Rotation is part of the item record, unlike labels and ratings with their maps
                // by id, so the item is searched for here.
                for (const MediaItem& item : s.loadItems()) {
                    if (item.id == id)
                        marks.rotation = item.rotation;
                }
                return marks;
            })
            .get();
    }

    // Memory and store agree on every item and hold the expected marks.
    void expectMarks(const std::vector<Marks>& expected, const char* when)
    {
        for (std::size_t i = 0; i < expected.size(); ++i) {
            // Memory is read before the store is waited for, so the first item shows whether an
            // edit is visible without waiting for its write. Items beyond the end of the expected
            // list go unchecked.
            EXPECT_EQ(inMemory(ids[i]), expected[i]) << when << ", item " << i << " in memory";
            EXPECT_EQ(stored(ids[i]), expected[i]) << when << ", item " << i << " stored";
        }
    }

    LabelEdits& edits() { return session->labelEdits(); }
    UndoManager& undo() { return session->undoManager(); }

    std::unique_ptr<CatalogueSession> session;
    std::shared_ptr<CatalogueStore> store;
    std::vector<ItemID> ids;
};

// One row of the edit table: starting marks, the edit, the marks it must leave and the undo name
// it must register.
struct EditCase {
    // Also turned into the test's name, so two rows may not end up with the same letters and
    // digits.
    const char* name;
    std::vector<Marks> before; // items a.jpg, b.jpg, c.gif
    // Runs the edit on the targets (item indexes 0 and 1 unless the case says otherwise).
    std::function<void(LabelEdits&, const ItemIDSet&)> edit;
    std::vector<Marks> after;
    const char* actionName; // null: no undo entry
    // Indexes into ids, not item ids; the item left out of the targets shows that an edit stays
    // within them.
    std::vector<int> targets = { 0, 1 };
};

void PrintTo(const EditCase& c, std::ostream* out)
{
    *out << c.name;
}

class LabelEditCases : public LabelEditsTest, public testing::WithParamInterface<EditCase> { };

// Takes every row through edit, undo, redo and undo again, checking memory and store after each
// step.
TEST_P(LabelEditCases, ApplyAndUndoInMemoryAndInTheStore)
{
    const EditCase& c = GetParam();
    seed(c.before);
    ItemIDSet targets;
    for (int index : c.targets)
        targets.insert(ids[std::size_t(index)]);

    c.edit(edits(), targets);

    expectMarks(c.after, "after the edit");
    // Edits that change nothing must not leave an entry, or the user's next undo would seem to do
    // nothing.
    if (!c.actionName) {
        EXPECT_FALSE(undo().canUndo());
        return;
    }
    ASSERT_TRUE(undo().canUndo());
    EXPECT_EQ(undo().undoActionName(), QString::fromLatin1(c.actionName));
    undo().undo();
    expectMarks(c.before, "after undo");
    // The action keeps its name when it moves from the undo side to the redo side.
    EXPECT_EQ(undo().redoActionName(), QString::fromLatin1(c.actionName));
    undo().redo();
    expectMarks(c.after, "after redo");
    // A redo has to register its own way back; without that this second undo would have nothing to
    // act on.
    undo().undo();
    expectMarks(c.before, "after the second undo");
}

// These helpers return closures that hold the number by value, because the helper's parameter is
// gone by the time the test runs the edit.
const auto toggle
    = [](int label) { return [label](LabelEdits& e, const ItemIDSet& targets) { e.toggleLabel(targets, label); }; };
const auto rate
    = [](int rating) { return [rating](LabelEdits& e, const ItemIDSet& targets) { e.setRating(rating, targets); }; };
// Positive turns are clockwise, negative ones counterclockwise.
const auto turn = [](int quarterTurns) {
    return [quarterTurns](LabelEdits& e, const ItemIDSet& targets) { e.rotate(targets, quarterTurns); };
};

// A Marks reads as labels, rating, rotation, with what is left out empty or 0: { {}, 0, 3 } is
// rotation 3 alone. A toggle adds the label unless every target has it: {3} and {} become {3} and
// {3}, while {3} and {3, 5} become {} and {5}. Ratings work alike: 4 on ratings 4 and 1 sets both
// to 4, on 4 and 4 it clears both. Rotation counts modulo 4, so 0 turned by -1 gives 3, and four
// turns change nothing and leave no undo entry.
INSTANTIATE_TEST_SUITE_P(Edits, LabelEditCases,
    testing::Values(EditCase { "label added where it lacks", { { { 3 } }, {}, {} }, toggle(3),
                        { { { 3 } }, { { 3 } }, {} }, "Add Label" },
        EditCase { "label removed when every target has it", { { { 3 } }, { { 3, 5 } }, {} }, toggle(3),
            { {}, { { 5 } }, {} }, "Remove Label" },
        EditCase { "label 0 clears, labelled items only", { { { 2, 4 } }, {}, { { 1 } } }, toggle(0),
            { {}, {}, { { 1 } } }, "Clear Labels" },
        EditCase { "label 0 with nothing labelled", { {}, {}, {} }, toggle(0), { {}, {}, {} }, nullptr },
        EditCase { "label 10", { {}, {}, {} }, toggle(10), { {}, {}, {} }, nullptr },
        EditCase { "label -1", { {}, {}, {} }, toggle(-1), { {}, {}, {} }, nullptr },
        EditCase { "clear labels", { { { 9 } }, { { 1 } }, {} },
            [](LabelEdits& e, const ItemIDSet& targets) { e.clearLabels(targets); }, { {}, {}, {} }, "Clear Labels" },
        EditCase { "rating set on mixed targets", { { {}, 4 }, { {}, 1 }, {} }, rate(4), { { {}, 4 }, { {}, 4 }, {} },
            "Set Rating" },
        EditCase { "rating every target has is cleared", { { {}, 4 }, { {}, 4 }, { {}, 4 } }, rate(4),
            { {}, {}, { {}, 4 } }, "Clear Rating" },
        EditCase {
            "rating 0 leaves unrated items out", { { {}, 2 }, {}, {} }, rate(0), { {}, {}, {} }, "Clear Rating" },
        EditCase { "rating 6", { { {}, 2 }, {}, {} }, rate(6), { { {}, 2 }, {}, {} }, nullptr },
        EditCase { "rotation skips GIF images", { {}, {}, {} }, turn(1), { { {}, 0, 1 }, {}, {} }, "Rotate Clockwise",
            { 0, 2 } },
        EditCase { "an item without a type is rotated", { {}, { {}, 0, 2 }, {} }, turn(1),
            { { {}, 0, 1 }, { {}, 0, 3 }, {} }, "Rotate Clockwise" },
        EditCase { "rotation wraps below zero", { {}, { {}, 0, 3 }, {} }, turn(-1), { { {}, 0, 3 }, { {}, 0, 2 }, {} },
            "Rotate Counterclockwise" },
        EditCase { "four quarter turns", { { {}, 0, 1 }, {}, {} }, turn(4), { { {}, 0, 1 }, {}, {} }, nullptr },
        EditCase { "no quarter turn", { { {}, 0, 1 }, {}, {} }, turn(0), { { {}, 0, 1 }, {}, {} }, nullptr },
        EditCase { "only a GIF to rotate", { {}, {}, {} }, turn(1), { {}, {}, {} }, nullptr, { 2 } }),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores in these names, so "label -1"
        // becomes "label__1". The cast to unsigned char is needed because isalnum is undefined for
        // negative values.
        std::string name = info.param.name;
        std::replace_if(
            name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
        return name;
    });

TEST_F(LabelEditsTest, LockedCatalogueRefusesEveryEdit)
{
    // The first item carries all three marks, so any edit that slipped through would show: label 3
    // would be added, a clear would remove label 1, rating 2 would become 5 and rotation 1 would
    // become 2.
    seed({ { { 1 }, 2, 1 }, {}, {} });
    session->toggleLock();
    const ItemIDSet targets { ids[0], ids[1] };
    edits().toggleLabel(targets, 3);
    edits().toggleLabel(targets, 0);
    edits().clearLabels(targets);
    edits().setRating(5, targets);
    edits().rotate(targets, 1);
    expectMarks({ { { 1 }, 2, 1 }, {}, {} }, "while locked");
    EXPECT_FALSE(undo().canUndo());
}

// Undoing a removal brings items back under new ids; edits made before reach them there.
TEST_F(LabelEditsTest, UndoReachesAnItemRestoredUnderANewID)
{
    seed({ { { 3 } }, {}, {} });
    // a.jpg has label 3 already, so this adds it to b.jpg only, and undoing it concerns b.jpg
    // alone.
    edits().toggleLabel(ItemIDSet { ids[0], ids[1] }, 3);
    // The removal and its undo: b.jpg goes and comes back as another item with its labels.
    ItemID restored = 0;
    store
        ->submit([&](CatalogueStore& s) {
            s.deleteItems({ ids[1] });
            const auto root = s.loadRoots().front();
            // Another file name makes this a new row with a new id. It gets label 3 because b.jpg
            // had it when it was removed.
            restored = s.upsertItems(pendingItems({ QStringLiteral("b again.jpg") }), root.id).front().id;
            s.setLabels({ { restored, { 3 } } });
        })
        .get();
    reload(*session);
    // The undo entry was made for the old id. This record is what leads it to the new one; without
    // it the undo would look for an item that is gone.
    session->restoredIDs().record(ids[1], restored);

    undo().undo();

    EXPECT_EQ(inMemory(restored).labels, std::set<int> {});
    EXPECT_EQ(stored(restored).labels, std::set<int> {});
    // The edit did not change a.jpg, so undoing it must not take away the label the item had
    // before.
    EXPECT_EQ(inMemory(ids[0]).labels, std::set<int> { 3 });
    undo().redo();
    EXPECT_EQ(inMemory(restored).labels, std::set<int> { 3 });
    EXPECT_EQ(stored(restored).labels, std::set<int> { 3 });
}

TEST_F(LabelEditsTest, ASlideshowsRatingIsAnUndoableRatingEdit)
{
    seed({ { {}, 4, 0 }, { {}, 0, 0 }, { {}, 0, 0 } });
    SlideshowLaunch& show = session->slideshow();
    // The return value is the rating the item ends up with, which lets the caller tell a set
    // rating from a cleared one.
    EXPECT_EQ(show.rateFromSlideshow(ids[1], 3), 3);
    EXPECT_EQ(undo().undoActionName(), QStringLiteral("Set Rating"));
    EXPECT_EQ(show.rateFromSlideshow(ids[0], 4), 0) << "the rating it has clears it";
    EXPECT_EQ(undo().undoActionName(), QStringLiteral("Clear Rating"));
    expectMarks({ { {}, 0, 0 }, { {}, 3, 0 } }, "after two ratings");
    // Each slideshow rating is an entry of its own, so it takes two undos to get back to the
    // start.
    undo().undo();
    undo().undo();
    expectMarks({ { {}, 4, 0 }, { {}, 0, 0 } }, "after both undone");
    // An unknown item answers 0, while a refusal under the lock below answers with no value at
    // all.
    EXPECT_EQ(show.rateFromSlideshow(987654, 2), 0) << "no such item";

    session->toggleLock();
    EXPECT_EQ(show.rateFromSlideshow(ids[1], 5), std::nullopt) << "refused while locked";
    expectMarks({ { {}, 4, 0 }, { {}, 0, 0 } }, "after a refused rating");
}

TEST(RestoredIDsTest, ResolvesChainsAndStopsInCycles)
{
    RestoredIDs restored;
    // 1 leads to 2 and 2 to 3, so resolving 1 has to follow both steps. An id without an entry,
    // such as 4, resolves to itself.
    restored.record(1, 2);
    restored.record(2, 3);
    restored.record(5, 5); // not recorded
    restored.record(7, 8);
    restored.record(8, 7);
    EXPECT_EQ(restored.resolve(1), 3);
    EXPECT_EQ(restored.resolve(4), 4);
    EXPECT_EQ(restored.resolve(5), 5);
    // 64 steps around a cycle of two end where they began.
    EXPECT_EQ(restored.resolve(7), 7);
    EXPECT_EQ(restored.resolve(8), 8);
    // Two ids resolving to one: the entry met first keeps it.
    const std::vector<std::pair<ItemID, int>> translated
        = restored.translate(std::vector<std::pair<ItemID, int>> { { 3, 30 }, { 1, 10 }, { 6, 60 } });
    EXPECT_EQ(translated, (std::vector<std::pair<ItemID, int>> { { 3, 30 }, { 6, 60 } }));
    // A map is walked in ascending key order, so 1 is met first and takes id 3 with its value 10;
    // the entry of 3 itself, with 30, is then dropped.
    EXPECT_EQ(
        restored.translate(std::map<ItemID, int> { { 1, 10 }, { 3, 30 } }), (std::map<ItemID, int> { { 3, 10 } }));
}

TEST(RestoredIDsTest, ManyChainsResolveAndAreCountedOnce)
{
    // Enough ids for every shard: each id removed twice, the second time from its restored id.
    RestoredIDs restored;
    // Ids 1 to 5000 lead to 5001 to 10000, and those lead to 10001 to 15000, which gives 10000
    // entries.
    constexpr ItemID count = 5000;
    for (ItemID id = 1; id <= count; ++id)
        restored.record(id, id + count);
    for (ItemID id = 1; id <= count; ++id)
        restored.record(id + count, id + 2 * count);
    // The new target is 15001, an id no other chain uses. The entry from 5001 to 10001 stays, so
    // the size remains 10000 although 1 no longer passes through it.
    restored.record(1, 3 * count + 1); // a later restore of the same id replaces its entry
    EXPECT_EQ(restored.size(), std::size_t(2 * count));
    EXPECT_EQ(restored.resolve(1), 3 * count + 1);
    // Starts at 2 because the chain of 1 was redirected above. Id 2, for example, goes by way of
    // 5002 to 10002.
    for (ItemID id = 2; id <= count; ++id)
        ASSERT_EQ(restored.resolve(id), id + 2 * count) << id;
    restored.clear();
    EXPECT_TRUE(restored.empty());
    EXPECT_EQ(restored.resolve(2), 2);
}

TEST(RestoredIDsTest, ExtremeIDsChainLikeAnyOther)
{
    // Ids at the ends of the range, the lowest of all among them, and zero.
    constexpr ItemID lowest = std::numeric_limits<ItemID>::min();
    constexpr ItemID highest = std::numeric_limits<ItemID>::max();
    RestoredIDs restored;
    // Builds the chain -3, 0, lowest, highest. Each of these must work as a key and as a target,
    // so the table cannot reserve one of them to mean an empty place.
    restored.record(-3, 0);
    restored.record(0, lowest);
    restored.record(lowest, highest);
    EXPECT_EQ(restored.size(), std::size_t(3));
    EXPECT_EQ(restored.resolve(-3), highest);
    EXPECT_EQ(restored.resolve(lowest), highest);
    EXPECT_EQ(restored.resolve(highest), highest);
    restored.record(lowest, 9); // replaces its entry
    EXPECT_EQ(restored.size(), std::size_t(3));
    // The path is now 0, lowest, 9: replacing one link also changes the result for ids further up
    // the chain.
    EXPECT_EQ(restored.resolve(0), 9);
    restored.record(9, lowest); // a cycle through the lowest id stops
    EXPECT_EQ(restored.resolve(9), 9);
    restored.clear();
    EXPECT_EQ(restored.resolve(lowest), lowest);
    EXPECT_EQ(restored.size(), std::size_t(0));
}

// The store refuses the write: the user hears of it and the window goes back to what is stored.
TEST_F(LabelEditsTest, FailedWriteIsReportedAndTheStoredValuesComeBack)
{
    seed({ { { 1 }, 3 }, {}, {} });
    // The trigger comes after seeding, because seed itself inserts labels and would be refused
    // too. The text given to RAISE is what the error message must contain later.
    store
        ->submit([](CatalogueStore& s) {
            s.database().execute(QStringLiteral(
                "CREATE TRIGGER refuse BEFORE INSERT ON item_labels BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
        })
        .get();

    // Neither item has label 4, so it is added to both: {1, 4} and {4} in memory until the write
    // fails.
    edits().toggleLabel(ItemIDSet { ids[0], ids[1] }, 4);
    EXPECT_EQ(inMemory(ids[0]).labels, (std::set<int> { 1, 4 })) << "shown at once";

    // The failure reaches the session through the event loop, so the test has to pump events.
    // ASSERT guards the lines below, which dereference the message.
    ASSERT_TRUE(pumpUntil([&] { return session->lastErrorMessage().has_value(); }));
    EXPECT_TRUE(session->lastErrorMessage()->startsWith(QStringLiteral("Couldn't save the labels: ")))
        << session->lastErrorMessage()->toStdString();
    EXPECT_TRUE(session->lastErrorMessage()->contains(QStringLiteral("disk full")));
    // Waited for separately, since the stored labels may return to memory later than the message
    // appears.
    ASSERT_TRUE(pumpUntil([&] { return inMemory(ids[0]).labels == std::set<int> { 1 }; }));
    EXPECT_EQ(inMemory(ids[1]).labels, std::set<int> {});
}

TEST_F(LabelEditsTest, RefusedLabelNamesAreReported)
{
    // Two triggers, so the write is refused whether the row is inserted or already there and
    // updated. The condition on the key leaves other info values writable.
    store
        ->submit([](CatalogueStore& s) {
            s.database().execute(
                QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON info"
                               " WHEN NEW.key = 'labelDefinitions' BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
            s.database().execute(
                QStringLiteral("CREATE TRIGGER refuseUpdate BEFORE UPDATE ON info"
                               " WHEN NEW.key = 'labelDefinitions' BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
        })
        .get();
    edits().setLabelDefinition(2, QStringLiteral("Holiday"), 4);
    // Definitions are stored from index 0 while labels count from 1, so label 2 is at index 1.
    EXPECT_EQ(session->labelDefinitions()[1].name, QStringLiteral("Holiday")) << "shown at once";
    ASSERT_TRUE(pumpUntil([&] { return session->lastErrorMessage().has_value(); }));
    EXPECT_TRUE(session->lastErrorMessage()->startsWith(QStringLiteral("Couldn't save the label names: ")))
        << session->lastErrorMessage()->toStdString();
    EXPECT_TRUE(session->lastErrorMessage()->contains(QStringLiteral("disk full")));
}

// An item the store lost meanwhile does not stop the others from being written.
TEST_F(LabelEditsTest, ItemGoneFromTheStoreDoesNotSpoilTheEdit)
{
    // There is no reload here, so the session still holds b.jpg in memory and the edit below
    // really targets an item the store lacks.
    store->submit([&](CatalogueStore& s) { s.deleteItems({ ids[1] }); }).get();
    edits().setRating(5, ItemIDSet { ids[0], ids[1] });
    EXPECT_EQ(stored(ids[0]).rating, 5);
    // stored() has waited for the write. Running the pending events gives an error the chance to
    // arrive before the test claims there is none.
    QCoreApplication::processEvents();
    EXPECT_FALSE(session->lastErrorMessage().has_value());
}

TEST_F(LabelEditsTest, RotationReloadsThumbnailsEvenWhenTheWriteFails)
{
    store
        ->submit([](CatalogueStore& s) {
            // Fires only for updates that name the rotation column, so other changes to items
            // still work.
            s.database().execute(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE OF rotation ON items"
                                                " BEGIN SELECT RAISE(ABORT, 'refused'); END"));
        })
        .get();
    // Read before the edit, so the wait below can tell the reload this rotation causes from
    // earlier ones.
    const std::uint64_t before = session->thumbnailMaintenance().thumbnailGeneration();
    edits().rotate(ItemIDSet { ids[0] }, 1);
    ASSERT_TRUE(pumpUntil([&] { return session->thumbnailMaintenance().thumbnailGeneration() == before + 1; }));
    ASSERT_TRUE(pumpUntil([&] { return session->lastErrorMessage().has_value(); }));
}

TEST_F(LabelEditsTest, FiltersOnLabelsAndRatingsSeeEditsAtOnce)
{
    seed({ { {}, 2 }, { { 3 }, 0 }, {} });
    DisplayList& display = session->displayList();
    // The ids shown, taken from a fresh rebuild too: it reads the library's value bitmaps.
    const auto shown = [&] {
        // Collects what the display shows after following the edit, before the rebuild below
        // replaces it. Rows are indexes into the library's id list, not ids.
        ItemIDSet followed;
        for (Row row : display.rows())
            followed.insert(session->library().ids()[row]);
        display.rebuild();
        // The rebuild finishes through the event loop; reading the rows earlier could still give
        // the old ones.
        EXPECT_TRUE(pumpUntil([&] { return !display.isRebuilding(); }));
        ItemIDSet rebuilt;
        for (Row row : display.rows())
            rebuilt.insert(session->library().ids()[row]);
        EXPECT_EQ(followed, rebuilt) << "the display followed the edit as a rebuild shows it";
        return rebuilt;
    };

    display.setLabelFilter({ 3 });
    EXPECT_EQ(shown(), ItemIDSet { ids[1] });
    // The filter stays on while a.jpg gets label 3, so the item has to appear without the filter
    // being set again.
    edits().toggleLabel(ItemIDSet { ids[0] }, 3);
    EXPECT_EQ(shown(), (ItemIDSet { ids[0], ids[1] }));
    edits().clearLabels(ItemIDSet { ids[1] });
    EXPECT_EQ(shown(), ItemIDSet { ids[0] });
    undo().undo();
    EXPECT_EQ(shown(), (ItemIDSet { ids[0], ids[1] }));

    // The label filter is emptied first, so that the ratings alone decide what is shown.
    display.setLabelFilter({});
    display.setRatingFilter({ 4 });
    EXPECT_TRUE(shown().empty());
    // a.jpg goes from 2 to 4 and c.gif from unrated to 4, so both enter the filter at once.
    edits().setRating(4, ItemIDSet { ids[0], ids[2] });
    EXPECT_EQ(shown(), (ItemIDSet { ids[0], ids[2] }));
    display.setRatingFilter({ 2 });
    EXPECT_TRUE(shown().empty()) << "the old rating no longer matches";
    // Undo brings a.jpg back to 2, which matches the filter, and c.gif back to unrated, which does
    // not.
    undo().undo();
    EXPECT_EQ(shown(), ItemIDSet { ids[0] });
}

// The menus ask whether there is anything to rotate before the set is made: both answers agree.
TEST_F(LabelEditsTest, RotationTargetsFollowSelectionFocusAndItems)
{
    // With neither a focused item nor a selection there is nothing to rotate.
    EXPECT_FALSE(edits().hasRotationTargets());
    EXPECT_TRUE(edits().rotationTargets().empty());
    session->setFocusedItemID(ids[2]);
    EXPECT_FALSE(edits().hasRotationTargets());
    EXPECT_TRUE(edits().rotationTargets().empty()) << "a GIF alone";
    session->setFocusedItemID(ids[1]);
    EXPECT_TRUE(edits().hasRotationTargets());
    EXPECT_EQ(edits().rotationTargets().ids(), ItemIDSet { ids[1] });
    // A selection takes the place of the focused item and is not merged with it, or b.jpg would
    // still be a target here.
    session->setSelection({ ids[2] });
    EXPECT_FALSE(edits().hasRotationTargets()) << "a selected GIF, though the focused item is a JPEG";
    EXPECT_TRUE(edits().rotationTargets().empty());
    // A GIF in a mixed selection is left out without blocking the others.
    session->setSelection({ ids[0], ids[2] });
    EXPECT_TRUE(edits().hasRotationTargets());
    EXPECT_EQ(edits().rotationTargets().ids(), ItemIDSet { ids[0] });
    session->selectAll();
    EXPECT_TRUE(edits().hasRotationTargets());
    EXPECT_EQ(edits().rotationTargets().ids(), (ItemIDSet { ids[0], ids[1] }));
}

struct DefinitionCase {
    const char* name;
    // Valid from 1 to 9; the definition sits at index label - 1.
    int label;
    QString text;
    // Valid from 0 to 8; -1 and 9 are refused and leave the name unchanged too.
    int paletteIndex;
    bool locked;
    std::optional<LabelDefinition> expected; // of the label; none: nothing changes
};

void PrintTo(const DefinitionCase& c, std::ostream* out)
{
    *out << c.name;
}

class LabelDefinitionCases : public LabelEditsTest, public testing::WithParamInterface<DefinitionCase> { };

TEST_P(LabelDefinitionCases, ChangeOneLabelAndStoreTheNine)
{
    const DefinitionCase& c = GetParam();
    if (c.locked)
        session->toggleLock();
    const std::vector<LabelDefinition> before = session->labelDefinitions();
    // Kept in its stored form, which may be no value at all, so that a refused edit can be checked
    // for leaving it exactly as it was.
    const std::optional<QString> storedBefore
        = store->submit([](CatalogueStore& s) { return s.infoValue(QStringLiteral("labelDefinitions")); }).get();

    edits().setLabelDefinition(c.label, c.text, c.paletteIndex);

    // Starts from the whole list and replaces one entry, so the other labels are checked for
    // staying unchanged. Label 3, for example, replaces index 2.
    std::vector<LabelDefinition> expected = before;
    if (c.expected)
        expected[std::size_t(c.label - 1)] = *c.expected;
    EXPECT_EQ(session->labelDefinitions(), expected);
    const std::optional<QString> stored
        = store->submit([](CatalogueStore& s) { return s.infoValue(QStringLiteral("labelDefinitions")); }).get();
    if (c.expected)
        EXPECT_EQ(LabelDefinition::decodeList(stored), expected);
    else
        EXPECT_EQ(stored, storedBefore);
    // Changing a definition is not undoable, whether it was accepted or refused.
    EXPECT_FALSE(undo().canUndo());
}

// Names are trimmed at both ends, so "  Best" with its line break is kept as "Best". A name of
// spaces only becomes empty and is still accepted, along with its colour.
INSTANTIATE_TEST_SUITE_P(Definitions, LabelDefinitionCases,
    testing::Values(DefinitionCase { "renamed and recoloured", 3, QStringLiteral("Keep"), 5, false,
                        LabelDefinition { QStringLiteral("Keep"), 5 } },
        DefinitionCase {
            "trimmed", 1, QStringLiteral("  Best\n"), 0, false, LabelDefinition { QStringLiteral("Best"), 0 } },
        DefinitionCase { "spaces only", 9, QStringLiteral("   "), 8, false, LabelDefinition { QString(), 8 } },
        DefinitionCase { "label 0", 0, QStringLiteral("X"), 1, false, std::nullopt },
        DefinitionCase { "label 10", 10, QStringLiteral("X"), 1, false, std::nullopt },
        DefinitionCase { "palette -1", 2, QStringLiteral("X"), -1, false, std::nullopt },
        DefinitionCase { "palette 9", 2, QStringLiteral("X"), 9, false, std::nullopt },
        DefinitionCase { "locked", 2, QStringLiteral("X"), 1, true, std::nullopt }),
    [](const auto& info) {
        std::string name = info.param.name;
        std::replace_if(
            name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
        return name;
    });

} // namespace
