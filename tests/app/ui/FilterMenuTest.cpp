/*
 * Checks the filter menu in two stages: which entries a given set of inputs produces, and how
 * ticked entries look once they are in a real menu. The layout tests start from withLabels(),
 * change the counts or filters, and turn the result of filterMenuEntries() into lines of text, so
 * that one list comparison covers order, ticks, dividers and dimming together. The last test
 * bypasses the inputs: it builds entries by hand, fills a QMenu with them and compares the drawn
 * pixels.
 */
#include "UiTestSupport.h"

#include "app/ui/FilterMenuModel.h"
#include "app/ui/MenuBuilding.h"

#include <QMenu>

#include <gtest/gtest.h>

using namespace Trovella;

namespace {

// "[x] Title" for a checked toggle, "[ ] Title" for an unchecked one, "-" for a divider, the title
// of an action with "(dimmed)" when it cannot be chosen.
QStringList layoutOf(const std::vector<MenuEntry>& entries)
{
    // Each entry gives exactly one line, so a position in this list is also a position in the
    // entries; the tag colour check below relies on that.
    QStringList lines;
    for (const MenuEntry& entry : entries) {
        if (entry.kind == MenuEntry::Kind::divider)
            lines << QStringLiteral("-");
        else if (entry.kind == MenuEntry::Kind::toggle)
            lines << (entry.checked ? QStringLiteral("[x] ") : QStringLiteral("[ ] ")) + entry.title;
        else
            lines << entry.title + (entry.enabled ? QString() : QStringLiteral(" (dimmed)"));
    }
    return lines;
}

FilterMenuInputs withLabels()
{
    FilterMenuInputs in;
    in.hasSession = true;
    const auto& standard = LabelDefinition::defaults();
    // Labels are numbered from 1 while the definitions are indexed from 0, so label 2 takes
    // standard[1], Orange.
    for (int label = 1; label <= 9; ++label)
        in.labelCounts.push_back({ label, standard[std::size_t(label - 1)], 0 });
    return in;
}

const QStringList kindsAndOrientations { "[ ] Images", "[ ] Videos", "[ ] Audio", "-", "[ ] Portrait", "[ ] Landscape",
    "[ ] Square" };

QStringList labelRows()
{
    QStringList rows { "-", "[ ] Any Label" };
    for (const char* name : { "Red", "Orange", "Yellow", "Green", "Teal", "Blue", "Purple", "Pink", "Brown" })
        rows << QStringLiteral("[ ] %1 (0)").arg(QLatin1String(name));
    return rows;
}

} // namespace

TEST(FilterMenu, WithoutTagsOrRatingsOnlyKindsOrientationsAndTheNineLabels)
{
    const FilterMenuInputs in = withLabels();
    const QStringList expected = kindsAndOrientations + labelRows() + QStringList { "-", "Clear Filters (dimmed)" };
    EXPECT_EQ(layoutOf(filterMenuEntries(in)), expected);
}

TEST(FilterMenu, WithoutASessionOnlyKindsOrientationsAndADimmedClear)
{
    FilterMenuInputs in = withLabels();
    in.hasSession = false;
    // A filter is set on purpose: without a session Images stays unticked and Clear stays dimmed,
    // so the filters are not consulted.
    in.filters.kindFilter = { Branwick::MediaKind::image };
    const QStringList expected = kindsAndOrientations + QStringList { "-", "Clear Filters (dimmed)" };
    EXPECT_EQ(layoutOf(filterMenuEntries(in)), expected);
}

TEST(FilterMenu, TagsRatingsAndTheMatchingItemInTheirOrder)
{
    FilterMenuInputs in = withLabels();
    in.tagCounts = { { { QStringLiteral("apple"), 6 }, 1234 }, { { QStringLiteral("Banana"), 0 }, 2 } };
    in.ratingCounts = { { 1, 2 }, { 3, 12 } };
    // A QSet has no order of its own, so the fixed title "Matching: Banana, apple" holds only if
    // the menu code sorts the names.
    in.filters.exactColorTagFilter = QSet { Branwick::FinderTag { QStringLiteral("apple"), 6 },
        Branwick::FinderTag { QStringLiteral("Banana"), 2 } };
    // The name filter is what ticks a tag's row: Banana is ticked, while apple, present only in
    // the exact colour filter, is not.
    in.filters.tagNameFilter = { QStringLiteral("Banana") };
    in.filters.ratingFilter = { 3 };
    in.filters.labelFilter = { 2 };
    QStringList expected { "[x] Matching: Banana, apple", "-" };
    expected << kindsAndOrientations << "-"
             << "[ ] apple (1234)"
             << "[x] Banana (2)"
             << "[ ] Untagged";
    QStringList labels = labelRows();
    // The rows are a divider, Any Label, Red and then Orange, so index 3 is the row for label 2,
    // the one in the filter.
    labels[3] = QStringLiteral("[x] Orange (0)");
    // Ratings are listed from the highest down, although the counts above are given as 1 and then
    // 3.
    expected << labels << "-"
             << "[ ] Any Rating"
             << "[x] \u2605\u2605\u2605 (12)"
             << "[ ] \u2605 (2)"
             << "-"
             << "Clear Filters";
    const auto entries = filterMenuEntries(in);
    EXPECT_EQ(layoutOf(entries), expected);
    EXPECT_EQ(entries[std::size_t(expected.indexOf(QStringLiteral("[ ] apple (1234)")))].markIndex, 6)
        << "the tag's own colour";
}

