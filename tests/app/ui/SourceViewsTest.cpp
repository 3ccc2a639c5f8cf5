// The sources' views apart from a window (the running window's are tested in
// SourcesWindowTest.cpp): the import criteria form and the reset-paths sheet's headline.

#include "app/ui/ImportCriteriaForm.h"
#include "app/ui/ResetPathsSheet.h"

#include <gtest/gtest.h>

using namespace Trovella;

namespace {

using Branwick::MediaKind;

// --- The criteria form ---

struct FillCase {
    // The size put into the criteria; shown and unit are what the form must then display for it.
    std::int64_t bytes;
    std::int64_t shown;
    SizeUnit unit;
    // What built() must give back after the fill. It differs from bytes wherever the whole number
    // shown drops a remainder or raises zero to one.
    std::int64_t savedAgain;
};

class CriteriaSizes : public testing::TestWithParam<FillCase> { };

TEST_P(CriteriaSizes, ShowInTheLargestWholeUnitAndSaveFromWhatIsShown)
{
    ImportCriteria criteria;
    criteria.minFileSize = GetParam().bytes;
    ImportCriteriaForm form = ImportCriteriaForm::initial(Branwick::Date { 0 });
    form.fill(criteria);
    EXPECT_TRUE(form.limitSize);
    EXPECT_EQ(form.minSizeValue, GetParam().shown);
    EXPECT_EQ(form.sizeUnit, GetParam().unit);
    EXPECT_EQ(form.built()->minFileSize, GetParam().savedAgain);
}

// 2097152 is exactly 2 megabytes. 1572864 is one and a half, so it falls back to 1536 kilobytes
// and loses nothing. 1500 is whole in neither unit: it shows as 1 kilobyte and saves as 1024. Zero
// also shows as 1, so filling and saving turns it into 1024.
INSTANTIATE_TEST_SUITE_P(Bytes, CriteriaSizes,
    testing::Values(FillCase { 2097152, 2, SizeUnit::megabytes, 2097152 },
        FillCase { 1500, 1, SizeUnit::kilobytes, 1024 }, FillCase { 0, 1, SizeUnit::kilobytes, 1024 },
        FillCase { 1572864, 1536, SizeUnit::kilobytes, 1572864 }));

TEST(CriteriaForm, BuildsWhatTheControlsSayAndRefusesSizesPast64Bits)
{
    // The form's first date lies 2592000 before the one given, so 2592010 yields 10.
    ImportCriteriaForm form = ImportCriteriaForm::initial(Branwick::Date { 2592000 + 10 });
    EXPECT_EQ(form.modifiedAfter, Branwick::Date { 10 });
    EXPECT_TRUE(form.built()->isUnrestricted()) << "a first sheet restricts nothing";
    form.nameContains = QStringLiteral("  ");
    form.limitKinds = true;
    form.kinds.clear();
    form.limitSize = true;
    form.minSizeValue = -5;
    form.sizeUnit = SizeUnit::kilobytes;
    const ImportCriteria built = *form.built();
    EXPECT_EQ(built.nameContains, QStringLiteral("  ")) << "the name is kept as typed";
    EXPECT_EQ(built.kinds, std::set<MediaKind> {}) << "an empty kind set admits nothing";
    EXPECT_EQ(built.minFileSize, 0) << "a negative size counts as none";
    form.minSizeValue = 3;
    EXPECT_EQ(form.built()->minFileSize, 3072);
    form.sizeUnit = SizeUnit::megabytes;
    // 8796093022207 is 2^43 - 1. Times 2^20 that is 2^63 - 2^20, which still fits a signed 64-bit
    // count; one megabyte more gives exactly 2^63, one past the largest value.
    form.minSizeValue = 8796093022207;
    EXPECT_EQ(form.built()->minFileSize, 8796093022207 * 1048576);
    form.minSizeValue = 8796093022208;
    EXPECT_FALSE(form.built()) << "a size no byte count can hold is refused";

    ImportCriteria emptyKinds;
    // emplace() makes a set that is present but empty, which is different from having no kind
    // rule. Filling from it turns the limit on but leaves the form's own three kinds in place.
    emptyKinds.kinds.emplace();
    ImportCriteriaForm filled = ImportCriteriaForm::initial(Branwick::Date { 0 });
    filled.fill(emptyKinds);
    EXPECT_TRUE(filled.limitKinds);
    EXPECT_EQ(filled.kinds.size(), 3u) << "the kinds shown stay as they were";
}

TEST(ResetPathsSummary, SaysWhatWasFoundAndWhatIsLeft)
{
    struct Headline {
        int found;
        int unmatched;
        const char* text;
    };
    // The second number is found plus unmatched, and it alone decides between "file" and "files":
    // 0 of 1 stays singular, 2 of 5 is plural.
    for (const Headline& headline :
        { Headline { 1, 0, "1 of 1 missing file found here." }, Headline { 0, 1, "0 of 1 missing file found here." },
            Headline { 2, 3, "2 of 5 missing files found here." } }) {
        PathProposals proposals;
        proposals.unmatched = headline.unmatched;
        for (int i = 0; i < headline.found; ++i)
            proposals.proposals.push_back(
                { i + 1, QStringLiteral("a.jpg"), QStringLiteral("old/a.jpg"), QStringLiteral("a.jpg") });
        EXPECT_EQ(ResetPathsSheet::summary(proposals), QString::fromUtf8(headline.text));
    }
}

} // namespace
