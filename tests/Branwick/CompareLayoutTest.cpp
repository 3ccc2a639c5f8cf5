/*
 * Checks how many columns and rows a layout gives for a number of panes, and that the stored name,
 * title and symbol of each layout stay fixed. Shapes come from a parameter table, while the names
 * are compared by position with allCompareLayouts. Reading a stored name back must reject other
 * capitals, extra spaces and unknown words.
 */
#include "Branwick/CompareLayout.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace Branwick;
namespace Layouts = Branwick::CompareLayouts;

namespace {

struct ShapeCase {
    CompareLayout layout;
    int panes;
    int columns;
    int rows;
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of ShapeCase;
// without it, failures would show the struct as raw bytes.
void PrintTo(const ShapeCase& c, std::ostream* out)
{
    *out << Layouts::rawValue(c.layout).toStdString() << " of " << c.panes;
}

class CompareLayoutShape : public testing::TestWithParam<ShapeCase> { };

TEST_P(CompareLayoutShape, GivesColumnsAndRows)
{
    const ShapeCase& c = GetParam();
    EXPECT_EQ(Layouts::columns(c.layout, c.panes), c.columns);
    EXPECT_EQ(Layouts::rows(c.layout, c.panes), c.rows);
}

// Counts of -3 and 0 give the same single cell as one pane. The grid stays two columns wide from
// two panes on and rounds its rows up, so 7 panes need 4 rows, with one place left empty.
INSTANTIATE_TEST_SUITE_P(Panes, CompareLayoutShape,
    testing::Values(ShapeCase { CompareLayout::grid, -3, 1, 1 }, ShapeCase { CompareLayout::landscape, 0, 1, 1 },
        ShapeCase { CompareLayout::portrait, 1, 1, 1 }, ShapeCase { CompareLayout::grid, 2, 2, 1 },
        ShapeCase { CompareLayout::portrait, 2, 1, 2 }, ShapeCase { CompareLayout::grid, 3, 2, 2 },
        ShapeCase { CompareLayout::landscape, 3, 3, 1 }, ShapeCase { CompareLayout::grid, 4, 2, 2 },
        ShapeCase { CompareLayout::landscape, 4, 4, 1 }, ShapeCase { CompareLayout::portrait, 4, 1, 4 },
        ShapeCase { CompareLayout::grid, 7, 2, 4 }));

TEST(CompareLayout, StoredNamesTitlesAndSymbolsRoundTrip)
{
    const QStringList raws { "grid", "landscape", "portrait" };
    const QStringList titles { "Grid", "Landscape", "Portrait" };
    const QStringList symbols { "square.grid.2x2", "rectangle.split.3x1", "rectangle.split.1x2" };
    // The three lists follow the order of allCompareLayouts, so adding or moving a layout there
    // means changing all of them.
    for (std::size_t index = 0; index < allCompareLayouts.size(); ++index) {
        const CompareLayout layout = allCompareLayouts[index];
        EXPECT_EQ(Layouts::rawValue(layout), raws[int(index)]);
        EXPECT_EQ(Layouts::title(layout), titles[int(index)]);
        EXPECT_EQ(Layouts::systemImage(layout), symbols[int(index)]);
        EXPECT_EQ(Layouts::fromRawValue(raws[int(index)]), layout);
    }
    EXPECT_EQ(Layouts::storageKey, QStringLiteral("compareLayout"));
}

TEST(CompareLayout, OnlyTheExactStoredNamesAreRead)
{
    for (const char* text : { "Grid", " grid", "grid ", "", "mosaic" })
        EXPECT_EQ(Layouts::fromRawValue(QString::fromLatin1(text)), std::nullopt) << text;
}

} // namespace
