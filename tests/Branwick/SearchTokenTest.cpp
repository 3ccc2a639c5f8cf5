/*
 * Checks SearchToken as a value: the id and display text it yields, its equality and hash, and the
 * plain text order of names. The forms are table-driven: a row pairs a ready-made token with two
 * UTF-16 literals, and one parameterised body compares them. The tag constants feed both that
 * table and the equality test.
 */
#include "Branwick/SearchToken.h"

#include <gtest/gtest.h>

using namespace Branwick;

namespace {

struct TokenCase {
    SearchToken token;
    const char16_t* id;
    const char16_t* text;
};

class SearchTokenForms : public testing::TestWithParam<TokenCase> { };

TEST_P(SearchTokenForms, IdAndText)
{
    const TokenCase& c = GetParam();
    EXPECT_EQ(c.token.id(), QString::fromUtf16(c.id));
    EXPECT_EQ(c.token.displayText(), QString::fromUtf16(c.text));
}

const FinderTag redTag { QStringLiteral("Red"), 6 };
const FinderTag appleTag { QStringLiteral("Äpfel"), 2 };
const FinderTag blueTag { QStringLiteral("Blue"), 4 };

// A tag's id holds its name without the number 6, and a list of tags is sorted before it is
// joined: Red, Äpfel, Blue comes out as Blue|Red|Äpfel. Only a count of 1 takes the singular
// "rule"; 0 and 10 take the plural.
INSTANTIATE_TEST_SUITE_P(Cases, SearchTokenForms,
    testing::Values(TokenCase { SearchToken::kind(MediaKind::image), u"kind-0", u"Images" },
        TokenCase { SearchToken::kind(MediaKind::video), u"kind-1", u"Videos" },
        TokenCase { SearchToken::kind(MediaKind::audio), u"kind-2", u"Audio" },
        TokenCase { SearchToken::orientation(MediaOrientation::portrait), u"orientation-portrait", u"Portrait" },
        TokenCase { SearchToken::orientation(MediaOrientation::landscape), u"orientation-landscape", u"Landscape" },
        TokenCase { SearchToken::orientation(MediaOrientation::square), u"orientation-square", u"Square" },
        TokenCase { SearchToken::tag(redTag), u"tag-Red", u"Red" },
        TokenCase { SearchToken::label(3), u"label-3", u"Label 3" },
        TokenCase { SearchToken::rating(2), u"rating-2", u"★★" },
        TokenCase { SearchToken::rating(5), u"rating-5", u"★★★★★" },
        // Plain order: upper-case letters before lower-case, Ä after every ASCII letter.
        TokenCase { SearchToken::exactColorTags({ redTag, appleTag, blueTag }), u"exact-Blue|Red|Äpfel",
            u"Matching: Blue, Red, Äpfel" },
        TokenCase { SearchToken::advanced(1), u"advanced-1", u"Advanced (1 rule)" },
        TokenCase { SearchToken::advanced(0), u"advanced-0", u"Advanced (0 rules)" },
        TokenCase { SearchToken::advanced(10), u"advanced-10", u"Advanced (10 rules)" },
        TokenCase { SearchToken::facet(FacetTerm { FacetKind::place, QStringLiteral("France/Paris") }),
            u"facet-place\u0001France/Paris", u"France/Paris" },
        TokenCase { SearchToken::untagged(), u"untagged", u"Untagged" },
        TokenCase { SearchToken::anyLabel(), u"any-label", u"Any Label" },
        TokenCase { SearchToken::anyRating(), u"any-rating", u"Any Rating" }));

TEST(SearchToken, EqualityComparesCaseAndPayload)
{
    EXPECT_EQ(SearchToken::tag(redTag), SearchToken::tag(FinderTag { QStringLiteral("Red"), 6 }));
    // The tag's number counts too: the same name with 0 instead of 6 is another token.
    EXPECT_NE(SearchToken::tag(redTag), SearchToken::tag(FinderTag { QStringLiteral("Red"), 0 }));
    // Both hold the payload 2, so the kind of token has to take part in the comparison.
    EXPECT_NE(SearchToken::label(2), SearchToken::rating(2));
    // The order in which the tags are given must not matter.
    EXPECT_EQ(SearchToken::exactColorTags({ redTag, blueTag }), SearchToken::exactColorTags({ blueTag, redTag }));
    // Canonically equivalent names are the same tag, and hash alike.
    const SearchToken composed = SearchToken::tag(FinderTag { QStringLiteral("\u00C4"), 1 });
    const SearchToken decomposed = SearchToken::tag(FinderTag { QStringLiteral("A\u0308"), 1 });
    EXPECT_EQ(composed, decomposed);
    // A QHash or QSet would miss an equal key whose hash differed.
    EXPECT_EQ(qHash(composed), qHash(decomposed));
}

TEST(SearchToken, PlainOrderIsByScalars)
{
    // B is U+0042 and a is U+0061; a dictionary order would put a first.
    EXPECT_TRUE(plainTextLess(QStringLiteral("B"), QStringLiteral("a")));
    // U+FF21 sorts before U+1F600 by scalar, though not by UTF-16 code unit.
    EXPECT_TRUE(plainTextLess(QStringLiteral("\uFF21"), QStringLiteral("\U0001F600")));
    EXPECT_FALSE(plainTextLess(QStringLiteral("\u00C4"), QStringLiteral("A\u0308")));
}

} // namespace
