// Drag out of three scratch items: the URLs handed out, the refusal sentence and the own-drag test.

#include "SessionTestSupport.h"

#include "app/session/DragOut.h"
#include "app/session/ImportJobs.h"
#include "app/session/MissingFlags.h"
#include "app/session/SourceAccess.h"

#include <QFile>
#include <QLocale>
#include <QMimeData>

using namespace Trovella;

namespace {

// Fixture for the session-based tests: three items whose IDs lie in ids in item order, so ids[0],
// ids[1] and ids[2] stand for a.jpg, b.jpg and c.jpg.
class DragOutTest : public SessionTest {
protected:
    void SetUp() override
    {
        session = makeSession();
        addScratchItems(*session, { "a.jpg", "b.jpg", "c.jpg" });
        // itemRows gives row numbers, not IDs, so each row is looked up in the library's ID
        // column. Tests keep the IDs because every drag call here takes IDs.
        for (Row row : session->itemRows())
            ids.push_back(session->library().ids()[row]);
    }
    DragOut& drag() { return session->dragOut(); }
    // Every item's file is written but the given one's, and the check for missing files runs.
    void loseFileOf(ItemID gone)
    {
        // Opening a temporary QFile for writing creates an empty file, which closes at the end of
        // the statement. The lost file is created too and then removed, so its path is known to be
        // writable and really gone.
        for (ItemID id : ids) {
            const MediaItem item = *session->library().item(id);
            const QString path = item.rootPath + QLatin1Char('/') + item.relativePath;
            ASSERT_TRUE(QFile(path).open(QIODevice::WriteOnly));
            if (id == gone)
                ASSERT_TRUE(QFile::remove(path));
        }
        // The result of refresh arrives through the callback, so the event loop is pumped until it
        // has run. The callback writes to a local by reference, which is another reason to wait
        // here.
        bool checked = false;
        ASSERT_TRUE(session->missingFlags().refresh([&] { checked = true; }));
        ASSERT_TRUE(pumpUntil([&] { return checked; }));
        ASSERT_TRUE(session->library().flags()[session->library().rowOf(gone)] & ItemFlag::missing);
    }

