// The search field in the catalogue window's toolbar: each filter shows as a token with the symbol
// of its kind (a tag's or label's dot in its colour, none for the kinds shown as text) and its
// title, a label's its name; reached with Find's key, Backspace takes the tokens off one by one and
// the field keeps the keys; a long completion is elided in its list, whole in its tooltip.

#include "WindowDriver.h"

#include "app/session/AnnotationEdits.h"
#include "app/session/CatalogueSession.h"
#include "app/session/DisplayList.h"
#include "app/ui/SearchField.h"
#include "app/ui/WindowToolbar.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <QToolButton>

#include <functional>
#include <ostream>

using namespace Trovella;
using Branwick::FacetKind;
using Branwick::FacetTerm;

namespace {

// One window over the fixture folder, added through Add Media; each test starts with no filter.
class SearchTokensWindowTest : public WindowTest::FixtureFolderSuite {
protected:
    // Clearing the display list is enough to empty the field, because its tokens follow the list's
    // filters. The assertion stops a test whose token counts would otherwise start from a leftover
    // of the test before.
    void SetUp() override
    {
        display().clearFilters();
        ASSERT_TRUE(field().tokens().empty());
    }

    static DisplayList& display() { return driver().session().displayList(); }
    static SearchField& field() { return *driver().toolbar().searchField(); }

