/*
 * Checks caseless text matching in which one Unicode scalar folds to one scalar: first on single
 * scalars, then on pairs of strings, and last on text supplied in pieces. The string table gives
 * the expected answers of contains, equals, hasPrefix and hasSuffix side by side, so one row pins
 * all four for the same pair. The piecewise test mostly has no fixed answers: it takes the plain
 * functions on the joined string as the reference and requires the Folded variants, given a
 * TextParts and an operand folded beforehand, to agree with them.
 */
#include "Branwick/CaseFold.h"

#include <QString>

#include <gtest/gtest.h>

using namespace Branwick;

namespace {

// The folded value equals the scalar where no change is expected, whether because it has no case,
// is already lowercase, or has a lowercase longer than one scalar.
struct ScalarCase {
    char32_t scalar;
    char32_t folded;
    const char* why;
};

void checkFoldScalar(const ScalarCase& param)
{
    EXPECT_EQ(CaseFold::foldScalar(param.scalar), param.folded) << param.why;
}

TEST(CaseFold, FoldsToSingleScalarLowercase)
{
    // The characters '@' (0x40) and '[' (0x5B) sit just outside A to Z (0x41 to 0x5A). A range
    // check that is off by one at either end would add 0x20 and turn them into 0x60 or 0x7B.
    const ScalarCase cases[] = { ScalarCase { U'A', U'a', "ASCII capital" }, ScalarCase { U'z', U'z', "ASCII small" },
        ScalarCase { U'7', U'7', "digit" }, ScalarCase { U'@', U'@', "punctuation next to the capitals" },
        ScalarCase { U'[', U'[', "punctuation after Z" }, ScalarCase { 0x00C9, 0x00E9, "capital E with acute" },
        ScalarCase { 0x0130, 0x0130, "capital I with dot above: its lowercase is two scalars" },
        ScalarCase { 0x0049, 0x0069, "plain capital I, no locale" },
        ScalarCase { 0x00DF, 0x00DF, "sharp s is already lowercase" }, ScalarCase { 0x1E9E, 0x00DF, "capital sharp s" },
        ScalarCase { 0x03A3, 0x03C3, "capital sigma" }, ScalarCase { 0x03C2, 0x03C2, "final sigma stays final" },
        ScalarCase { 0x2126, 0x03C9, "ohm sign" }, ScalarCase { 0x212A, U'k', "kelvin sign" },
        ScalarCase { 0x0410, 0x0430, "Cyrillic A" },
        ScalarCase { 0x10400, 0x10428, "Deseret, outside the basic plane" },
        ScalarCase { 0x0301, 0x0301, "combining acute" }, ScalarCase { 0x1F88, 0x1F80, "Greek with prosgegrammeni" } };
    for (const ScalarCase& param : cases) {
        SCOPED_TRACE(param.why);
        checkFoldScalar(param);
    }
}

// The flags depend on each other, and a new row has to respect that: equals implies the other
// three, and prefix or suffix implies contains.
struct MatchCase {
    const char16_t* text;
    const char16_t* operand;
    bool contains;
    bool equals;
    bool prefix;
    bool suffix;
};

void checkCaseFoldMatch(const MatchCase& param)
{
    const MatchCase& c = param;
    // No length is passed, so fromUtf16 reads up to the terminating zero, and a row cannot hold an
    // embedded U+0000.
    const QString text = QString::fromUtf16(c.text);
    const QString operand = QString::fromUtf16(c.operand);
    const std::string label = text.toStdString() + " / " + operand.toStdString();
    EXPECT_EQ(CaseFold::contains(text, operand), c.contains) << label;
    EXPECT_EQ(CaseFold::equals(text, operand), c.equals) << label;
    EXPECT_EQ(CaseFold::hasPrefix(text, operand), c.prefix) << label;
    EXPECT_EQ(CaseFold::hasSuffix(text, operand), c.suffix) << label;
}

TEST(CaseFold, AllFourComparisons)
{
    // An empty operand is contained in, begins and ends any text, but equals only an empty one.
    // For "aab" and "ab", the match begun at index 0 fails at index 1; the search must try again
    // from index 1, because going on from index 2 would miss the match.
    const MatchCase cases[] = { MatchCase { u"", u"", true, true, true, true },
        MatchCase { u"Beach", u"", true, false, true, true }, MatchCase { u"", u"a", false, false, false, false },
        MatchCase { u"Beach Day.JPG", u"beach day.jpg", true, true, true, true },
        MatchCase { u"Beach Day.JPG", u"DAY", true, false, false, false },
        MatchCase { u"Beach Day.JPG", u".jpg", true, false, false, true },
        MatchCase { u"jpg", u"a.jpg", false, false, false, false }, // operand longer than the text
        MatchCase { u"aab", u"ab", true, false, false, true }, // a partial match restarts one scalar on
        MatchCase { u"Photo-1", u"photo_1", false, false, false, false },
        MatchCase { u"\u00C9T\u00C9", u"\u00E9t\u00E9", true, true, true, true },
        MatchCase { u"\u00C9t\u00E9", u"ete", false, false, false, false }, // accents are significant
        MatchCase { u"Caf\u00E9", u"cafe\u0301", false, false, false, false }, // so are normalisation forms
        MatchCase { u"cafe\u0301", u"CAFE\u0301", true, true, true, true },
        MatchCase { u"\u0130stanbul", u"\u0130STANBUL", true, true, true, true },
        MatchCase { u"\u0130stanbul", u"istanbul", false, false, false, false },
        MatchCase { u"\u0130stanbul", u"i\u0307stanbul", false, false, false, false },
        MatchCase { u"Stra\u00DFe", u"STRASSE", false, false, false, false }, // no expansion to ss
        MatchCase { u"Stra\u00DFe", u"STRA\u1E9EE", true, true, true, true },
        MatchCase { u"\u039F\u0394\u039F\u03A3", u"\u03BF\u03B4\u03BF\u03C3", true, true, true, true },
        MatchCase { u"\u03BF\u03B4\u03BF\u03C2", u"\u03A3", false, false, false, false }, // final sigma differs
        MatchCase { u"x\U00010400y", u"\U00010428", true, false, false, false },
        MatchCase { u"x\U00010400", u"\U00010428", true, false, false, true },
        MatchCase { u"\xD800", u"\xD800", true, true, true, true } };
    for (const MatchCase& param : cases) {
        SCOPED_TRACE(QString::fromUtf16(param.text).toStdString());
        checkCaseFoldMatch(param);
    }
} // an unpaired surrogate is a scalar of its own

TEST(CaseFold, FoldReturnsOneScalarPerInputScalar)
{
    // U+10400 is a surrogate pair, so five UTF-16 units go in and four scalars come out.
    EXPECT_EQ(CaseFold::fold(u"A\u00C9\u0130\U00010400"), (std::u32string { U'a', 0xE9, 0x130, 0x10428 }));
}

// A full path is read from its pieces without joining them; every comparison must see the same
// text as the joined one, wherever the pieces meet.
TEST(CaseFold, PiecesReadAsTheJoinedText)
{
    const QString root = QStringLiteral("/Media/Photos");
    const QString relative = QStringLiteral("2024/B\u00E9ach.JPG");
    const QString joined = root + u'/' + relative;
    const TextParts pieces(root, u"/", relative);
    // The operands are chosen for where they fall. "photos/2024" runs across all three pieces,
    // "s/2" takes one character from each, and "/" occurs inside the root as well as between the
    // pieces. The joined text plus 'x' and "h.jpgx" both match up to the last character and then
    // want one more, so the comparison has to stop at the end of the last piece.
    const QString operands[] = { QString(), QStringLiteral("/media"), QStringLiteral("photos/2024"),
        QStringLiteral("s/2"), QStringLiteral("/"), QStringLiteral("\u00E9ACH.jpg"), joined.toUpper(), joined + u'x',
        QStringLiteral("h.jpgx") };
    for (const QString& operand : operands) {
        // The Folded functions expect an operand that is already folded, so one fold serves all
        // four; the plain functions get the operand unfolded.
        const std::u32string folded = CaseFold::fold(operand);
        const std::string label = operand.toStdString();
        EXPECT_EQ(CaseFold::containsFolded(pieces, folded), CaseFold::contains(joined, operand)) << label;
        EXPECT_EQ(CaseFold::equalsFolded(pieces, folded), CaseFold::equals(joined, operand)) << label;
        EXPECT_EQ(CaseFold::hasPrefixFolded(pieces, folded), CaseFold::hasPrefix(joined, operand)) << label;
        EXPECT_EQ(CaseFold::hasSuffixFolded(pieces, folded), CaseFold::hasSuffix(joined, operand)) << label;
    }
    // Empty pieces anywhere are skipped.
    const TextParts sparse(QStringView(), u"ab", QStringView());
    // These literals are already lowercase, so they can be passed as folded operands directly.
    EXPECT_TRUE(CaseFold::equalsFolded(sparse, U"ab"));
    EXPECT_TRUE(CaseFold::hasSuffixFolded(sparse, U"b"));
    EXPECT_FALSE(CaseFold::containsFolded(sparse, U"abc"));
}

} // namespace
