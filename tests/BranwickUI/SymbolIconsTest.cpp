// Every symbol the windows ask for draws something, with the icon themes the application installs
// (the test main calls installIconThemes as the application does).

#include "BranwickUI/SymbolIcons.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QPixmap>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace BranwickUI {
// Failures name the symbol.
void PrintTo(const SymbolSource& source, std::ostream* out)
{
    *out << source.symbol;
}
} // namespace BranwickUI

namespace {

using BranwickUI::SymbolSource;

int paintedPixels(const QImage& image)
{
    int painted = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            painted += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
    return painted;
}

std::vector<SymbolSource> allSymbols()
{
    const auto table = BranwickUI::symbolTable();
    return { table.begin(), table.end() };
}

class SymbolIconDraws : public testing::TestWithParam<SymbolSource> { };

TEST_P(SymbolIconDraws, AtTheSizesTheWindowsUse)
{
    const QString name = QString::fromLatin1(GetParam().symbol);
    const QIcon icon = BranwickUI::symbolIcon(name);
    ASSERT_FALSE(icon.isNull()) << GetParam().symbol;
    EXPECT_FALSE(icon.availableSizes().isEmpty()) << GetParam().symbol;
    for (int side : { 12, 16, 30, 64 }) {
        const QImage image = icon.pixmap(side, side).toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(image.isNull()) << GetParam().symbol << " at " << side;
        // A blank square is what the broken icons looked like; a real one covers a good part of it.
        EXPECT_GT(paintedPixels(image), side * side / 10) << GetParam().symbol << " at " << side;
    }
}

TEST_P(SymbolIconDraws, MonochromeInTheColourAsked)
{
    if (!GetParam().monochrome)
        GTEST_SKIP() << "drawn in its own colours";
    const QIcon icon = BranwickUI::symbolIcon(QString::fromLatin1(GetParam().symbol), QColor(Qt::white));
    const QImage image = icon.pixmap(30, 30).toImage().convertToFormat(QImage::Format_ARGB32);
    int white = 0;
    int other = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            // Faint edge pixels lose their colour to rounding.
            if (qAlpha(pixel) < 64)
                continue;
            const QColor colour = QColor::fromRgba(pixel);
            (colour.red() > 240 && colour.green() > 240 && colour.blue() > 240 ? white : other) += 1;
        }
    }
    EXPECT_GT(white, 0) << GetParam().symbol;
    EXPECT_EQ(other, 0) << GetParam().symbol;
}

// Drawn on the window's background at a row's size, the icon is seen: enough of it differs
// clearly from the background (a white page outlined in pale grey all but vanishes on it).
TEST_P(SymbolIconDraws, StandsOutFromTheWindowBackground)
{
    const QColor background = QGuiApplication::palette().color(QPalette::Active, QPalette::Window);
    const int side = 16;
    QImage drawn(side, side, QImage::Format_ARGB32);
    drawn.fill(background);
    {
        QPainter painter(&drawn);
        BranwickUI::symbolIcon(QString::fromLatin1(GetParam().symbol)).paint(&painter, QRect(0, 0, side, side));
    }
    // A channel apart by a quarter of its range: a colour tells from grey by hue as well.
    const auto apart = [&](QRgb pixel) {
        return std::max({ std::abs(qRed(pixel) - background.red()), std::abs(qGreen(pixel) - background.green()),
                   std::abs(qBlue(pixel) - background.blue()) })
            > 64;
    };
    int seen = 0;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            seen += apart(drawn.pixel(x, y)) ? 1 : 0;
    EXPECT_GT(seen, side * side / 12) << GetParam().symbol;
}

INSTANTIATE_TEST_SUITE_P(
    Table, SymbolIconDraws, testing::ValuesIn(allSymbols()), [](const testing::TestParamInfo<SymbolSource>& info) {
        std::string name = info.param.symbol;
        for (char& c : name)
            if (c == '.')
                c = '_';
        return name;
    });

TEST(SymbolIcons, EveryNameOnce)
{
    std::set<std::string> seen;
    for (const SymbolSource& source : BranwickUI::symbolTable())
        EXPECT_TRUE(seen.insert(source.symbol).second) << source.symbol;
}

TEST(SymbolIcons, UnknownNameGivesNoIcon)
{
    EXPECT_TRUE(BranwickUI::symbolIcon(QStringLiteral("no.such.symbol")).isNull());
}

} // namespace
