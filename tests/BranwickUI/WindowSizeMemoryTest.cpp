/*
 * Checks how a window's size is read from preferences, applied to a new window and written back
 * after a resize. A table of stored values goes through storedSize alone and fitted is checked
 * with plain sizes, while the remaining tests show real widgets and wait on the event loop.
 * Windows made within one test share that fixture's preferences, so what the first stores the next
 * can read.
 */
#include "ToolkitTestSupport.h"

#include "BranwickUI/WindowSizeMemory.h"

#include <QPointer>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using BranwickUI::WindowSizeMemory;

namespace {

const QString widthKey = QStringLiteral("lastCatalogueWindowWidth");
const QString heightKey = QStringLiteral("lastCatalogueWindowHeight");

// An absent width or height leaves its key unset, which is a different case from a value that is
// stored but unusable.
struct StoredSizeCase {
    const char* what;
    std::optional<QVariant> width;
    std::optional<QVariant> height;
    QSize expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the description when a case fails,
// not the raw bytes of the struct.
void PrintTo(const StoredSizeCase& c, std::ostream* out)
{
    *out << c.what;
}

class StoredWindowSize : public testing::TestWithParam<StoredSizeCase> { };

TEST_P(StoredWindowSize, ReadsOnlySoundSizes)
{
    ToolkitTest::Preferences preferences;
    if (GetParam().width)
        preferences.settings.setValue(widthKey, *GetParam().width);
    if (GetParam().height)
        preferences.settings.setValue(heightKey, *GetParam().height);
    EXPECT_EQ(WindowSizeMemory::storedSize(preferences.settings, widthKey, heightKey), GetParam().expected);
}

const QSize fallback = WindowSizeMemory::defaultSize;
// Neither value has an int equivalent, so converting one without checking it first would be
// undefined behaviour.
const double sizeNan = std::numeric_limits<double>::quiet_NaN();
const double infinity = std::numeric_limits<double>::infinity();

// Each side is rounded by itself, so 1000.6 by 700.4 gives 1001 by 700, while 0.2 rounds to 0 and
// is refused like a stored zero. One bad or missing side discards both: 900 without a height gives
// the default, not 900 beside a default height. Text counts if it reads as a number, since
// QSettings may hand numbers back as text, depending on its format.
INSTANTIATE_TEST_SUITE_P(Values, StoredWindowSize,
    testing::Values(StoredSizeCase { "nothing stored", std::nullopt, std::nullopt, fallback },
        StoredSizeCase { "both stored", 1000.0, 700.0, QSize(1000, 700) },
        StoredSizeCase { "fractions round", 1000.6, 700.4, QSize(1001, 700) },
        StoredSizeCase { "width alone discards it", 900.0, std::nullopt, fallback },
        StoredSizeCase { "zero", 0.0, 700.0, fallback }, StoredSizeCase { "negative", 1000.0, -5.0, fallback },
        StoredSizeCase { "rounds to nothing", 0.2, 700.0, fallback },
        StoredSizeCase { "not a number", sizeNan, 700.0, fallback },
        StoredSizeCase { "infinite", infinity, 700.0, fallback },
        StoredSizeCase { "beyond an int", 1e300, 700.0, fallback },
        StoredSizeCase { "larger than any display", 40000.0, 700.0, fallback },
        StoredSizeCase { "text", QStringLiteral("wide"), 700.0, fallback },
        StoredSizeCase { "numeric text", QStringLiteral("1000"), QStringLiteral("700"), QSize(1000, 700) }));

// Tests hold their windows as locals, so a window is gone before the preferences it was installed
// with.
class WindowSizeMemoryTest : public testing::Test {
protected:
    // A window placed somewhere, remembering its size under the catalogue window's keys.
    std::unique_ptr<QWidget> makeWindow()
    {
        auto window = std::make_unique<QWidget>();
        // None of the tests stores 640 by 480, so a window that reaches a stored size must have
        // been resized by the memory. The position is set so that a test can check that restoring
        // leaves it alone.
        window->setGeometry(120, 90, 640, 480);
        WindowSizeMemory::install(window.get(), preferences.settings, widthKey, heightKey);
        window->show();
        return window;
    }

    // Waits until a user's resize has settled and been stored.
    bool waitForStoredWidth(int width)
    {
        // Storing follows a resize only after the settle time, hence the polling. An absent key
        // reads as 0, so the wait cannot end before a width is stored.
        return ToolkitTest::waitUntil([&] { return preferences.settings.value(widthKey).toDouble() == width; }, 3000);
    }

