/*
 * Stores Finder-style tag lists on real files and checks what FinderTags makes of them. Property
 * lists are built with libplist and turned into bytes, which are either decoded directly or set as
 * an extended attribute on the file that the FinderTagFile fixture creates for each test. An entry
 * is a name, optionally followed by a line feed and a colour number. The file tests skip where the
 * file system refuses the property list attribute.
 */
#include "Branwick/FinderTag.h"

#include "support/TemporaryFolder.h"

#include <QFile>

#include <plist/plist.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <ostream>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

using namespace Branwick;

namespace Branwick {
// GoogleTest finds this by argument-dependent lookup, so it has to sit in FinderTag's own
// namespace; it makes failed comparisons readable.
static void PrintTo(const FinderTag& tag, std::ostream* out)
{
    *out << '{' << tag.name.toStdString() << ", " << tag.colorIndex << '}';
}
} // namespace Branwick

namespace {

using Tags = std::vector<FinderTag>;

const char* const plistAttribute = "user.com.apple.metadata:_kMDItemUserTags";
const char* const xdgAttribute = "user.xdg.tags";

enum class Form { binary, xml };

// Serialises root and frees it.
QByteArray serialise(plist_t root, Form form)
{
    // The length has to be carried along, as binary lists contain zero bytes. The bytes are copied
    // into result before the matching libplist call frees them.
    char* bytes = nullptr;
    uint32_t length = 0;
    QByteArray result;
    if (form == Form::binary) {
        plist_to_bin(root, &bytes, &length);
        result = QByteArray(bytes, qsizetype(length));
        plist_to_bin_free(bytes);
    } else {
        plist_to_xml(root, &bytes, &length);
        result = QByteArray(bytes, qsizetype(length));
        plist_to_xml_free(bytes);
    }
    // Frees the children too, so a node handed to serialise must not be used again.
    plist_free(root);
    return result;
}

QByteArray stringArray(const std::vector<QString>& strings, Form form)
{
    plist_t array = plist_new_array();
    for (const QString& text : strings)
        plist_array_append_item(array, plist_new_string(text.toUtf8().constData()));
    return serialise(array, form);
}

// The last entry has a colour but no name and is dropped, so three entries decode to two tags.
const QByteArray threeEntries = stringArray({ "Work", "Red\n6", "\n2" }, Form::binary);
const Tags workAndRed { { "Work", 0 }, { "Red", 6 } };

struct AttributeCase {
    const char* label;
    QByteArray value;
    Tags expected;
};

TEST(FinderTagAttribute, DecodesOnlyArraysOfStrings)
{
    // One number among the strings rejects the whole list; Work is not kept by itself.
    plist_t withNumber = plist_new_array();
    plist_array_append_item(withNumber, plist_new_string("Work"));
    plist_array_append_item(withNumber, plist_new_uint(5));
    plist_t dictionary = plist_new_dict();
    plist_dict_set_item(dictionary, "Work", plist_new_string("Red\n6"));

    const AttributeCase cases[] = {
        { "binary array", threeEntries, workAndRed },
        { "XML array", stringArray({ "Work", "Red\n6", "\n2" }, Form::xml), workAndRed },
        // Binary lists keep non-ASCII strings as UTF-16.
        { "non-ASCII", stringArray({ QStringLiteral("Caf\u00E9"), QStringLiteral("\u65E5\u672C\n3") }, Form::binary),
            { { QStringLiteral("Caf\u00E9"), 0 }, { QStringLiteral("\u65E5\u672C"), 3 } } },
        { "empty array", stringArray({}, Form::binary), {} },
        { "array with a number", serialise(withNumber, Form::binary), {} },
        { "dictionary", serialise(dictionary, Form::binary), {} },
        { "single string", serialise(plist_new_string("Work"), Form::xml), {} },
        { "truncated", threeEntries.left(threeEntries.size() / 2), {} },
        { "not a property list", "Work, Red", {} },
        { "empty", {}, {} },
    };
    for (const AttributeCase& c : cases)
        EXPECT_EQ(FinderTags::decodeAttribute(c.value), c.expected) << c.label;
}

// Sets what is given on a fresh file and reads the tags back.
class FinderTagFile : public testing::Test {
protected:
    void SetUp() override
    {
        path = folder.file("photo.jpg");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    // False leaves the reason in errno, which the callers put in their skip message.
    bool set(const char* name, const QByteArray& value)
    {
        return setxattr(QFile::encodeName(path).constData(), name, value.constData(), size_t(value.size()), 0) == 0;
    }

    TemporaryFolder folder;
    QString path;
};

TEST_F(FinderTagFile, PropertyListAttributeDecidesWhenPresent)
{
    struct Case {
        const char* label;
        // Unset leaves the attribute off the file; an empty array sets it with no bytes.
        std::optional<QByteArray> plist;
        std::optional<QByteArray> xdg;
        Tags expected;
    };
    // A property list that holds bytes decides even when damaged, so garbage beside a,b gives no
    // tags, while a zero-length one lets the xdg list through. An xdg piece is trimmed and ends at
    // its line feed: x, line feed, y becomes x.
    const Case cases[] = {
        { "neither", std::nullopt, std::nullopt, {} },
        { "property list", threeEntries, std::nullopt, workAndRed },
        { "xdg", std::nullopt, "a, b,,c", { { "a", 0 }, { "b", 0 }, { "c", 0 } } },
        // A line feed would read back from the catalogue as a colour.
        { "xdg blanks and line feeds", std::nullopt, " Work ,\t, \n,x\ny , \nz",
            { { "Work", 0 }, { "x", 0 }, { "z", 0 } } },
        { "both", threeEntries, "a,b", workAndRed },
        { "damaged property list", "garbage", "a,b", {} },
        { "empty property list value", QByteArray(), "a", { { "a", 0 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // One file serves all the rows, so what the last row set has to go first. The results are
        // ignored, as there may be nothing to remove.
        removexattr(QFile::encodeName(path).constData(), plistAttribute);
        removexattr(QFile::encodeName(path).constData(), xdgAttribute);
        if (c.plist && !set(plistAttribute, *c.plist)) {
            GTEST_SKIP() << "no user extended attributes here: " << strerror(errno);
        }
        if (c.xdg) {
            // A refusal here fails the test: a property list row has been stored by then, so
            // attributes do work.
            ASSERT_TRUE(set(xdgAttribute, *c.xdg));
        }
        EXPECT_EQ(FinderTags::read(path), c.expected);
    }
}

TEST_F(FinderTagFile, FollowsLinksAndSurvivesMissingFiles)
{
    if (!set(plistAttribute, threeEntries))
        GTEST_SKIP() << "no user extended attributes here: " << strerror(errno);
    const QString alias = folder.file("alias.jpg");
    ASSERT_EQ(symlink(QFile::encodeName(path).constData(), QFile::encodeName(alias).constData()), 0);
    EXPECT_EQ(FinderTags::read(alias), workAndRed);
    EXPECT_TRUE(FinderTags::read(folder.file("missing.jpg")).empty());
    EXPECT_TRUE(FinderTags::read(QString()).empty());
}

// No fixed-size buffer: a list as large as the file system lets us store comes back whole.
// (Linux caps any value at 64 KiB; ext4 at about a block.)
TEST_F(FinderTagFile, ReadsLargeAttributesWhole)
{
    std::vector<QString> names;
    Tags expected;
    for (int i = 0; i < 250; ++i) {
        names.push_back(QStringLiteral("Tag%1\n%2").arg(i).arg(i % 8));
        expected.push_back(FinderTag { QStringLiteral("Tag%1").arg(i), i % 8 });
    }
    const QByteArray value = stringArray(names, Form::binary);
    // Guards the premise: a short value would show nothing about large ones.
    ASSERT_GT(value.size(), 2000);
    if (!set(plistAttribute, value))
        GTEST_SKIP() << "attribute too large for this file system: " << strerror(errno);
    EXPECT_EQ(FinderTags::read(path), expected);
}

} // namespace