    // Pixels a token's icon paints at the size it is drawn.
    static int paintedPixels(const QIcon& icon)
    {
        // A pixel counts as soon as its alpha is above zero, whatever its colour. The loops take
        // their bounds from the image, as a pixmap can come back in another size than the one
        // asked for.
        const QImage image = icon.pixmap(12, 12).toImage().convertToFormat(QImage::Format_ARGB32);
        int painted = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                painted += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
        return painted;
    }
};

// One row of the table below. The name is also the end of the test's name, so it must be unique
// and hold only letters, digits and underscores.
struct TokenCase {
    const char* name;
    // Has to leave exactly one token in the field, since the test asserts that before it looks at
    // button 0.
    std::function<void(DisplayList&)> filter;
    bool symbol; // drawn with a symbol before its title
    // A row that leaves the title out, such as Orientation, has only its symbol checked.
    const char* title = nullptr; // when it matters
};

// GoogleTest prints a failing parameter through this operator and would fall back to the struct's
// raw bytes without it. It is found by the argument's type, so it has to stay in TokenCase's
// namespace.
std::ostream& operator<<(std::ostream& stream, const TokenCase& c)
{
    return stream << c.name;
}

// SetUp of the base runs before each row as well, so one row's filter is gone before the next one
// is set.
class TokenLooks : public SearchTokensWindowTest, public testing::WithParamInterface<TokenCase> { };

// The filter is set on the session's list and the token is read from the field with no turn of the
// event loop between, so the field has to follow the list at once.
TEST_P(TokenLooks, ShowItsSymbolAndTitle)
{
    GetParam().filter(display());
    ASSERT_EQ(field().tokens().size(), 1u);
    QToolButton* token = field().tokenButton(0);
    ASSERT_TRUE(token);
    if (GetParam().symbol) {
        EXPECT_FALSE(token->icon().isNull());
        // An icon that is not null can still paint nothing, so its pixels are counted: at 12 by
        // 12, more than 12 of the 144 have to show.
        EXPECT_GT(paintedPixels(token->icon()), 12) << "a blank icon";
    } else {
        EXPECT_TRUE(token->icon().isNull());
    }
    if (GetParam().title) {
        // The whole list is compared, so a second title would fail here too.
        EXPECT_EQ(field().tokenTitles(), QStringList { QString::fromUtf8(GetParam().title) });
    }
}

// The last argument names each instance after its row, as in
// Filters/TokenLooks.ShowItsSymbolAndTitle/Kind, instead of by its index.
INSTANTIATE_TEST_SUITE_P(Filters, TokenLooks,
    testing::Values(
        TokenCase { "Kind", [](DisplayList& d) { d.setKindFilter({ Branwick::MediaKind::video }); }, false, "Videos" },
        TokenCase { "Orientation",
            [](DisplayList& d) { d.setOrientationFilter({ Branwick::MediaOrientation::portrait }); }, false },
        TokenCase { "Untagged", [](DisplayList& d) { d.setIncludeUntagged(true); }, false, "Untagged" },
        TokenCase { "Tag", [](DisplayList& d) { d.setTagNameFilter({ QStringLiteral("Work") }); }, true, "Work" },
        TokenCase { "Label", [](DisplayList& d) { d.setLabelFilter({ 3 }); }, true, "Yellow" },
        TokenCase { "AnyLabel", [](DisplayList& d) { d.setRequiresAnyLabel(true); }, true, "Any Label" },
        TokenCase { "Rating", [](DisplayList& d) { d.setRatingFilter({ 4 }); }, true },
        TokenCase { "AnyRating", [](DisplayList& d) { d.setRequiresAnyRating(true); }, true, "Any Rating" },
        TokenCase { "ExactColourTags",
            [](DisplayList& d) {
                d.setExactColorTagFilter(QSet { Branwick::FinderTag { QStringLiteral("Red"), 6 } });
            },
            true },
        TokenCase { "Keyword",
            [](DisplayList& d) {
                d.setFacetFilter({ FacetTerm { FacetKind::keyword, QStringLiteral("Rome") } });
            },
            true, "Rome" },
        TokenCase { "Person",
            [](DisplayList& d) {
                d.setFacetFilter({ FacetTerm { FacetKind::person, QStringLiteral("Ada") } });
            },
            true, "Ada" },
        TokenCase { "Category",
            [](DisplayList& d) {
                d.setFacetFilter({ FacetTerm { FacetKind::category, QStringLiteral("Trips") } });
            },
            true },
        TokenCase { "FileType",
            [](DisplayList& d) {
                d.setFacetFilter({ FacetTerm { FacetKind::fileType, QStringLiteral("public.jpeg") } });
            },
            true },
        TokenCase { "Device",
            [](DisplayList& d) {
                d.setFacetFilter({ FacetTerm { FacetKind::device, QStringLiteral("Canon") } });
            },
            true },
        TokenCase { "Date",
            [](DisplayList& d) {
                d.setFacetFilter({ FacetTerm { FacetKind::date, QStringLiteral("2024-05") } });
            },
            true },
        TokenCase { "Place",
            [](DisplayList& d) {
                // Only the last part of a place's path becomes the title: "France/Paris" shows as
                // "Paris".
                d.setFacetFilter({ FacetTerm { FacetKind::place, QStringLiteral("France/Paris") } });
            },
            true, "Paris" },
        TokenCase { "Folder",
            [](DisplayList& d) {
                // Unlike a place, a folder keeps its path in the title, slash included.
                d.setFolderFilter({ Branwick::FolderTerm { 1, QStringLiteral("trip/day 1") } });
            },
            true, "trip/day 1" }),
    [](const testing::TestParamInfo<TokenCase>& info) { return std::string(info.param.name); });

TEST_F(SearchTokensWindowTest, FindThenBackspaceTakesTheTokensOffOneByOne)
{
    display().setKindFilter({ Branwick::MediaKind::image });
    display().setLabelFilter({ 2 });
    display().setRequiresAnyRating(true);
    ASSERT_EQ(field().tokens().size(), 3u);

    WindowTest::WindowDriver& w = driver();
    w.press(Qt::Key_F, Qt::ControlModifier);
    // The focus may arrive some turns after the key, and a Backspace sent before that would not
    // reach the field.
    ASSERT_TRUE(w.waitFor([&] { return field().lineEdit()->hasFocus(); }));
    // The number of tokens expected after each press: 2, 1, then 0. The loop ends from inside
    // because an unsigned count is never below zero, so a condition such as left >= 0 would always
    // hold.
    for (std::size_t left = 2;; --left) {
        w.press(Qt::Key_Backspace);
        // The field would let go of the focus on the next turn.
        QCoreApplication::processEvents();
        ASSERT_EQ(field().tokens().size(), left);
        ASSERT_TRUE(field().lineEdit()->hasFocus()) << "with " << left << " tokens left";
        if (left == 0)
            break;
    }
    // The tokens are only the field's view, so the filters behind them are checked separately.
    EXPECT_TRUE(display().filters().kindFilter.empty());
    EXPECT_TRUE(display().filters().labelFilter.empty());
    EXPECT_FALSE(display().filters().requiresAnyRating);
}

TEST_F(SearchTokensWindowTest, ALongCompletionFitsTheListWithItsFieldAndIsWholeInItsTooltip)
{
    WindowTest::WindowDriver& w = driver();
    // The click selects an item, whose id the keyword is then added to; with no selection there
    // would be no completion to find.
    ASSERT_TRUE(w.clickCell(0));
    const QString keyword = QStringLiteral("Mountains and lakes of the southern alpine region, summer of 2023");
    w.session().annotationEdits().addTerms(TermField::keywords, { keyword }, w.session().selection().ids());
    w.press(Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(w.waitFor([&] { return field().lineEdit()->hasFocus(); }));
    w.typeText(QStringLiteral("Mount"));
    // A completion reads as the term followed by its field's name in brackets, and the tooltip has
    // to hold this same text.
    const QString whole = keyword + QStringLiteral(" (Keywords)");
    ASSERT_TRUE(w.waitFor([&] { return field().completionTitles().contains(whole); }))
        << field().completionTitles().join(u'|').toStdString();

    QListWidget& list = *field().suggestionList();
    ASSERT_TRUE(w.waitFor([&] { return list.isVisible(); }));
    // The last row is taken to be the keyword's; the checks of its text and tooltip fail if it is
    // another.
    QListWidgetItem* row = list.item(list.count() - 1);
    auto* label = qobject_cast<QLabel*>(list.itemWidget(row));
    ASSERT_TRUE(label);
    EXPECT_FALSE(list.horizontalScrollBar()->isVisible()) << "the list scrolls sideways";
    // A hidden scroll bar can still have a range when the content is too wide, so being invisible
    // is not proof enough.
    EXPECT_EQ(list.horizontalScrollBar()->maximum(), 0);
    // The label's own width could fit while its text is cut off. The size hint is the width the
    // text needs, so this shows that the elided text fits whole.
    EXPECT_LE(label->geometry().left() + label->sizeHint().width(), list.viewport()->width())
        << "the row's text runs past the list's edge";
    // The field's name has to survive the eliding, so the cut must fall within the keyword.
    EXPECT_TRUE(label->text().contains(QStringLiteral("Keywords"))) << label->text().toStdString();
    EXPECT_EQ(row->toolTip(), whole);

    w.press(Qt::Key_Escape);
    // The window is shared and SetUp checks only the tokens, so the typed text is taken out here,
    // from the field and from the list.
    field().lineEdit()->clear();
    display().setSearchText({});
}

} // namespace