    ToolkitTest::Preferences preferences;
};

TEST_F(WindowSizeMemoryTest, FirstWindowTakesTheDefaultAndKeepsItsPlace)
{
    auto window = makeWindow();
    const QPoint place = window->pos();
    ASSERT_TRUE(ToolkitTest::waitUntil([&] { return window->size() == WindowSizeMemory::defaultSize; }));
    EXPECT_EQ(window->pos(), place);
    // Restoring is no resize by the user.
    ToolkitTest::spin(WindowSizeMemory::settleMilliseconds + 100);
    // The spin outlasts the settle time, so a restore mistaken for a resize would have been
    // written by now.
    EXPECT_FALSE(preferences.settings.contains(widthKey));
    // Closing is another moment at which a size can be stored, so the key is checked once more
    // after it.
    window->close();
    EXPECT_FALSE(preferences.settings.contains(widthKey));
}

TEST_F(WindowSizeMemoryTest, ResizedSizeIsStoredAndTakenByTheNextWindow)
{
    auto first = makeWindow();
    // The restore has to be over first, or it could still replace the size set next.
    ASSERT_TRUE(ToolkitTest::waitUntil([&] { return first->size() == WindowSizeMemory::defaultSize; }));
    first->resize(1000, 700);
    ASSERT_TRUE(waitForStoredWidth(1000));
    EXPECT_EQ(preferences.settings.value(heightKey).toDouble(), 700.0);
    first->close();

    auto second = makeWindow();
    EXPECT_TRUE(ToolkitTest::waitUntil([&] { return second->size() == QSize(1000, 700); }));
}

TEST_F(WindowSizeMemoryTest, ResizeEndingAsTheWindowClosesStillCounts)
{
    auto window = makeWindow();
    ASSERT_TRUE(ToolkitTest::waitUntil([&] { return window->size() == WindowSizeMemory::defaultSize; }));
    window->resize(900, 650);
    // Delivered, but far from settled.
    ToolkitTest::spin();
    window->close();
    // Read at once, without waiting: the unsettled size has to be written during close itself.
    EXPECT_EQ(preferences.settings.value(widthKey).toDouble(), 900.0);
    EXPECT_EQ(preferences.settings.value(heightKey).toDouble(), 650.0);
}

TEST_F(WindowSizeMemoryTest, DamagedPreferencesGiveTheDefaultAndStayAsTheyAre)
{
    preferences.settings.setValue(widthKey, 1e300);
    preferences.settings.setValue(heightKey, sizeNan);
    auto window = makeWindow();
    EXPECT_TRUE(ToolkitTest::waitUntil([&] { return window->size() == WindowSizeMemory::defaultSize; }));
    // Only the width is compared, because NaN is unequal even to itself.
    EXPECT_EQ(preferences.settings.value(widthKey).toDouble(), 1e300);
}

TEST(WindowSizeFit, KeepsTheFrameInsideTheRoom)
{
    // The frame takes no width and 24 in height, so a room of 1280 by 800 leaves 1280 by 776 for
    // the contents: 1200 fits and stays, 800 is cut to 776.
    const QSize frame(0, 24);
    EXPECT_EQ(WindowSizeMemory::fitted(QSize(1200, 800), QSize(1280, 800), frame), QSize(1200, 776));
    EXPECT_EQ(WindowSizeMemory::fitted(QSize(3000, 2000), QSize(1920, 1080), frame), QSize(1920, 1056));
    EXPECT_EQ(WindowSizeMemory::fitted(QSize(1000, 700), QSize(1920, 1080), frame), QSize(1000, 700));
    // A default QSize is invalid, -1 by -1, and has to mean no limit; clamping to it would leave
    // no usable size.
    EXPECT_EQ(WindowSizeMemory::fitted(QSize(1000, 700), QSize(), frame), QSize(1000, 700)) << "no screen known";
}

TEST_F(WindowSizeMemoryTest, ASizeFromALargerDisplayFitsThisScreenAndStaysStored)
{
    // Needs a screen smaller than this in both directions, since the framed window is expected to
    // fill the available area exactly.
    preferences.settings.setValue(widthKey, 5000.0);
    preferences.settings.setValue(heightKey, 3000.0);
    auto window = makeWindow();
    const QSize room = window->screen()->availableGeometry().size();
    // The frame counts: the window with its borders and title bar fills the screen, no more.
    ASSERT_TRUE(ToolkitTest::waitUntil([&] { return window->frameGeometry().size() == room; }))
        << "framed " << window->frameGeometry().width() << " x " << window->frameGeometry().height();
    // Holds only where the platform draws a frame that takes some height.
    EXPECT_LT(window->height(), room.height());
    ToolkitTest::spin(WindowSizeMemory::settleMilliseconds + 100);
    EXPECT_EQ(preferences.settings.value(widthKey).toDouble(), 5000.0) << "fitting is no resize by the user";
    EXPECT_EQ(preferences.settings.value(heightKey).toDouble(), 3000.0);
}

TEST_F(WindowSizeMemoryTest, InstallsOncePerWindowAndNotAfterTheWindowIsGone)
{
    preferences.settings.setValue(widthKey, 800.0);
    preferences.settings.setValue(heightKey, 600.0);
    auto window = makeWindow();
    // Other keys make no difference: a window that already has a memory must not get a second one.
    WindowSizeMemory::install(window.get(), preferences.settings, QStringLiteral("w"), QStringLiteral("h"));
    EXPECT_EQ(window->findChildren<WindowSizeMemory*>().size(), 1);

    auto gone = makeWindow();
    // Destroyed before the test spins the event loop again, so work still queued for this window
    // must not touch it.
    gone.reset();
    ToolkitTest::spin();
    EXPECT_TRUE(ToolkitTest::waitUntil([&] { return window->size() == QSize(800, 600); }));
}

} // namespace
