#include "app/session/FoldedNames.h"

#include "Branwick/CaseFold.h"

#include <QString>

#include <gtest/gtest.h>

using namespace Trovella;

namespace {

std::string operandOf(const QString& text)
{
    return Branwick::CaseFold::foldedUtf8(Branwick::CaseFold::fold(text));
}

struct NameCase {
    const char* name; // bytes as the library holds them
    const char* operand; // what the user typed, UTF-8
    bool contains;
    bool regular; // bytes that speak for the decoded name
};

void PrintTo(const NameCase& c, std::ostream* out)
{
    *out << c.name << " / " << c.operand;
}

class FoldedName : public testing::TestWithParam<NameCase> { };

TEST_P(FoldedName, MatchesAsTheSearchDecodesTheName)
{
    const NameCase& c = GetParam();
    // The name between two others, so a match could only span entries if the block let it.
    const std::string names[] = { "zz", c.name, "zz" };
    const FoldedNames folded = FoldedNames::build(3, [&](Row row) { return std::string_view(names[row]); });
    const std::string operand = operandOf(QString::fromUtf8(c.operand));
    EXPECT_EQ(folded.contains(1, operand), c.contains);
    RowBits found(3);
    folded.find(operand, found);
    EXPECT_EQ(found.test(1), c.contains);
    EXPECT_FALSE(found.test(0));
    EXPECT_FALSE(found.test(2));
    EXPECT_EQ(folded.regularEntry(1).has_value(), c.regular);
    if (c.regular) {
        // The bytes are the decoded name folded, so CaseFold on the name gives the same answer.
        EXPECT_EQ(*folded.regularEntry(1), operandOf(QString::fromUtf8(c.name)));
        EXPECT_EQ(Branwick::CaseFold::contains(QString::fromUtf8(c.name), QString::fromUtf8(c.operand)), c.contains);
    }
}

INSTANTIATE_TEST_SUITE_P(Names, FoldedName,
    testing::Values(NameCase { "Holiday.JPG", "HOLIDAY", true, true }, //
        NameCase { "\xC3\x89T\xC3\x89.png", "\xC3\xA9t\xC3\xA9", true, true }, // ÉTÉ holds été
        NameCase { "\xC3\x89t\xC3\xA9", "ete", false, true }, // accents count
        NameCase { "\xE2\x84\xAA"
                   "elvin",
            "kelvin", true, true }, // the Kelvin sign folds to k
        NameCase { "xyz", "YZ", true, true }, //
        NameCase { "a", "az", false, true }, // no match runs into the next entry
        NameCase { "bad \xC3( byte", "(", true, false }, // a stray lead byte stands for itself
        NameCase { "bad \xC3( byte", "\xC3\x83(", false, false }, //
        NameCase { "over\xC0\xAFlong", "/", true, false }, // decoded as the search decodes it
        NameCase { "\xEF\xBB\xBFmarked", "marked", true, false }, // Qt drops a leading byte order mark
        NameCase { "", "a", false, true }));

TEST(FoldedNames, RenamesAppendsAndEndings)
{
    const std::string names[] = { "IMG_1.TIFF", "notes.txt" };
    FoldedNames folded = FoldedNames::build(2, [&](Row row) { return std::string_view(names[row]); });
    folded.set(2, "Scan.tiff"); // appended
    folded.set(1, "Report.TIFF"); // renamed
    folded.set(0, "IMG_1.TIFF"); // the same name again
    const auto rowsWith = [&](const std::string& operand, bool atEnd) {
        RowBits found(folded.rowCount());
        folded.find(operand, found, atEnd);
        std::vector<Row> rows;
        found.forEach([&](Row row) { rows.push_back(row); });
        return rows;
    };
    EXPECT_EQ(rowsWith(".tiff", true), (std::vector<Row> { 0, 1, 2 }));
    EXPECT_EQ(rowsWith(".tif", true), std::vector<Row> {});
    EXPECT_EQ(rowsWith("notes", false), std::vector<Row> {});
    EXPECT_EQ(rowsWith("report", false), std::vector<Row> { 1 });
    EXPECT_EQ(folded.regularEntry(1), std::optional<std::string_view>("report.tiff"));
    EXPECT_FALSE(folded.contains(1, "notes"));
    EXPECT_TRUE(folded.contains(1, "port."));
}

TEST(FoldedNames, FindsEveryHitInALongBlock)
{
    // Long enough for the wide scan, with hits at every distance from a 32-byte boundary.
    std::vector<std::string> names;
    for (int i = 0; i < 500; ++i)
        names.push_back(std::string(std::size_t(i % 37), 'x') + (i % 3 == 0 ? "Needle" : "needl") + std::to_string(i));
    const FoldedNames folded
        = FoldedNames::build(Row(names.size()), [&](Row row) { return std::string_view(names[row]); });
    RowBits found(names.size());
    folded.find("needle", found);
    for (Row row = 0; row < names.size(); ++row)
        EXPECT_EQ(found.test(row), row % 3 == 0) << row;
}

} // namespace
