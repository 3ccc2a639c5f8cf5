/*
 * Checks how a list of cell fields is stored as comma-separated raw names and read back, how the
 * fields divide into groups, and what text a field gives for an item. Parsing and text are
 * parameter tables, while storage, grouping and dates are single tests. Small builders make a
 * QueryTestItem with just the values a row needs and leave the others at their defaults. The text
 * tests set the process-wide default locale first, so that formatted values do not depend on the
 * machine.
 */
#include "QueryTestItem.h"

#include "Branwick/CellInfoField.h"
#include "QStringPrinting.h"

#include <QLocale>

#include <gtest/gtest.h>

using namespace Branwick;

namespace {

using F = CellInfoField;

struct FieldParseCase {
    // No value means that nothing was stored, which differs from a stored empty string; both must
    // parse to an empty list.
    std::optional<const char*> stored;
    std::vector<CellInfoField> expected;
};

class CellInfoFieldParsing : public testing::TestWithParam<FieldParseCase> { };

TEST_P(CellInfoFieldParsing, KeepsKnownFieldsOnceInOrder)
{
    const std::optional<QString> stored
        = GetParam().stored ? std::optional(QString::fromUtf8(*GetParam().stored)) : std::nullopt;
    EXPECT_EQ(parseCellInfoFields(stored), GetParam().expected) << (stored ? stored->toStdString() : "(none)");
}

// Order comes from the text, and a repeated name keeps its first place. In
// "rating,,Rating,fileSize,rating" the empty name, the wrongly capitalised one and the second
// rating all drop out, which leaves rating, fileSize. "modified" is dropped although modifiedDate
// begins with it, so names are matched whole.
INSTANTIATE_TEST_SUITE_P(Forms, CellInfoFieldParsing,
    testing::Values(FieldParseCase { "fileSize,kind", { F::fileSize, F::kind } },
        FieldParseCase { "kind,fileSize", { F::kind, F::fileSize } },
        FieldParseCase { "fileSize,colour", { F::fileSize } }, // an unknown name is dropped
        FieldParseCase { "FileSize", {} }, FieldParseCase { " fileSize", {} }, // exact raw values only
        FieldParseCase { "rating,,Rating,fileSize,rating", { F::rating, F::fileSize } },
        FieldParseCase { "kind,kind,colour,fileSize,", { F::kind, F::fileSize } }, FieldParseCase { "", {} },
        FieldParseCase { std::nullopt, {} }, FieldParseCase { "modified", {} },
        FieldParseCase { "modifiedDate", { F::modifiedDate } }));

TEST(CellInfoFieldStorage, WritesRawValuesAndReadsThemBack)
{
    const std::vector<CellInfoField> list { F::fileSize, F::captureDate, F::rating };
    EXPECT_EQ(storageString(list), QStringLiteral("fileSize,captureDate,rating"));
    EXPECT_EQ(parseCellInfoFields(storageString(list)), list);
    // A null QString compares equal to an empty one, so this accepts either.
    EXPECT_EQ(storageString({}), QString());
    // Going through the whole array means that a field whose raw name the parser does not know, or
    // which shares its name with another field, fails here.
    std::vector<CellInfoField> every(allCellInfoFields.begin(), allCellInfoFields.end());
    EXPECT_EQ(parseCellInfoFields(storageString(every)), every) << "every raw value reads back as its field";
}

TEST(CellInfoFieldGroups, ListEveryFieldOnceWithTheRatingFirstAmongAnnotations)
{
    std::vector<CellInfoField> listed;
    for (CellInfoGroup group : allCellInfoGroups) {
        for (CellInfoField field : fields(group)) {
            listed.push_back(field);
            // The predicate has to agree with the grouping: false for the fields of the file
            // group, true for those of every other group.
            EXPECT_EQ(isAnnotationOrTerm(field), group != CellInfoGroup::file) << rawValue(field).toStdString();
        }
    }
    std::vector<CellInfoField> every(allCellInfoFields.begin(), allCellInfoFields.end());
    // Only the collected list is sorted, so the comparison also needs allCellInfoFields to be in
    // ascending order. A field missing from the groups, or listed in two of them, makes the
    // vectors differ.
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, every);
    EXPECT_EQ(fields(CellInfoGroup::annotations).front(), F::rating);
    EXPECT_EQ(title(F::modifiedDate), QStringLiteral("Date Modified"));
    EXPECT_EQ(title(CellInfoGroup::terms), QStringLiteral("Terms"));
    EXPECT_EQ(cellInfoGroupFromRaw(u"Annotations"), CellInfoGroup::annotations);
    EXPECT_EQ(cellInfoGroupFromRaw(u"annotations"), std::nullopt);
}

