/*
 * Checks the short texts that describe a selection: the item counts, the offline sources and the
 * detail of the focused item. The expected strings hold English digit grouping, so the shared
 * fixture sets the default locale around each test. The counts run from a table through one
 * parameterised body, while the other texts are checked call by call.
 */
#include "Branwick/SelectionReadout.h"
#include "QStringPrinting.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace {

namespace Readout = Branwick::SelectionReadout;

// Counts are grouped in the user's locale; the cases are written in English.
class SelectionReadoutText : public testing::Test {
protected:
    // The default locale is process-wide, so it is set before the test body runs and put back to
    // the system's afterwards.
    SelectionReadoutText() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    ~SelectionReadoutText() override { QLocale::setDefault(QLocale::system()); }
};

struct CountCase {
    std::int64_t displayed;
    std::int64_t total;
    std::int64_t selected;
    std::optional<const char*> name;
    const char* expected;
};

// Deriving from the fixture instead of plain testing::Test gives the table rows the same locale.
class CountText : public testing::WithParamInterface<CountCase>, public SelectionReadoutText { };

TEST_P(CountText, ReadsOut)
{
    const CountCase& c = GetParam();
    const auto name = c.name ? std::optional<QString>(QString::fromUtf8(*c.name)) : std::nullopt;
    EXPECT_EQ(Readout::countText(c.displayed, c.total, c.selected, name), QString::fromUtf8(c.expected));
}

// "No items" needs a total of 0; with 0 shown out of 5 the text is "0 of 5". Equal counts collapse
// to one number, as in "10 items".
INSTANTIATE_TEST_SUITE_P(Cases, CountText,
    testing::Values(CountCase { 0, 0, 3, "a.jpg", "No items" }, // an empty catalogue says so whatever is selected
        CountCase { 1, 1, 0, std::nullopt, "1 item" }, CountCase { 1234, 1234, 0, std::nullopt, "1,234 items" },
        CountCase { 3, 10, 0, std::nullopt, "3 of 10" },
        CountCase { 3, 10, 2, "a.jpg", "3 of 10 · 2 selected · a.jpg" },
        CountCase { 3, 10, 1, "a.jpg", "3 of 10 · 1 selected" }, // one selected: its name is left out
        CountCase { 10, 10, 0, "a.jpg", "10 items · a.jpg" }, // focused only: the name follows the counts
        CountCase { 0, 5, 0, std::nullopt, "0 of 5" },
        CountCase { 2000000, 2000000, 1500, std::nullopt, "2,000,000 items · 1,500 selected" }));

TEST_F(SelectionReadoutText, OfflineText)
{
    // Without an offline source there is no text, even though 12 items are passed.
    EXPECT_EQ(Readout::offlineText(0, 12), QString());
    EXPECT_EQ(Readout::offlineText(1, 0), QStringLiteral("1 source offline"));
    EXPECT_EQ(Readout::offlineText(2, 1500), QStringLiteral("2 sources offline · 1,500 items"));
    EXPECT_EQ(Readout::offlineText(1, 1), QStringLiteral("1 source offline · 1 item"));
    // The source count stays plain.
    EXPECT_EQ(Readout::offlineText(1200, 0), QStringLiteral("1200 sources offline"));
}

TEST_F(SelectionReadoutText, FocusedItemDetail)
{
    EXPECT_EQ(Readout::focusedItemDetail(std::optional<Branwick::SelectionReadoutItem>()), std::nullopt);

    Branwick::SelectionReadoutItem image;
    image.pixelWidth = 4000;
    image.pixelHeight = 3000;
    // A size of 0 is still a known size and is printed.
    image.fileSize = 0;
    EXPECT_EQ(Readout::focusedItemDetail(image), QStringLiteral("4000 × 3000 · Zero KB"));
    // Rotation counts quarter turns, and an odd number swaps the sides. -3 has to swap as well,
    // though -3 % 2 is -1 in C++.
    image.rotation = 1;
    EXPECT_EQ(Readout::focusedItemDetail(image), QStringLiteral("3000 × 4000 · Zero KB"));
    image.rotation = -3;
    EXPECT_EQ(Readout::focusedItemDetail(image), QStringLiteral("3000 × 4000 · Zero KB"));
    image.rotation = 2;
    EXPECT_EQ(Readout::focusedItemDetail(image), QStringLiteral("4000 × 3000 · Zero KB"));

    Branwick::SelectionReadoutItem audio;
    audio.pixelWidth = 640; // a side alone is no size
    audio.duration = 3600;
    audio.fileSize = 2400000;
    EXPECT_EQ(Readout::focusedItemDetail(audio), QStringLiteral("1:00:00 · 2.4 MB"));

    Branwick::SelectionReadoutItem bare;
    bare.name = QStringLiteral("x");
    bare.duration = -1;
    // A name or a negative duration adds no detail, and the result is then nullopt instead of an
    // empty string.
    EXPECT_EQ(Readout::focusedItemDetail(bare), std::nullopt);
}

} // namespace
