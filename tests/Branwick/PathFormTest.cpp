/*
 * Pins down how paths and Finder tags are normalised, compared and stored. The path tests build
 * real folders and links in a temporary folder, since link resolution and item identity depend on
 * the file system, while the tag tests work on strings alone. Both groups share one word spelled
 * in two Unicode forms, so an exact comparison used where canonical equivalence is wanted makes a
 * test fail.
 */
#include "TemporaryFolder.h"

#include "Branwick/FinderTag.h"
#include "Branwick/PathForm.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace Branwick;

namespace {
// The same word to a reader, but four UTF-16 units here against five below, where the accent is a
// combining mark of its own.
const QString precomposed = QStringLiteral("Caf\u00E9");
const QString decomposed = QStringLiteral("Cafe\u0301");
}

TEST(PathForm, CanonicalPathTrailingSlashes)
{
    TemporaryFolder folder;
    // The temporary folder may itself lie behind a link, so the base is resolved first; otherwise
    // the expected paths would differ from the results in their beginning.
    const QString base = QDir(folder.makeFolder(QStringLiteral("a"))).canonicalPath();
    struct Case {
        QString input;
        QString expected;
    };
    // A run of closing slashes shrinks to one but does not vanish, and a path without one gains
    // none. Dot segments are removed even though no folder b was made, and a path that does not
    // exist is still returned.
    const Case cases[] = {
        { QStringLiteral("/"), QStringLiteral("/") },
        { base + QStringLiteral("///"), base + QStringLiteral("/") },
        { base, base },
        { base + QStringLiteral("/./b/../"), base + QStringLiteral("/") },
        { base + QStringLiteral("/not/there"), base + QStringLiteral("/not/there") },
    };
    for (const Case& c : cases)
        EXPECT_EQ(PathForm::canonicalPath(c.input), c.expected) << c.input.toStdString();
}

TEST(PathForm, CanonicalPathResolvesLinksAndComposes)
{
    TemporaryFolder folder;
    const QString base = QDir(folder.path()).canonicalPath();
    const QString target = QDir(folder.makeFolder(QStringLiteral("target/") + decomposed)).path();
    ASSERT_TRUE(QFile::link(base + QStringLiteral("/target"), base + QStringLiteral("/link")));
    // The link's text is relative, so it has to be resolved against the folder holding the link,
    // not the working directory of the test.
    ASSERT_TRUE(QFile::link(QStringLiteral("target/") + decomposed, base + QStringLiteral("/relative")));
    // A link to itself must not hang the resolution.
    ASSERT_TRUE(QFile::link(base + QStringLiteral("/loop"), base + QStringLiteral("/loop")));

    EXPECT_EQ(PathForm::canonicalPath(base + QStringLiteral("/link/") + decomposed),
        base + QStringLiteral("/target/") + precomposed);
    // The slash after the link's name must survive the replacement of the link by its target.
    EXPECT_EQ(PathForm::canonicalPath(base + QStringLiteral("/relative/")), base + QStringLiteral("/target/") + precomposed + QStringLiteral("/"));
    EXPECT_FALSE(PathForm::canonicalPath(base + QStringLiteral("/loop/x")).isEmpty());
    EXPECT_EQ(PathForm::nfc(decomposed), precomposed);
    Q_UNUSED(target);
}

TEST(PathForm, IdenticalScalarsIsExact)
{
    EXPECT_TRUE(PathForm::identicalScalars(precomposed, precomposed));
    EXPECT_FALSE(PathForm::identicalScalars(precomposed, decomposed));
    EXPECT_FALSE(PathForm::identicalScalars(precomposed, precomposed + QStringLiteral("s")));
    // Canonical equivalence accepts the pair that the exact comparison above rejects.
    EXPECT_TRUE(PathForm::equivalent(precomposed, decomposed));
}

