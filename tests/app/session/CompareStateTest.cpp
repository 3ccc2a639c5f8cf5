// The session's compare part over a scratch catalogue: candidates, stepping, focus, following the
// items through a removal and its undo, and closing.

#include "SessionTestSupport.h"

#include "app/session/CompareState.h"
#include "app/session/ManualOrdering.h"
#include "app/session/MediaViewer.h"

#include "Branwick/PendingItem.h"

#include <QSignalSpy>

using namespace Trovella;
using Branwick::MediaKind;

namespace {

// An item to put into the catalogue. The kind may be left out, so a bare name stands for an image.
struct Spec {
    const char* name;
    MediaKind kind = MediaKind::image;
};

// A window that records what the part asks of it.
struct FakeCompareWindow : CompareWindowHandle {
    // The counters belong to the fixture and are held by reference, so they go on counting from
    // one window to the next and can be read after a window is gone.
    explicit FakeCompareWindow(std::function<void()> onClosed, int& shows, int& raises)
        : onClosed(std::move(onClosed))
        , shows(shows)
        , raises(raises)
    {
    }
    void show() override { ++shows; }
    void bringToFront() override { ++raises; }
    // Closing reports back through the callback that the factory was given, which is how the
    // compare part learns that its window went away.
    void close() override { onClosed(); }
    std::function<void()> onClosed;
    int& shows;
    int& raises;
};

// Builds a session over items in a store and puts the fake in place of the compare window. A test
// calls give() first, because the other helpers need the session it makes.
class CompareStateTest : public SessionTest {
protected:
    void give(std::initializer_list<Spec> specs)
    {
        session = makeSession();
        store = session->ensureStore();
        source = folder.makeFolder(QStringLiteral("media"));
        std::vector<Branwick::PendingItem> items;
        for (const Spec& spec : specs)
            items.push_back(pending(QString::fromLatin1(spec.name), spec.kind));
        // The root has to exist before the items, since upsertItems files them under its id, and
        // the reload then brings the stored items into the session. Each submit is waited for, so
        // what the lambdas capture by reference is still there while they run.
        store->submit([&](CatalogueStore& s) { rootID = s.addRoot(source, std::nullopt).id; }).get();
        store->submit([&](CatalogueStore& s) { s.upsertItems(items, rootID); }).get();
        reload(*session);
        // Each call makes a new fake that counts into this fixture, so shows tells how many times
        // a window was put up and raises how often one was brought forward.
        session->compare().setWindowFactory([this](std::function<void()> onClosed) {
            return std::make_unique<FakeCompareWindow>(std::move(onClosed), shows, raises);
        });
    }
    // Path and name are equal, so two calls with the same name describe the same file. The restore
    // tests use this to bring a deleted item back.
    static Branwick::PendingItem pending(const QString& name, MediaKind kind = MediaKind::image)
    {
        Branwick::PendingItem item;
        item.name = name;
        item.relativePath = name;
        item.kind = kind;
        item.contentTypeIdentifier
            = kind == MediaKind::image ? QStringLiteral("public.jpeg") : QStringLiteral("public.mpeg-4");
        return item;
    }
    // The id of the item of that name.
    ItemID id(const char* name) const
    {
        const ItemLibrary& library = session->library();
        for (Row row = 0; row < library.rowCount(); ++row) {
            // Rows of removed items can still be in the library, so a name counts only on a live
            // row.
            if (library.isLive(row) && library.name(row) == QLatin1String(name))
                return library.ids()[row];
        }
        // The test goes on with id 0 after this failure.
        ADD_FAILURE() << name;
        return 0;
    }
    // Keeps the order of the names, which lets a test check the order of the panes and not only
    // their content.
    std::vector<ItemID> ids(std::initializer_list<const char*> names) const
    {
        std::vector<ItemID> result;
        for (const char* name : names)
            result.push_back(id(name));
        return result;
    }
    void select(std::initializer_list<const char*> names)
    {
        const std::vector<ItemID> chosen = ids(names);
        // The selection is a set, so the order of the names is lost here. An order in the result
        // has to come from the display.
        session->setSelection(ItemIDSet(chosen.begin(), chosen.end()));
    }
    CompareState& compare() { return session->compare(); }

