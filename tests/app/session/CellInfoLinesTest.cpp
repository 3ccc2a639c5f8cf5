/*
 * Runs the cell info lines of a session over a few scratch items and checks when lines are
 * computed, kept and dropped. A call of lines() fills one of two caches, one for items with lines
 * and one for the ids of items without, and the tests read both to see what a toggle, an edit, a
 * removal or a reload threw away. Annotations and terms go into the store first and reach the
 * lines through a reload.
 */
#include "SessionTestSupport.h"

#include "app/session/CellInfoLines.h"
#include "app/session/DisplayList.h"

#include <QSignalSpy>

namespace {

using namespace Trovella;
using Branwick::CellInfoField;
using F = CellInfoField;

class CellInfoLinesTest : public SessionTest {
protected:
    void SetUp() override
    {
        // Set before the session is made, so that text formatted with the default locale does not
        // depend on the machine.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        session = makeSession();
        addScratchItems(*session, { QStringLiteral("a.jpg"), QStringLiteral("b.jpg"), QStringLiteral("c.jpg") });
    }

    ItemID idOf(const QString& name) const
    {
        const ItemLibrary& library = session->library();
        for (Row row : library.liveRows()) {
            if (library.name(row) == name)
                return library.ids()[row];
        }
        // This failure does not end the test, which goes on with id 0; later failures may only
        // follow from a wrong name here.
        ADD_FAILURE() << name.toStdString();
        return 0;
    }

    void storeAnnotationsAndTerms()
    {
        ItemAnnotations annotations;
        annotations.event = QStringLiteral("Wedding");
        annotations.city = QStringLiteral("");
        // get() waits for the store's work. The lambda uses the local annotations by reference,
        // and the reload below must find finished data.
        session->store()
            ->submit([&](CatalogueStore& s) {
                s.setAnnotations({ { idOf(QStringLiteral("a.jpg")), annotations } });
                s.setTerms(QStringLiteral("keywords"),
                    { { idOf(QStringLiteral("a.jpg")),
                        { QStringLiteral("b"), QStringLiteral("A"), QStringLiteral("c") } } });
            })
            .get();
        reload(*session);
    }

    CellInfoLines& lines() { return session->cellInfoLines(); }