    std::unique_ptr<CatalogueSession> session;
    std::vector<ItemID> ids;
};

TEST_F(DragOutTest, URLsFollowTheGivenOrderAndAStaleIDRefusesTheWholeDrag)
{
    const QList<QUrl> urls = drag().dragOutURLs({ ids[2], ids[0] }, 0);
    ASSERT_EQ(urls.size(), 2);
    EXPECT_TRUE(urls[0].toLocalFile().endsWith("/c.jpg"));
    EXPECT_EQ(drag().draggedItemIDs(), (std::vector<ItemID> { ids[2], ids[0] }));
    EXPECT_EQ(drag().dragRefusal(), std::nullopt);

    // One unknown ID is enough to refuse the drag, although ids[0] alone could go. The unknown one
    // counts as missing, and no dragged items stay recorded.
    EXPECT_TRUE(drag().dragOutURLsForIDs({ ids[0], 424242 }).isEmpty());
    EXPECT_EQ(drag().dragRefusal(), QStringLiteral("Nothing was dragged out: 1 missing."));
    EXPECT_TRUE(drag().draggedItemIDs().empty());
    // A change of selection clears the refusal sentence, so it doesn't outlast the attempt it
    // describes.
    session->setSelection({ ids[1] });
    EXPECT_EQ(drag().dragRefusal(), std::nullopt);
}

TEST_F(DragOutTest, ItemsOnAnOfflineSourceRefuseTheDragAndCountAsOffline)
{
    // The next checks compare the whole sentence, including the "and" between the counts, so the
    // process-wide default locale is fixed first.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const ItemLibrary& library = session->library();
    loseFileOf(ids[1]);
    session->sourceAccess().updateOfflineRootIDs({ library.rootIDs()[library.rowOf(ids[0])] }, {});
    // Both items lie under the offline root, so ids[1] counts as offline although its file was
    // just flagged missing. The 1 missing in the sentence matches the second argument.
    EXPECT_TRUE(drag().dragOutURLs({ ids[0], ids[1] }, 1).isEmpty());
    EXPECT_EQ(drag().dragRefusal(), QStringLiteral("Nothing was dragged out: 1 missing and 2 on an offline source."));
    EXPECT_TRUE(drag().draggedItemIDs().empty());

    // The first set names roots that went offline, the second those that came back. The drag after
    // it takes ids[2] and not ids[1], whose file is still gone.
    session->sourceAccess().updateOfflineRootIDs({}, { library.rootIDs()[library.rowOf(ids[0])] });
    EXPECT_EQ(drag().dragOutURLs({ ids[0], ids[2] }, 0).size(), 2) << "back online";
    EXPECT_EQ(drag().dragRefusal(), std::nullopt);
}

TEST(DragRefusal, NamesEachNonZeroCountInOrder)
{
    EXPECT_EQ(DragOut::refusalMessage(0, 0, 0), std::nullopt);
    // No locale is set in this test, so only the two ends of the sentence are compared and the
    // joining word between them is left open.
    const QString both = *DragOut::refusalMessage(2, 1, 0);
    EXPECT_TRUE(both.startsWith("Nothing was dragged out: 2 missing")) << both.toStdString();
    EXPECT_TRUE(both.endsWith("1 on an offline source.")) << both.toStdString();
}

TEST_F(DragOutTest, OnlyTheExactFilesFromThisSessionAreAnOwnDrag)
{
    EXPECT_FALSE(drag().isOwnDrag(nullptr));
    const QList<QUrl> urls = drag().dragOutURLs({ ids[0], ids[1] }, 0);
    // makeMimeData returns a raw pointer that the caller owns here, hence the unique_ptr.
    std::unique_ptr<QMimeData> own(drag().makeMimeData(urls));
    EXPECT_TRUE(drag().isOwnDrag(own.get()));

    // This data comes from the same session, yet holds one of the two prepared URLs. Origin alone
    // is not enough: the files must match the prepared drag as well.
    std::unique_ptr<QMimeData> subset(drag().makeMimeData({ urls[0] }));
    EXPECT_FALSE(drag().isOwnDrag(subset.get()));
    // The same files dragged in from elsewhere carry no identity of this session.
    QMimeData foreign;
    foreign.setUrls(urls);
    EXPECT_FALSE(drag().isOwnDrag(&foreign));
    auto other = makeSession();
    std::unique_ptr<QMimeData> otherWindow(other->dragOut().makeMimeData(urls));
    EXPECT_FALSE(drag().isOwnDrag(otherWindow.get()));

    // Asked again as the drag moves, the answer holds; once another drag is prepared, the first
    // one's data is no longer this session's drag.
    EXPECT_TRUE(drag().isOwnDrag(own.get()));
    // Preparing the new drag is what ends the old one; no mime data has to be made for it.
    drag().dragOutURLs({ ids[1] }, 0);
    EXPECT_FALSE(drag().isOwnDrag(own.get()));
}

TEST_F(DragOutTest, GridIdentifiersFollowItemOrderAndFindTheirItems)
{
    session->setSelection({ ids[2], ids[0] });
    const QStringList identifiers = drag().gridDragIdentifiers();
    ASSERT_EQ(identifiers.size(), 2);
    // The identifiers are c then a, passed in reverse of what gridDragIdentifiers gave, and the
    // items come back in the order passed. The one that fits no item is dropped and doesn't spoil
    // the rest.
    EXPECT_EQ(drag().itemsForDragIdentifiers({ identifiers[1], identifiers[0], QStringLiteral("file:///nowhere") }),
        (std::vector<ItemID> { ids[2], ids[0] }));
}

TEST_F(DragOutTest, RevealShowsEveryKnownFileInOneCallInItemOrder)
{
    // The IDs go in as c, a, unknown, and the expected URLs are a, c: item order decides, not
    // insertion order.
    ItemSelection items = session->emptySelection();
    items.insert(ids[2]);
    items.insert(ids[0]);
    items.insert(424242); // not an item
    drag().revealInFinder(items);
    ASSERT_EQ(revealer.calls.size(), 1u) << "one call, whatever the number of files";
    EXPECT_EQ(revealer.calls[0], (QList<QUrl> { *drag().fileURL(ids[0]), *drag().fileURL(ids[2]) }));

    drag().revealInFinder(session->emptySelection());
    ItemSelection unknown = session->emptySelection();
    unknown.insert(424242);
    drag().revealInFinder(unknown);
    EXPECT_EQ(revealer.calls.size(), 1u) << "nothing to show asks nothing";
}

TEST_F(DragOutTest, ListRowsOfTheSelectionTravelTogetherInDisplayOrder)
{
    session->setSelection({ ids[0], ids[2] });
    // Asking for one selected row prepares the whole selection, but returns only that row's URL.
    // Here ids[2] is asked for first, and the batch is still a, c.
    const auto first = drag().listDragURLs(ids[2]);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, *drag().fileURL(ids[2]));
    EXPECT_EQ(drag().draggedItemIDs(), (std::vector<ItemID> { ids[0], ids[2] }));
    EXPECT_EQ(drag().listDragURLs(ids[0]), drag().fileURL(ids[0])) << "the second row takes its URL from the batch";

    // An unselected row goes alone, whatever is selected.
    EXPECT_EQ(drag().listDragURLs(ids[1]), drag().fileURL(ids[1]));
    EXPECT_EQ(drag().draggedItemIDs(), std::vector<ItemID> { ids[1] });

    // One unavailable row refuses the whole batch.
    loseFileOf(ids[2]);
    // The selection is still a and c. The file of ids[0] exists, but ids[2] would travel with it
    // and is missing, so nothing goes.
    EXPECT_EQ(drag().listDragURLs(ids[0]), std::nullopt);
    EXPECT_EQ(drag().dragRefusal(), QStringLiteral("Nothing was dragged out: 1 missing."));
}

TEST_F(DragOutTest, TheMediaViewDragsTheFocusedItemAlone)
{
    // Nothing is focused yet, so there is no URL. Later two items are selected, and the focus
    // alone decides what is dragged.
    EXPECT_EQ(drag().focusedItemDragURL(), std::nullopt);
    session->setSelection({ ids[0], ids[1] });
    session->setFocusedItemID(ids[1]);
    EXPECT_EQ(drag().focusedItemDragURL(), drag().fileURL(ids[1]));
    EXPECT_EQ(drag().draggedItemIDs(), std::vector<ItemID> { ids[1] });
}

} // namespace