    std::unique_ptr<CatalogueSession> session;
    std::shared_ptr<CatalogueStore> store;
    QString source;
    std::int64_t rootID = 0;
    int shows = 0;
    int raises = 0;
};

struct CandidateCase {
    const char* name;
    std::vector<const char*> selected;
    std::vector<const char*> expected; // in display order
};

// GoogleTest finds this overload by the argument's type and prints the case by its name instead of
// its raw bytes.
void PrintTo(const CandidateCase& c, std::ostream* out)
{
    *out << c.name;
}

class CompareCandidates : public CompareStateTest, public testing::WithParamInterface<CandidateCase> { };

// Six of the eight items are images. In the last case the selection g, f, e, d, b, a is put in
// display order as a, b, d, e, f, g and cut after four. Fewer than two images are nothing to
// compare, so one image, alone or with a video, gives an empty list.
TEST_P(CompareCandidates, AreTheFirstFourSelectedImagesInDisplayOrder)
{
    give({ { "a.jpg" }, { "b.jpg" }, { "c.mov", MediaKind::video }, { "d.jpg" }, { "e.jpg" }, { "f.jpg" }, { "g.jpg" },
        { "h.m4a", MediaKind::audio } });
    const CandidateCase& c = GetParam();
    std::vector<ItemID> chosen;
    for (const char* name : c.selected)
        chosen.push_back(id(name));
    session->setSelection(ItemIDSet(chosen.begin(), chosen.end()));
    std::vector<ItemID> expected;
    for (const char* name : c.expected)
        expected.push_back(id(name));
    EXPECT_EQ(compare().compareCandidates(), expected);
}

INSTANTIATE_TEST_SUITE_P(Selections, CompareCandidates,
    testing::Values(CandidateCase { "nothing", {}, {} }, CandidateCase { "one image", { "a.jpg" }, {} },
        CandidateCase { "one image and a video", { "c.mov", "a.jpg" }, {} },
        CandidateCase { "two images and audio", { "h.m4a", "d.jpg", "b.jpg" }, { "b.jpg", "d.jpg" } },
        CandidateCase { "six images", { "g.jpg", "f.jpg", "e.jpg", "d.jpg", "b.jpg", "a.jpg" },
            { "a.jpg", "b.jpg", "d.jpg", "e.jpg" } }));

TEST_F(CompareStateTest, CandidatesFollowTheDisplayAndNeedItemsNotAlbumTiles)
{
    give({ { "a.jpg" }, { "b.jpg" }, { "c.jpg" } });
    select({ "a.jpg", "b.jpg", "c.jpg" });
    EXPECT_EQ(compare().compareCandidates().size(), 3u);
    // Only c passes this search, and one image left in the selection is too few to compare. The
    // rebuild may still be running after the call, so the test waits before it looks.
    session->displayList().setSearchText(QStringLiteral("c"));
    ASSERT_TRUE(pumpUntil([&] { return !session->displayList().isRebuilding(); }));
    // The filtered-out items leave the selection with the display.
    EXPECT_TRUE(compare().compareCandidates().empty());
    session->displayList().setSearchText(QString());
    ASSERT_TRUE(pumpUntil([&] { return !session->displayList().isRebuilding(); }));
    // The search took a and b out of the selection, so they are selected again here.
    select({ "a.jpg", "b.jpg" });
    EXPECT_EQ(compare().compareCandidates(), ids({ "a.jpg", "b.jpg" }));
    session->setActiveFolderID(7);
    EXPECT_TRUE(compare().compareCandidates().empty()) << "album folder tiles are shown";
}

TEST_F(CompareStateTest, OpeningComparesTheCandidatesFocusesTheFirstAndShowsOneWindow)
{
    give({ { "a.jpg" }, { "b.jpg" }, { "c.jpg" }, { "d.jpg" } });
    // The focus starts on an item outside the comparison, so that opening the window would be seen
    // to move it.
    session->setFocusedItemID(id("d.jpg"));
    select({ "b.jpg", "a.jpg" });
    // Armed so that the test can see the opening disarm it.
    session->manualOrdering().armPlacement();
    QSignalSpy targets(&compare(), &CompareState::compareTargetsChanged);
    compare().openCompareWindow();
    EXPECT_EQ(compare().compareTargets(), ids({ "a.jpg", "b.jpg" }));
    EXPECT_EQ(compare().compareFocusedID(), id("a.jpg"));
    EXPECT_EQ(session->focusedItemID(), id("d.jpg")) << "the window's focus is not moved";
    EXPECT_EQ(compare().compareSnapshots().size(), 2u);
    EXPECT_FALSE(session->manualOrdering().movePlacementArmed());
    EXPECT_EQ(shows, 1);
    EXPECT_EQ(targets.count(), 1);

    select({ "c.jpg", "d.jpg" });
    // The second opening gives new targets to the window that is already up: it is raised, and
    // shows stays at 1.
    compare().openCompareWindow();
    EXPECT_EQ(compare().compareTargets(), ids({ "c.jpg", "d.jpg" }));
    EXPECT_EQ(compare().compareSnapshots().count(id("a.jpg")), 0u) << "earlier snapshots are dropped";
    EXPECT_EQ(shows, 1);
    EXPECT_EQ(raises, 1);

    select({ "a.jpg" });
    compare().openCompareWindow(); // no candidates: nothing changes
    EXPECT_EQ(compare().compareTargets(), ids({ "c.jpg", "d.jpg" }));
    EXPECT_EQ(raises, 1);
}

TEST_F(CompareStateTest, WithoutAWindowOnlyTheStateIsSetAndClosingClearsIt)
{
    give({ { "a.jpg" }, { "b.jpg" } });
    // With no window attached the factory is not used, but the targets are set and the viewer
    // knows of them.
    session->setWindowAttached(false);
    select({ "a.jpg", "b.jpg" });
    compare().openCompareWindow();
    EXPECT_EQ(shows, 0);
    EXPECT_EQ(compare().compareTargets().size(), 2u);
    EXPECT_TRUE(session->viewer().hasCompareTargets());
    // No fake exists here to report its closing, so the state has to be cleared without that
    // callback.
    compare().closeCompareWindow();
    EXPECT_TRUE(compare().compareTargets().empty());
    EXPECT_TRUE(compare().compareSnapshots().empty());
    EXPECT_EQ(compare().compareFocusedID(), std::nullopt);
    EXPECT_FALSE(session->viewer().hasCompareTargets());
}

TEST_F(CompareStateTest, TheWindowClosingClearsEverythingAndALaterChangeDoesNothing)
{
    give({ { "a.jpg" }, { "b.jpg" } });
    select({ "a.jpg", "b.jpg" });
    compare().openCompareWindow();
    ASSERT_TRUE(compare().hasWindow());
    compare().closeCompareWindow();
    EXPECT_FALSE(compare().hasWindow());
    EXPECT_TRUE(compare().compareTargets().empty());
    // a was a target until the close. If the part still followed its old targets, a would now be
    // listed as removed.
    store->submit([&](CatalogueStore& s) { s.deleteItems({ id("a.jpg") }); }).get();
    reload(*session);
    EXPECT_TRUE(compare().compareRemovedIDs().empty());
    // Opening again makes a new window.
    select({ "b.jpg" });
    compare().openCompareWindow();
    // b is the only image left and gives no candidates, so the count stays at the one window of
    // the first opening.
    EXPECT_EQ(shows, 1);
}

// One step: the pane that shows the stepped item moves by step images, negative for backwards. The
// expected names are all panes afterwards, in slot order.
struct StepCase {
    const char* name;
    std::vector<const char*> targets;
    const char* stepped;
    int step;
    std::vector<const char*> expected;
};

void PrintTo(const StepCase& c, std::ostream* out)
{
    *out << c.name;
}

class CompareStepping : public CompareStateTest, public testing::WithParamInterface<StepCase> { };

TEST_P(CompareStepping, MovesAlongTheDisplayedImagesPastTheComparedOnes)
{
    give({ { "a.jpg" }, { "b.jpg" }, { "c.mov", MediaKind::video }, { "d.jpg" }, { "e.jpg" } });
    const StepCase& c = GetParam();
    std::vector<ItemID> chosen;
    for (const char* name : c.targets)
        chosen.push_back(id(name));
    session->setSelection(ItemIDSet(chosen.begin(), chosen.end()));
    compare().openCompareWindow();
    // The displayed images are a, b, d and e. The video c is passed over, and so is an image that
    // another pane shows. The image reached takes the slot of the stepped pane.
    compare().stepCompareItem(id(c.stepped), c.step);
    std::vector<ItemID> expected;
    for (const char* name : c.expected)
        expected.push_back(id(name));
    EXPECT_EQ(compare().compareTargets(), expected);
}

// Worked through: a by +1 passes b, which is compared, and lands on d in the first slot. e by -1
// passes d and the video and lands on b. b by +5 has only d and e ahead and stops at e. Where no
// free image lies in the direction of the step, the targets stay as they are.
INSTANTIATE_TEST_SUITE_P(Steps, CompareStepping,
    testing::Values(StepCase { "past a compared image", { "a.jpg", "b.jpg" }, "a.jpg", 1, { "d.jpg", "b.jpg" } },
        StepCase { "past a video", { "a.jpg", "b.jpg" }, "b.jpg", 1, { "a.jpg", "d.jpg" } },
        StepCase { "backwards", { "d.jpg", "e.jpg" }, "e.jpg", -1, { "d.jpg", "b.jpg" } },
        StepCase { "last by +1", { "a.jpg", "e.jpg" }, "e.jpg", 1, { "a.jpg", "e.jpg" } },
        StepCase { "first by -1", { "a.jpg", "e.jpg" }, "a.jpg", -1, { "a.jpg", "e.jpg" } },
        StepCase { "everything after is compared", { "a.jpg", "b.jpg", "d.jpg", "e.jpg" }, "b.jpg", 1,
            { "a.jpg", "b.jpg", "d.jpg", "e.jpg" } },
        StepCase { "clamped at the end", { "a.jpg", "b.jpg" }, "b.jpg", 5, { "a.jpg", "e.jpg" } }));

TEST_F(CompareStateTest, SteppingTheFocusedPaneMovesBothFociAndAnotherPaneNeither)
{
    give({ { "a.jpg" }, { "b.jpg" }, { "c.jpg" }, { "d.jpg" } });
    select({ "a.jpg", "b.jpg" });
    compare().openCompareWindow();
    // This pane goes from b to c. The focus is on a, the first pane, and stays there.
    compare().stepCompareItem(id("b.jpg"), 1);
    EXPECT_EQ(compare().compareFocusedID(), id("a.jpg"));
    // b is free since the step before, so a moves to it. This pane has the focus, so the compare
    // focus and the session's focus both go to b.
    compare().stepCompareItem(id("a.jpg"), 1);
    EXPECT_EQ(compare().compareTargets(), ids({ "b.jpg", "c.jpg" }));
    EXPECT_EQ(compare().compareFocusedID(), id("b.jpg"));
    EXPECT_EQ(session->focusedItemID(), id("b.jpg"));

    compare().focusCompareItem(id("c.jpg"));
    EXPECT_EQ(compare().compareFocusedID(), id("c.jpg"));
    compare().focusCompareItem(id("d.jpg")); // not compared
    EXPECT_EQ(compare().compareFocusedID(), id("c.jpg"));
    EXPECT_EQ(session->focusedItemID(), id("c.jpg"));
}

TEST_F(CompareStateTest, ARemovedTargetKeepsItsPaneAndComesBackInItsSlotWhenRestored)
{
    give({ { "a.jpg" }, { "b.jpg" }, { "c.jpg" } });
    select({ "a.jpg", "b.jpg", "c.jpg" });
    compare().openCompareWindow();
    const ItemID b = id("b.jpg");
    compare().focusCompareItem(b);

    store->submit([&](CatalogueStore& s) { s.deleteItems({ b }); }).get();
    reload(*session);
    EXPECT_EQ(compare().compareRemovedIDs(), std::set<std::int64_t> { b });
    // Three entries remain although only two of the items are left in the library: slot 1 is
    // filled from the snapshot taken while b was there.
    std::vector<Branwick::CompareEntry> entries = compare().compareEntries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[1].slot, 1);
    EXPECT_EQ(entries[1].item.id, b) << "the removed item keeps its pane through its snapshot";
    EXPECT_EQ(entries[1].item.name, QStringLiteral("b.jpg"));

