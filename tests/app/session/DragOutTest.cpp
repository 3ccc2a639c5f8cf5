// Drag out of three scratch items: the URLs handed out, the refusal sentence and the own-drag test.

#include "SessionTestSupport.h"

#include "app/session/DragOut.h"

#include <QMimeData>

using namespace Trovella;

namespace {

class DragOutTest : public SessionTest {
protected:
    void SetUp() override
    {
        session = makeSession();
        addScratchItems(*session, { "a.jpg", "b.jpg", "c.jpg" });
        for (Row row : session->itemRows())
            ids.push_back(session->library().ids()[row]);
    }
    DragOut& drag() { return session->dragOut(); }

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

    EXPECT_TRUE(drag().dragOutURLsForIDs({ ids[0], 424242 }).isEmpty());
    EXPECT_EQ(drag().dragRefusal(), QStringLiteral("Nothing was dragged out: 1 missing."));
    EXPECT_TRUE(drag().draggedItemIDs().empty());
    session->setSelection({ ids[1] });
    EXPECT_EQ(drag().dragRefusal(), std::nullopt);
}

TEST(DragRefusal, NamesEachNonZeroCountInOrder)
{
    EXPECT_EQ(DragOut::refusalMessage(0, 0, 0), std::nullopt);
    const QString both = *DragOut::refusalMessage(2, 1, 0);
    EXPECT_TRUE(both.startsWith("Nothing was dragged out: 2 missing")) << both.toStdString();
    EXPECT_TRUE(both.endsWith("1 on an offline source.")) << both.toStdString();
}

TEST_F(DragOutTest, OnlyTheExactFilesFromThisSessionAreAnOwnDrag)
{
    EXPECT_FALSE(drag().isOwnDrag(nullptr));
    const QList<QUrl> urls = drag().dragOutURLs({ ids[0], ids[1] }, 0);
    std::unique_ptr<QMimeData> own(drag().makeMimeData(urls));
    EXPECT_TRUE(drag().isOwnDrag(own.get()));

    std::unique_ptr<QMimeData> subset(drag().makeMimeData({ urls[0] }));
    EXPECT_FALSE(drag().isOwnDrag(subset.get()));
    // The same files dragged in from elsewhere carry no identity of this session.
    QMimeData foreign;
    foreign.setUrls(urls);
    EXPECT_FALSE(drag().isOwnDrag(&foreign));
    auto other = makeSession();
    std::unique_ptr<QMimeData> otherWindow(other->dragOut().makeMimeData(urls));
    EXPECT_FALSE(drag().isOwnDrag(otherWindow.get()));
}

TEST_F(DragOutTest, GridIdentifiersFollowItemOrderAndFindTheirItems)
{
    session->setSelection({ ids[2], ids[0] });
    const QStringList identifiers = drag().gridDragIdentifiers();
    ASSERT_EQ(identifiers.size(), 2);
    EXPECT_EQ(drag().itemsForDragIdentifiers({ identifiers[1], identifiers[0], QStringLiteral("file:///nowhere") }),
        (std::vector<ItemID> { ids[2], ids[0] }));
}

TEST_F(DragOutTest, ContainingFoldersAreDistinctAndSkipWhatTheLibraryLacks)
{
    ItemSelection items = session->emptySelection();
    for (ItemID id : ids)
        items.insert(id);
    items.insert(424242); // not an item
    const std::set<QString> folders = drag().containingFolders(items);
    ASSERT_EQ(folders.size(), 1u) << "three files of one folder";
    EXPECT_EQ(QUrl::fromLocalFile(*folders.begin() + QStringLiteral("/a.jpg")), *drag().fileURL(ids[0]));
    EXPECT_TRUE(drag().containingFolders(session->emptySelection()).empty());
}

} // namespace