struct ClearCase {
    const char* name;
    std::function<void(ItemFilters&)> set;
    bool enabled;
};

class FilterMenuClear : public testing::TestWithParam<ClearCase> { };

TEST_P(FilterMenuClear, IsOfferedWhileAFilterNarrowsTheView)
{
    FilterMenuInputs in = withLabels();
    // Each case sets one filter on otherwise empty ones, so that filter alone decides whether
    // Clear is offered.
    GetParam().set(in.filters);
    EXPECT_EQ(layoutOf(filterMenuEntries(in)).last(),
        GetParam().enabled ? QStringLiteral("Clear Filters") : QStringLiteral("Clear Filters (dimmed)"));
}

// The search text counts by what is left after trimming: three spaces narrow nothing and leave
// Clear dimmed, while " x " enables it.
INSTANTIATE_TEST_SUITE_P(Cases, FilterMenuClear,
    testing::Values(ClearCase { "spaces only", [](ItemFilters& f) { f.searchText = QStringLiteral("   "); }, false },
        ClearCase { "a search text", [](ItemFilters& f) { f.searchText = QStringLiteral(" x "); }, true },
        ClearCase { "a folder filter", [](ItemFilters& f) { f.folderFilter = { Branwick::FolderTerm {} }; }, true },
        ClearCase { "any rating", [](ItemFilters& f) { f.requiresAnyRating = true; }, true }),
    [](const testing::TestParamInfo<ClearCase>& info) {
        // googletest accepts only letters, digits and underscores in these names, so "spaces only"
        // becomes "spaces_only".
        return QString::fromUtf8(info.param.name).replace(QLatin1Char(' '), QLatin1Char('_')).toStdString();
    });

// The styles draw a checkable item's icon where its check box would be: a ticked label, tag or
// rating still shows that it is ticked.
TEST(FilterMenu, ATickedMarkedItemLooksTicked)
{
    for (MenuEntry::Mark mark : { MenuEntry::Mark::labelDot, MenuEntry::Mark::tagDot, MenuEntry::Mark::star }) {
        std::vector<MenuEntry> entries;
        // Two items alike in everything but the tick, so a difference between their pictures comes
        // from the tick.
        for (bool checked : { true, false }) {
            MenuEntry entry = MenuEntry::make(MenuEntry::Kind::toggle, QStringLiteral("Red (3)"));
            entry.mark = mark;
            entry.markIndex = mark == MenuEntry::Mark::tagDot ? 6 : 1;
            entry.checked = checked;
            entries.push_back(entry);
        }
        QMenu menu;
        fillMenu(menu, entries, [](const MenuEntry&, bool) {});
        // Gives the menu its full size before it is grabbed, so that both rows are in the picture
        // at the places actionGeometry() reports.
        menu.adjustSize();
        const QImage image = menu.grab().toImage();
        const QList<QAction*> actions = menu.actions();
        ASSERT_EQ(actions.size(), 2);
        const QRect ticked = menu.actionGeometry(actions[0]);
        const QRect plain = menu.actionGeometry(actions[1]);
        // The strip before the title, where the mark and the check are drawn.
        int differing = 0;
        // Each pixel is taken relative to its own row's corner, which lines the two rows up. The
        // smaller height keeps the scan inside both.
        for (int y = 0; y < std::min(ticked.height(), plain.height()); ++y) {
            for (int x = 0; x < 28; ++x) {
                const QColor a = image.pixelColor(ticked.left() + x, ticked.top() + y);
                const QColor b = image.pixelColor(plain.left() + x, plain.top() + y);
                // Lightness runs from 0 to 255, and only a clear change counts: 200 against 130
                // differs by 70 and is counted, 180 against 130 is not.
                differing += std::abs(a.lightness() - b.lightness()) > 60 ? 1 : 0;
            }
        }
        EXPECT_GE(differing, 8) << "mark " << int(mark);
    }
}