struct FieldTextCase {
    // Becomes part of the gtest test name, so it must be unique in the table and hold only
    // letters, digits or underscores.
    const char* name;
    CellInfoField field;
    QueryTestItem item;
    // No value means that cellInfoText must return nullopt; an empty string would fail.
    std::optional<const char*> expected;
};

// A rotation of 1 makes a 6000 by 4000 item read 4000 × 6000, while 2 keeps the order.
QueryTestItem photo(std::optional<std::int64_t> width, std::optional<std::int64_t> height, int rotation)
{
    QueryTestItem item;
    item.pixelWidth = width;
    item.pixelHeight = height;
    item.rotation = rotation;
    return item;
}

QueryTestItem withPath(const char* path)
{
    QueryTestItem item;
    item.relativePath = QString::fromUtf8(path);
    return item;
}

QueryTestItem rated(int rating)
{
    QueryTestItem item;
    item.rating = rating;
    return item;
}

QueryTestItem video(std::optional<double> duration)
{
    QueryTestItem item;
    item.kind = MediaKind::video;
    item.duration = duration;
    return item;
}

class CellInfoFileText : public testing::TestWithParam<FieldTextCase> {
protected:
    // The default locale is shared by the whole process and is not restored afterwards, so it is
    // set before each row instead of being taken from whichever test ran last.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
};

TEST_P(CellInfoFileText, ShowsTheItemsValueOrNothing)
{
    const std::optional<QString> text = cellInfoText(GetParam().field, RecordItemView(GetParam().item));
    if (GetParam().expected)
        EXPECT_EQ(text, QString::fromUtf8(*GetParam().expected));
    else
        EXPECT_EQ(text, std::nullopt);
}

// A rating of 1000000 has to stop at five stars, so the stored number cannot be used directly as a
// repeat count. A duration of 65 is one minute and five seconds, with the seconds padded to two
// digits; -3 gives no text.
INSTANTIATE_TEST_SUITE_P(Fields, CellInfoFileText,
    testing::Values(FieldTextCase { "turned", F::dimensions, photo(6000, 4000, 1), "4000 × 6000" },
        FieldTextCase { "upright", F::dimensions, photo(6000, 4000, 2), "6000 × 4000" },
        FieldTextCase { "noHeight", F::dimensions, photo(6000, std::nullopt, 0), std::nullopt },
        FieldTextCase { "threeStars", F::rating, rated(3), "★★★" },
        FieldTextCase { "unrated", F::rating, rated(0), std::nullopt },
        FieldTextCase { "damagedRating", F::rating, rated(1000000), "★★★★★" },
        FieldTextCase { "topOfSource", F::folder, withPath("a.jpg"), std::nullopt },
        FieldTextCase { "twoDown", F::folder, withPath("Trips/Rome/a.jpg"), "Trips/Rome" },
        FieldTextCase { "kindAlways", F::kind, video(std::nullopt), "Video" },
        FieldTextCase { "negativeDuration", F::duration, video(-3), std::nullopt },
        FieldTextCase { "duration", F::duration, video(65), "1:05" },
        FieldTextCase { "noSize", F::fileSize, QueryTestItem {}, std::nullopt },
        FieldTextCase { "noCaptureDate", F::captureDate, QueryTestItem {}, std::nullopt },
        FieldTextCase { "annotationFromSession", F::event, QueryTestItem {}, std::nullopt },
        FieldTextCase { "termFromSession", F::keywords, QueryTestItem {}, std::nullopt }),
    [](const testing::TestParamInfo<FieldTextCase>& info) { return std::string(info.param.name); });

TEST(CellInfoDates, CaptureDateShowsTheClockAtThePlaceOfCapture)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QueryTestItem item;
    // 2024-05-17 05:32 UTC is 14:32 at GMT+9, wherever the viewer is.
    item.captureDate = Date { 1715923920 };
    // The offset is in seconds east of UTC, here 32400.
    item.captureOffset = 9 * 3600;
    const std::optional<QString> text = cellInfoText(F::captureDate, RecordItemView(item));
    // Fatal on failure, because the lines below dereference the text.
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->startsWith(QStringLiteral("May 17, 2024"))) << text->toStdString();
    // The day alone proves nothing about the offset, since it is May 17 in UTC as well; without
    // the offset the clock would read 5:32. Only the digits are looked for, so the spacing and the
    // form of the day period around them may vary with the locale data.
    EXPECT_TRUE(text->contains(QStringLiteral("2:32"))) << text->toStdString();
    // 1e300 does not fit a 64-bit integer, and converting such a double is undefined in C++, so
    // the value has to be refused before any such cast.
    EXPECT_EQ(MediaFormat::date(Date { 1e300 }, std::nullopt), std::nullopt) << "a damaged date shows nothing";
}

} // namespace
