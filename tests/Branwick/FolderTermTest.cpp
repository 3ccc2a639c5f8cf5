/*
 * Checks which items a folder term selects and which text identifies it. A term pairs a source's
 * root id with a folder path inside that source, and an item matches through its own root id and
 * the folder part of its path. The table runs each item twice, with subfolders counted and
 * without, and the last test follows the same term into a search token.
 */
#include "Branwick/FolderTerm.h"
#include "Branwick/SearchToken.h"

#include <gtest/gtest.h>

using Branwick::FolderTerm;

namespace {

struct FolderCase {
    FolderTerm term;
    std::int64_t itemRoot;
    const char* itemPath;
    bool withSubfolders;
    bool withoutSubfolders;
};

class FolderMatching : public testing::TestWithParam<FolderCase> { };

TEST_P(FolderMatching, ByParentFolder)
{
    const FolderCase& c = GetParam();
    const QString path = QString::fromUtf8(c.itemPath);
    // For term "Trips", "Trips/2024/b.jpg" matches here but not in the next call, since its direct
    // parent is "Trips/2024".
    EXPECT_EQ(c.term.matches(c.itemRoot, path, true), c.withSubfolders) << c.itemPath;
    EXPECT_EQ(c.term.matches(c.itemRoot, path, false), c.withoutSubfolders) << c.itemPath;
}

INSTANTIATE_TEST_SUITE_P(Terms, FolderMatching,
    testing::Values(FolderCase { { 1, "" }, 1, "a.jpg", true, true },
        FolderCase { { 1, "" }, 1, "Trips/a.jpg", true, false },
        FolderCase { { 1, "" }, 2, "a.jpg", false, false }, // another source
        FolderCase { { 1, "Trips" }, 1, "Trips/a.jpg", true, true },
        FolderCase { { 1, "Trips" }, 1, "Trips/2024/b.jpg", true, false },
        FolderCase { { 1, "Trips" }, 1, "Tripsx/c.jpg", false, false },
        FolderCase { { 1, "Trips" }, 1, "Trips", false, false }, // a file named like the folder
        FolderCase { { 1, "Trips/2024" }, 1, "Trips/a.jpg", false, false },
        FolderCase { { -1, "" }, -1, "", true, true }, // the individual files
        FolderCase { { -1, "" }, 1, "", false, false }));

TEST(FolderTerm, IdsAndTokens)
{
    const FolderTerm term { 12, QStringLiteral("Trips/2024") };
    // U+0001 separates root id and path, and it stays even when the path is empty.
    EXPECT_EQ(term.id(), QStringLiteral("12\u0001Trips/2024"));
    EXPECT_EQ((FolderTerm { -1, QString() }.id()), QStringLiteral("-1\u0001"));
    const Branwick::SearchToken token = Branwick::SearchToken::folder(term);
    EXPECT_EQ(token.id(), QStringLiteral("folder-12\u0001Trips/2024"));
    EXPECT_EQ(token.displayText(), QStringLiteral("Trips/2024"));
    EXPECT_NE(token, Branwick::SearchToken::folder(FolderTerm { 13, QStringLiteral("Trips/2024") }));
}

} // namespace