    // Undoing a removal brings the item back under a new id, as an import of it would.
    store->submit([&](CatalogueStore& s) { s.upsertItems({ pending(QStringLiteral("b.jpg")) }, rootID); }).get();
    reload(*session);
    const ItemID restored = id("b.jpg");
    ASSERT_NE(restored, b);
    EXPECT_TRUE(compare().compareRemovedIDs().empty());
    EXPECT_EQ(compare().compareTargets(), (std::vector<ItemID> { id("a.jpg"), restored, id("c.jpg") }));
    // Targets, focus and snapshots all go by id, so each of them has to change from the old id to
    // the new one.
    EXPECT_EQ(compare().compareFocusedID(), restored);
    EXPECT_EQ(compare().compareSnapshots().count(b), 0u);
    EXPECT_EQ(compare().compareSnapshots().count(restored), 1u);
}

TEST_F(CompareStateTest, ATargetRestoredByAnImportIsFoundAmongTheRowsItBrought)
{
    give({ { "a.jpg" }, { "b.jpg" } });
    select({ "a.jpg", "b.jpg" });
    compare().openCompareWindow();
    const ItemID a = id("a.jpg");
    store->submit([&](CatalogueStore& s) { s.deleteItems({ a }); }).get();
    reload(*session);
    ASSERT_EQ(compare().compareRemovedIDs().size(), 1u);
    // A merge announces its rows: a same-named item of another source is not the one compared.
    const std::vector<MediaItem> batch
        = store
              ->submit([&](CatalogueStore& s) {
                  // The item of the other root comes first in the batch, so a match by name alone
                  // would pick the wrong one.
                  const auto other = s.addRoot(folder.makeFolder(QStringLiteral("other")), std::nullopt);
                  std::vector<MediaItem> stored = s.upsertItems({ pending(QStringLiteral("a.jpg")) }, other.id);
                  for (MediaItem& item : s.upsertItems({ pending(QStringLiteral("a.jpg")) }, rootID))
                      stored.push_back(std::move(item));
                  return stored;
              })
              .get();
    ASSERT_EQ(batch.size(), 2u);
    session->mergeImportedItems(batch);
    EXPECT_TRUE(compare().compareRemovedIDs().empty());
    // a was the first target, so the restored item has to stand in the first slot.
    const ItemID restored = compare().compareTargets().front();
    EXPECT_NE(restored, a);
    EXPECT_EQ(session->library().rootIDs()[session->library().rowOf(restored)], rootID);
}

TEST_F(CompareStateTest, ANewCatalogueClosesTheComparison)
{
    give({ { "a.jpg" }, { "b.jpg" } });
    select({ "a.jpg", "b.jpg" });
    compare().openCompareWindow();
    bool closed = false;
    // Closing reports its end through the callback, so the test runs the event loop until closed
    // is set.
    session->closeCatalogue(false, [&] { closed = true; });
    ASSERT_TRUE(pumpUntil([&] { return closed; }));
    EXPECT_FALSE(compare().hasWindow());
    EXPECT_TRUE(compare().compareTargets().empty());
}

} // namespace
