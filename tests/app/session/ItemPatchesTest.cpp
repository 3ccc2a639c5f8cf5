/*
 * Checks that edits to a few catalogue items replace just the records that differ and announce it
 * once. The parameterized part runs a patch on a three-item session, compares the ids it reports
 * with the records that differ afterwards, and holds the itemsChanged signal and the generation
 * counter to one step, or to none when nothing changed. A separate test follows a rating edit into
 * the remembered cell lines and the filtered display. Both start from a fresh session and a sorted
 * list of its ids.
 */
#include "SessionTestSupport.h"

#include "app/session/CellInfoLines.h"
#include "app/session/DisplayList.h"
#include "app/session/ItemPatches.h"
#include "app/session/LabelEdits.h"

#include <QSignalSpy>

namespace {

using namespace Trovella;

constexpr ItemID unknownID = 999'999;

class ItemPatchesTest : public SessionTest {
protected:
    void SetUp() override
    {
        session = makeSession();
        addScratchItems(*session, { QStringLiteral("a.jpg"), QStringLiteral("b.jpg"), QStringLiteral("c.jpg") });
        for (Row row : session->library().liveRows())
            ids.push_back(session->library().ids()[row]);
        // Sorting fixes which item each index of a case means, whatever order the rows come in,
        // and makes the expected lists ascending.
        std::sort(ids.begin(), ids.end());
        ASSERT_EQ(ids.size(), 3u);
    }

    // Returns a copy, so a record taken before a patch stays as it was. The id must belong to an
    // item in the library, since the lookup's result is dereferenced directly.
    MediaItem item(ItemID id) const { return *session->library().item(id); }

    std::unique_ptr<CatalogueSession> session;
    std::vector<ItemID> ids;
};

struct PatchCase {
    const char* description;
    // Patches the session given the three item ids; returns the ids the patch reported changed.
    std::function<std::vector<ItemID>(CatalogueSession&, const std::vector<ItemID>&)> patch;
    // Indexes into the item ids of the records that must have changed.
    std::vector<int> changed;
    // Asked only of the records listed in changed; the others are compared whole with their
    // earlier copy. A case with an empty list never calls it.
    std::function<bool(const MediaItem&)> holds; // true of every changed record afterwards
};

void PrintTo(const PatchCase& c, std::ostream* out)
{
    *out << c.description;
}

class ItemPatchCases : public ItemPatchesTest, public testing::WithParamInterface<PatchCase> { };

TEST_P(ItemPatchCases, ReplaceOnlyTheRecordsThatChangeInOneEdit)
{
    const PatchCase& c = GetParam();
    // Items that already carry the values some cases set again.
    session->mergeImportedItems({ [&] {
        // The third item is hidden before the patch runs, so the hiding case, given ids[0], ids[2]
        // and an unknown id, must report ids[0] alone.
        MediaItem edited = item(ids[2]);
        edited.rating = 4;
        edited.isHidden = true;
        edited.labels = { 3 };
        edited.rotation = 1;
        return edited;
    }() });
    std::map<ItemID, MediaItem> before;
    for (ItemID id : ids)
        before[id] = item(id);
    // Read after the merge above, so that the merge counts neither as a generation step nor as a
    // signal.
    const std::uint64_t generation = session->itemsGeneration();
    QSignalSpy itemsChanged(session.get(), &CatalogueSession::itemsChanged);

    const std::vector<ItemID> reported = c.patch(*session, ids);

    std::vector<ItemID> expected;
    for (int index : c.changed)
        expected.push_back(ids[std::size_t(index)]);
    // The vectors are compared in order, so a patch has to report its ids ascending, as the cases
    // list their indexes.
    EXPECT_EQ(reported, expected);
    for (ItemID id : ids) {
        if (std::find(expected.begin(), expected.end(), id) != expected.end())
            EXPECT_TRUE(c.holds(item(id))) << id;
        else
            EXPECT_EQ(item(id), before[id]) << id << " was left alone";
    }
    // One change for any number of edited items, none when nothing changed.
    EXPECT_EQ(itemsChanged.count(), expected.empty() ? 0 : 1);
    EXPECT_EQ(session->itemsGeneration(), generation + (expected.empty() ? 0 : 1));
}

INSTANTIATE_TEST_SUITE_P(Patches, ItemPatchCases,
    testing::Values(PatchCase { "hiding skips the item already hidden and unknown ids",
                        [](CatalogueSession& s, const std::vector<ItemID>& ids) {
                            return patchHidden(s.state(), s, { ids[0], ids[2], unknownID }, true);
                        },
                        { 0 }, [](const MediaItem& i) { return i.isHidden; } },
        PatchCase { "a source's new path reaches each of its items",
            [](CatalogueSession& s, const std::vector<ItemID>& ids) {
                // The source is looked up through the first item, and the new path must show in
                // all three records.
                return patchRootPath(s.state(), s, s.library().item(ids[0])->rootID, QStringLiteral("/moved/here"));
            },
            { 0, 1, 2 }, [](const MediaItem& i) { return i.rootPath == QStringLiteral("/moved/here"); } },
        PatchCase { "the same source path again changes nothing",
            [](CatalogueSession& s, const std::vector<ItemID>& ids) {
                const MediaItem first = *s.library().item(ids[0]);
                return patchRootPath(s.state(), s, first.rootID, first.rootPath);
            },
            {}, [](const MediaItem&) { return true; } },
        PatchCase { "an empty id set does nothing",
            [](CatalogueSession& s, const std::vector<ItemID>&) { return patchHidden(s.state(), s, {}, true); }, {},
            [](const MediaItem&) { return true; } }),
    [](const testing::TestParamInfo<PatchCase>& info) { return "case" + std::to_string(info.index); });

TEST_F(ItemPatchesTest, AnEditKeepsTheCellInfoOfTheOtherItemsAndUpdatesTheDisplay)
{
    CellInfoLines& lines = session->cellInfoLines();
    lines.setCellInfoFields({ Branwick::CellInfoField::rating });
    for (ItemID id : ids)
        EXPECT_TRUE(lines.lines(id).isEmpty());
    ASSERT_EQ(lines.cellInfoEmptyIDs().size(), 3u);

    // No item has a rating yet, so this filter empties the display. The edit below must then bring
    // its item in without the test asking for a rebuild.
    session->displayList().setRatingFilter({ 3 });
    EXPECT_TRUE(session->displayList().empty());

    session->labelEdits().setRating(3, ItemIDSet { ids[1] });
    // An id leaves this set when its remembered lines are dropped. The two ids still in it show
    // that the edit left their entries alone.
    EXPECT_EQ(lines.cellInfoEmptyIDs(), (std::unordered_set<ItemID> { ids[0], ids[2] }))
        << "only the edited item is made again";
    EXPECT_EQ(lines.lines(ids[1]), QStringList { QStringLiteral("★★★") });
    ASSERT_EQ(session->displayList().size(), 1u);
    EXPECT_EQ(session->library().ids()[session->displayList().rows()[0]], ids[1]);
}

} // namespace