TEST(PathForm, SameItemAsksTheFileSystem)
{
    TemporaryFolder folder;
    const QString real = folder.makeFolder(QStringLiteral("real"));
    ASSERT_TRUE(QFile::link(real, folder.file(QStringLiteral("alias"))));
    EXPECT_TRUE(PathForm::sameItem(real, folder.file(QStringLiteral("alias"))));
    // Neither path exists, so the file system cannot tell; the two spellings still count as one
    // item by their text.
    EXPECT_TRUE(PathForm::sameItem(QStringLiteral("/gone/") + precomposed, QStringLiteral("/gone/") + decomposed));
    EXPECT_FALSE(PathForm::sameItem(real, folder.file(QStringLiteral("missing"))));
    EXPECT_FALSE(PathForm::sameItem(real, folder.makeFolder(QStringLiteral("other"))));
}

struct TagCase {
    const char* text;
    std::optional<FinderTag> expected;
};

class FinderTagFromText : public testing::TestWithParam<TagCase> { };

TEST_P(FinderTagFromText, Parses)
{
    EXPECT_EQ(FinderTag::fromStorageText(QString::fromUtf8(GetParam().text)), GetParam().expected) << GetParam().text;
}

// The text is a name, then optionally a line break and a colour number. An empty name gives no
// tag, while a single space is a name. A colour that is missing, not a number or too large becomes
// 0, -1 is kept, and a third line is ignored.
INSTANTIATE_TEST_SUITE_P(Forms, FinderTagFromText,
    testing::Values(TagCase { "Work", FinderTag { "Work", 0 } }, TagCase { "Red\n6", FinderTag { "Red", 6 } },
        TagCase { "\n2", std::nullopt }, TagCase { "Blue\n4\nextra", FinderTag { "Blue", 4 } },
        TagCase { "Odd\nx", FinderTag { "Odd", 0 } }, TagCase { "Odd\n", FinderTag { "Odd", 0 } },
        TagCase { "Neg\n-1", FinderTag { "Neg", -1 } }, TagCase { "Plus\n+3", FinderTag { "Plus", 3 } },
        TagCase { "Big\n99999999999999999999", FinderTag { "Big", 0 } }, TagCase { " \n1", FinderTag { " ", 1 } }));

TEST(FinderTags, StoredJSONRoundTrip)
{
    const std::vector<FinderTag> tags { { QStringLiteral("Work"), 0 }, { QStringLiteral("Red"), 6 } };
    const auto json = FinderTags::encodeJSON(tags);
    ASSERT_TRUE(json);
    // Colour 0 is left out, so Work is stored bare, while Red carries its 6 after a line break,
    // written as an escape in JSON.
    EXPECT_EQ(*json, QStringLiteral(R"(["Work","Red\n6"])"));
    EXPECT_EQ(FinderTags::decodeJSON(json), tags);
    EXPECT_EQ(FinderTags::encodeJSON({}), std::nullopt);
    // A negative colour is stored as the name alone.
    EXPECT_EQ(FinderTags::decodeJSON(FinderTags::encodeJSON({ { QStringLiteral("Neg"), -1 } })),
        (std::vector<FinderTag> { { QStringLiteral("Neg"), 0 } }));
    // One element that is not a string voids the whole array: [1,"a"] gives no tags, not the tag
    // a.
    for (const char* bad : { "", "[]", "{}", "[1,\"a\"]", "not json" })
        EXPECT_TRUE(FinderTags::decodeJSON(QString::fromUtf8(bad)).empty()) << bad;
    EXPECT_TRUE(FinderTags::decodeJSON(std::nullopt).empty());
}

TEST(FinderTags, NamesCompareByCanonicalEquivalence)
{
    EXPECT_EQ((FinderTag { precomposed, 2 }), (FinderTag { decomposed, 2 }));
    // Equal tags must hash alike, or a hashed container would hold both spellings as two entries.
    EXPECT_EQ(qHash(FinderTag { precomposed, 2 }), qHash(FinderTag { decomposed, 2 }));
    EXPECT_NE((FinderTag { precomposed, 2 }), (FinderTag { precomposed, 3 }));
}