    std::unique_ptr<CatalogueSession> session;
};

TEST_F(CellInfoLinesTest, WithNoChosenFieldsThereAreNoLinesAndNoCaches)
{
    EXPECT_TRUE(lines().cellInfoFields().empty());
    EXPECT_EQ(lines().cellInfo().fieldCount, 0);
    EXPECT_TRUE(lines().lines(idOf(QStringLiteral("a.jpg"))).isEmpty());
    // Asking for an item while no field is chosen leaves no trace in either cache, although the
    // answer is empty.
    EXPECT_TRUE(lines().cellInfoLineCache().empty());
    EXPECT_TRUE(lines().cellInfoEmptyIDs().empty());
}

TEST_F(CellInfoLinesTest, TogglingAppendsAndRemovesAndEveryChangeIsStoredAndEmptiesTheCaches)
{
    QSignalSpy shownAgain(&lines(), &CellInfoLines::cellInfoChanged);
    lines().toggleCellInfoField(F::kind);
    lines().toggleCellInfoField(F::dimensions);
    EXPECT_EQ(lines().cellInfoFields(), (std::vector<CellInfoField> { F::kind, F::dimensions }));
    EXPECT_EQ(settings.value(QStringLiteral("cellInfoFields")).toString(), QStringLiteral("kind,dimensions"));
    EXPECT_EQ(lines().cellInfo().fieldCount, 2);
    EXPECT_EQ(shownAgain.count(), 2);

    const ItemID a = idOf(QStringLiteral("a.jpg"));
    EXPECT_EQ(lines().lines(a), QStringList { QStringLiteral("Image") }) << "a field without a value gives no line";
    ASSERT_EQ(lines().cellInfoLineCache().size(), 1u);

    // The same fields in another order are another list.
    lines().toggleCellInfoField(F::kind);
    // Toggling off and on moves kind to the end: {kind, dimensions} becomes {dimensions}, then
    // {dimensions, kind}.
    lines().toggleCellInfoField(F::kind);
    EXPECT_EQ(lines().cellInfoFields(), (std::vector<CellInfoField> { F::dimensions, F::kind }));
    EXPECT_TRUE(lines().cellInfoLineCache().empty()) << "lines for the old order are dropped";
    EXPECT_EQ(lines().cellInfoCachedFields(), lines().cellInfoFields());

    lines().setCellInfoFields(lines().cellInfoFields());
    // Counted after a first call with the same list, so that only the second call is measured.
    const int announced = int(shownAgain.count());
    lines().setCellInfoFields(lines().cellInfoFields());
    EXPECT_EQ(shownAgain.count(), announced) << "an equal list changes nothing the views show";

    lines().setCellInfoFields({});
    EXPECT_EQ(lines().cellInfo().fieldCount, 0);
    EXPECT_EQ(settings.value(QStringLiteral("cellInfoFields")).toString(), QString());
    EXPECT_TRUE(lines().lines(a).isEmpty());
}

TEST_F(CellInfoLinesTest, TheStoredListIsReadWhenASessionIsMade)
{
    // The doubled kind is taken once and the unknown name colour is skipped, which leaves kind and
    // fileSize.
    settings.setValue(QStringLiteral("cellInfoFields"), QStringLiteral("kind,kind,colour,fileSize"));
    auto other = makeSession();
    EXPECT_EQ(other->cellInfoLines().cellInfoFields(), (std::vector<CellInfoField> { F::kind, F::fileSize }));
    EXPECT_EQ(other->cellInfoLines().cellInfo().fieldCount, 0) << "lines come with the first display rebuild";
    other->displayList().rebuild();
    EXPECT_EQ(other->cellInfoLines().cellInfo().fieldCount, 2);
}

TEST_F(CellInfoLinesTest, AnnotationsAreShownAsSetAndTermsInFinderOrder)
{
    storeAnnotationsAndTerms();
    // Five fields give three lines: country and people have no value for this item, and the three
    // keywords share one line.
    lines().setCellInfoFields({ F::event, F::city, F::country, F::keywords, F::people });
    EXPECT_EQ(lines().lines(idOf(QStringLiteral("a.jpg"))),
        (QStringList { QStringLiteral("Wedding"), QString(), QStringLiteral("A, b, c") }))
        << "an empty text is set; an absent one gives nothing";
    EXPECT_TRUE(lines().lines(idOf(QStringLiteral("b.jpg"))).isEmpty()) << "no annotations, no lines";
}

TEST_F(CellInfoLinesTest, ItemsWithoutLinesAreRememberedUntilTheyChange)
{
    // Neither item has a rating or an event, so both end up among the empty ids and not in the
    // line cache.
    lines().setCellInfoFields({ F::rating, F::event });
    const ItemID b = idOf(QStringLiteral("b.jpg"));
    const ItemID c = idOf(QStringLiteral("c.jpg"));
    EXPECT_TRUE(lines().lines(b).isEmpty());
    EXPECT_TRUE(lines().lines(c).isEmpty());
    EXPECT_TRUE(lines().cellInfoEmptyIDs().contains(b));

    QSignalSpy changed(&lines(), &CellInfoLines::cellInfoChanged);
    session->displayList().rebuild();
    EXPECT_TRUE(lines().cellInfoEmptyIDs().contains(b)) << "a rebuild keeps what was computed";
    EXPECT_EQ(changed.count(), 0) << "nor does it announce anything";

    // The item is edited: its lines are made again, the others stay.
    MediaItem edited = *session->library().item(b);
    edited.rating = 2;
    // Merging an item whose id the library already has is an edit. It drops what was remembered
    // for b, and the next call of lines() works it out again from the new rating.
    session->mergeImportedItems({ edited });
    EXPECT_FALSE(lines().cellInfoEmptyIDs().contains(b));
    EXPECT_TRUE(lines().cellInfoEmptyIDs().contains(c));
    EXPECT_EQ(lines().lines(b), QStringList { QStringLiteral("★★") });
}

TEST_F(CellInfoLinesTest, ReplacedAnnotationsAreShownAfterTheReload)
{
    lines().setCellInfoFields({ F::event, F::keywords });
    const ItemID a = idOf(QStringLiteral("a.jpg"));
    // This call finds nothing for a. The reload has to forget that answer, or the stored texts
    // would not show up below.
    EXPECT_TRUE(lines().lines(a).isEmpty());
    storeAnnotationsAndTerms();
    EXPECT_EQ(lines().lines(a), (QStringList { QStringLiteral("Wedding"), QStringLiteral("A, b, c") }));
}

TEST_F(CellInfoLinesTest, AChangeLargerThanTheCachesDropsOnlyTheChangedItems)
{
    QStringList names;
    for (int i = 0; i < 12; ++i)
        names << QStringLiteral("extra%1.jpg").arg(i);
    addScratchItems(*session, names);
    lines().setCellInfoFields({ F::rating, F::kind });
    const ItemID a = idOf(QStringLiteral("a.jpg"));
    const ItemID b = idOf(QStringLiteral("b.jpg"));
    const ItemID c = idOf(QStringLiteral("c.jpg"));
    lines().lines(a);
    lines().lines(b);
    lines().lines(c);
    // Summed over both caches, because the test needs each item to be cached but not in a
    // particular one.
    ASSERT_EQ(lines().cellInfoLineCache().size() + lines().cellInfoEmptyIDs().size(), 3u);

    // More ids leave than are cached: a goes with them, b and c stay.
    std::vector<ItemID> removed { a };
    // Seven ids leave while three items are cached, and a is the only one in both groups.
    for (int i = 0; i < 6; ++i)
        removed.push_back(idOf(QStringLiteral("extra%1.jpg").arg(i)));
    QSignalSpy changed(&lines(), &CellInfoLines::cellInfoChanged);
    session->removeItems(removed);
    EXPECT_FALSE(lines().cellInfoLineCache().contains(a));
    EXPECT_TRUE(lines().cellInfoLineCache().contains(b));
    EXPECT_TRUE(lines().cellInfoLineCache().contains(c));
    EXPECT_GE(changed.count(), 1);

    // An edit of b among many others: b's lines are made again, with the new rating.
    std::vector<MediaItem> edits { *session->library().item(b) };
    edits.front().rating = 3;
    // Seven edits against the two items still cached; only b is in both groups.
    for (int i = 6; i < 12; ++i) {
        edits.push_back(*session->library().item(idOf(QStringLiteral("extra%1.jpg").arg(i))));
        edits.back().rating = 1;
    }
    session->mergeImportedItems(edits);
    EXPECT_FALSE(lines().cellInfoLineCache().contains(b));
    EXPECT_TRUE(lines().cellInfoLineCache().contains(c));
    EXPECT_EQ(lines().lines(b).value(0), QStringLiteral("★★★"));

    // Nothing cached is touched: nothing is announced.
    const auto before = changed.count();
    std::vector<MediaItem> others;
    for (int i = 6; i < 12; ++i) {
        others.push_back(*session->library().item(idOf(QStringLiteral("extra%1.jpg").arg(i))));
        others.back().rating = 2;
    }
    // Six items change, and none of them was ever asked for its lines.
    session->mergeImportedItems(others);
    EXPECT_EQ(changed.count(), before);
    EXPECT_TRUE(lines().cellInfoLineCache().contains(c));
}

TEST_F(CellInfoLinesTest, InvalidatingDropsOnlyTheGivenItems)
{
    lines().setCellInfoFields({ F::kind });
    const ItemID a = idOf(QStringLiteral("a.jpg"));
    const ItemID b = idOf(QStringLiteral("b.jpg"));
    lines().lines(a);
    lines().lines(b);
    // With ids the call drops just those entries; without any, as below, it empties the cache.
    lines().invalidateCellInfo({ a });
    EXPECT_FALSE(lines().cellInfoLineCache().contains(a));
    EXPECT_TRUE(lines().cellInfoLineCache().contains(b));
    lines().invalidateCellInfo();
    EXPECT_TRUE(lines().cellInfoLineCache().empty());
    // Remembering an id that has no item would be pointless: there is no item whose change could
    // clear the entry again.
    EXPECT_TRUE(lines().lines(424242).isEmpty()) << "an unknown item";
    EXPECT_TRUE(lines().cellInfoEmptyIDs().empty()) << "and it is not remembered";
}

} // namespace
