#include "ToolkitTestSupport.h"

#include "BranwickUI/SelectionReadoutBar.h"

#include <QLocale>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A session that answers from plain fields.
struct FakeSession : Branwick::SelectionReadoutSession {
    bool hasOfflineSources() const override { return offlineRoots > 0; }
    std::int64_t displayItemCount() const override { return displayed; }
    std::int64_t itemCount() const override
    {
        ++totalReads;
        return total;
    }
    std::int64_t selectionCount() const override { return selected; }
    std::optional<Branwick::SelectionReadoutItem> focusedItem() const override { return focused; }
    std::int64_t offlineRootCount() const override { return offlineRoots; }
    std::int64_t offlineItemCount() const override { return offlineItems; }

    std::int64_t displayed = 0;
    std::int64_t total = 0;
    std::int64_t selected = 0;
    std::optional<Branwick::SelectionReadoutItem> focused;
    std::int64_t offlineRoots = 0;
    std::int64_t offlineItems = 0;
    // The total is the count a real session pays for.
    mutable int totalReads = 0;
};

class SelectionReadoutBarTest : public testing::Test {
protected:
    SelectionReadoutBarTest() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    ~SelectionReadoutBarTest() override { QLocale::setDefault(QLocale::system()); }
    FakeSession session;
};

TEST_F(SelectionReadoutBarTest, ShowsTheSessionAndFollowsItOnRefresh)
{
    BranwickUI::SelectionReadoutBar bar(session, QStringLiteral("A source volume isn't mounted."));
    bar.resize(600, bar.sizeHint().height());
    bar.show();
    EXPECT_EQ(bar.countText(), QStringLiteral("No items"));
    EXPECT_FALSE(bar.showsOfflineWarning());
    EXPECT_EQ(bar.detailText(), QString());

    session.displayed = 3;
    session.total = 1200;
    session.selected = 2;
    Branwick::SelectionReadoutItem item;
    item.name = QStringLiteral("IMG_0001.jpg");
    item.pixelWidth = 4000;
    item.pixelHeight = 3000;
    session.focused = item;
    session.offlineRoots = 2;
    session.offlineItems = 1500;
    bar.refresh();
    EXPECT_EQ(bar.countText(), QStringLiteral("3 of 1,200 · 2 selected · IMG_0001.jpg"));
    EXPECT_TRUE(bar.showsOfflineWarning());
    EXPECT_EQ(bar.offlineText(), QStringLiteral("2 sources offline · 1,500 items"));
    EXPECT_EQ(bar.detailText(), QStringLiteral("4000 × 3000"));

    session.offlineRoots = 0;
    session.focused.reset();
    bar.refresh();
    EXPECT_FALSE(bar.showsOfflineWarning());
    EXPECT_EQ(bar.offlineText(), QString());
    EXPECT_EQ(bar.detailText(), QString());
    // Painting a long text in a narrow bar shortens it rather than failing.
    bar.resize(60, bar.height());
    bar.grab();
}

// A burst of changes, refreshSoon() for each and refresh() among them: the total is read once,
// when the event loop turns, and the texts then follow the last change.
TEST_F(SelectionReadoutBarTest, RefreshSoonReadsTheSessionOnceAfterABurst)
{
    BranwickUI::SelectionReadoutBar bar(session, QString());
    session.displayed = 5;
    session.total = 10;
    session.totalReads = 0;
    for (int i = 1; i <= 3; ++i) {
        session.selected = i;
        bar.refreshSoon();
        bar.refresh();
    }
    EXPECT_EQ(session.totalReads, 0) << "nothing is counted before the turn";
    EXPECT_EQ(bar.countText(), QStringLiteral("No items"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar.countText() == QStringLiteral("5 of 10 · 3 selected"); }))
        << bar.countText().toStdString();
    EXPECT_EQ(session.totalReads, 1);

    // Once the posted refresh ran, refresh() reads at once again.
    session.selected = 0;
    bar.refresh();
    EXPECT_EQ(bar.countText(), QStringLiteral("5 of 10"));
}

} // namespace
