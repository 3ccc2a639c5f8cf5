/*
 * Pins down the rules behind the rule editor: which fields it offers, what kind of value each
 * field takes, which operators and default value follow from that kind, and how typed text becomes
 * a number or a file size. A field leads to a value kind, and the kind leads to operators and a
 * default; the tests of field and operator changes then check how an existing rule is carried
 * over. Most tables are compared in order, because the position of an operator decides what a rule
 * falls back to. The tests share no state, so they can run in any order.
 */
#include "Branwick/RuleFields.h"
#include "Branwick/QueryEditing.h"
#include "Branwick/RuleValueText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Branwick;
using Field = QueryField::Case;
using Op = QueryOperator;

namespace {

// Each rule gets a fresh random id, so an id that survives an edit must have been copied from the
// rule before it. The second value stays absent unless a caller passes one, as the between case
// does.
QueryRule fieldRule(QueryField field, Op op, QueryValue value, std::optional<QueryValue> second = std::nullopt)
{
    return QueryRule(QUuid::createUuid(), std::move(field), op, std::move(value), std::move(second));
}

// --- The field catalogue ---

TEST(CuratedField, FollowsTheMenuOrderWithTitlesAndFields)
{
    // Rows are matched to allCuratedFields by index, so a new or moved field needs its row at the
    // same position here.
    const std::pair<const char*, Field> expected[] = { { "Name", Field::name }, { "Extension", Field::fileExtension },
        { "Path", Field::filePath }, { "Kind", Field::kind }, { "Orientation", Field::orientation },
        { "File size", Field::fileSize }, { "Width", Field::pixelWidth }, { "Height", Field::pixelHeight },
        { "Duration (seconds)", Field::duration }, { "Geolocation", Field::geolocation },
        { "Capture date", Field::captureDate }, { "Created", Field::createdDate }, { "Modified", Field::modifiedDate },
        { "Tag", Field::tagName }, { "Label", Field::label }, { "Rating", Field::rating }, { "Album", Field::albumID },
        { "Missing file", Field::isMissing } };
    // A fatal check, because the loop below indexes expected by the size of the other list and
    // would read past its end if that list were longer.
    ASSERT_EQ(std::size(expected), allCuratedFields.size());
    for (std::size_t i = 0; i < allCuratedFields.size(); ++i) {
        const CuratedField field = allCuratedFields[i];
        EXPECT_EQ(title(field), QString::fromUtf8(expected[i].first)) << i;
        EXPECT_EQ(queryField(field), QueryField(expected[i].second)) << i;
        // The raw value is the query field's case name, and reads back.
        EXPECT_EQ(rawValue(field), rawValue(expected[i].second)) << i;
        // Both ways back must hold: from the raw text to the curated field, and from the query
        // field to the curated field.
        EXPECT_EQ(curatedFieldFromRaw(rawValue(field)), field) << i;
        EXPECT_EQ(curatedField(queryField(field)), field) << i;
    }
}

// Walks the query fields rather than the curated ones, so a query field added without a curated
// counterpart fails here.
TEST(CuratedField, CoversEveryFieldButMetadata)
{
    for (Field fieldCase : allQueryFieldCases) {
        // A metadata field carries a key and stands for many fields, so it has no single curated
        // entry and is built through its own factory.
        if (fieldCase == Field::metadata)
            EXPECT_EQ(curatedField(QueryField::metadata(QStringLiteral("TIFF.Make"))), std::nullopt);
        else
            EXPECT_TRUE(curatedField(QueryField(fieldCase)).has_value()) << rawValue(fieldCase).toStdString();
    }
    EXPECT_EQ(curatedField(QueryField(Field::geolocation)), CuratedField::geolocation);
    // The index counts from zero: geolocation is the tenth entry, after duration and before the
    // capture date.
    EXPECT_EQ(std::find(allCuratedFields.begin(), allCuratedFields.end(), CuratedField::geolocation)
            - allCuratedFields.begin(),
        9);
    // A title is not a raw value, and metadata is a query field's raw value but not a curated one,
    // so both lookups come back empty.
    EXPECT_EQ(curatedFieldFromRaw(u"Name"), std::nullopt);
    EXPECT_EQ(curatedFieldFromRaw(u"metadata"), std::nullopt);
}

// An alias has three texts: a title to show, a metadata key to query by, and a raw value. The raw
// value and the key each have their own lookup.
TEST(MetadataAlias, HasTitlesKeysAndExactLookups)
{
    ASSERT_EQ(allMetadataAliases.size(), 12u);
    EXPECT_EQ(title(MetadataAlias::make), QStringLiteral("Camera make"));
    EXPECT_EQ(key(MetadataAlias::make), QStringLiteral("TIFF.Make"));
    EXPECT_EQ(title(MetadataAlias::aperture), QStringLiteral("Aperture (\u0192)"));
    EXPECT_EQ(key(MetadataAlias::annotationLocation), QStringLiteral("Annotation.Location"));
    EXPECT_EQ(title(allMetadataAliases.back()), QStringLiteral("Location (annotation)"));
    for (MetadataAlias alias : allMetadataAliases) {
        // Every alias must be found again by both routes, which also means that no two aliases can
        // share a raw value or a key.
        EXPECT_EQ(metadataAliasFromRaw(rawValue(alias)), alias);
        EXPECT_EQ(metadataAlias(key(alias)), alias);
    }
    EXPECT_EQ(metadataAliasFromRaw(u"Make"), std::nullopt);
    // Keys compare exactly: the aperture key in lower case is neither the alias nor numeric.
    EXPECT_EQ(metadataAlias(u"exif.fnumber"), std::nullopt);
    // Compares the whole set, so an alias key that becomes numeric, or stops being so, has to be
    // changed here as well.
    EXPECT_EQ(numericMetadataKeys(),
        (std::set<QString> { QStringLiteral("Exif.ISOSpeedRatings"), QStringLiteral("Exif.FNumber"),
            QStringLiteral("Exif.FocalLength") }));
    // With no match among the numeric keys, the field falls back to text, and with it to the text
    // operators.
    EXPECT_EQ(valueKind(QueryField::metadata(QStringLiteral("exif.fnumber"))), RuleValueKind::text);
}

// --- Value kinds, operators, titles, defaults ---

struct KindCase {
    // Becomes the test's name once its spaces are replaced, so it must be unique within the suite.
    const char* label;
    QueryField field;
    // Passed to valueKind as its second argument. It decides the kind for a key the aliases don't
    // know: GPS.Latitude is text with false and number with true.
    bool listedAsNumeric;
    RuleValueKind kind;
};

class ValueKindOfField : public testing::TestWithParam<KindCase> { };

TEST_P(ValueKindOfField, Classifies)
{
    EXPECT_EQ(valueKind(GetParam().field, GetParam().listedAsNumeric), GetParam().kind);
}

// A plain field case converts to a QueryField by itself, while a metadata row has to supply its
// key. The metadata rows cover the ways to a kind: a numeric alias, an unknown key, a key listed
// as numeric and an alias that is text.
INSTANTIATE_TEST_SUITE_P(Fields, ValueKindOfField,
    testing::Values(KindCase { "name", Field::name, false, RuleValueKind::text },
        KindCase { "path", Field::filePath, false, RuleValueKind::text },
        KindCase { "extension", Field::fileExtension, false, RuleValueKind::text },
        KindCase { "tag", Field::tagName, false, RuleValueKind::text },
        KindCase { "kind", Field::kind, false, RuleValueKind::kind },
        KindCase { "orientation", Field::orientation, false, RuleValueKind::orientation },
        KindCase { "file size", Field::fileSize, false, RuleValueKind::fileSize },
        KindCase { "width", Field::pixelWidth, false, RuleValueKind::number },
        KindCase { "height", Field::pixelHeight, false, RuleValueKind::number },
        KindCase { "duration", Field::duration, false, RuleValueKind::number },
        KindCase { "capture", Field::captureDate, false, RuleValueKind::date },
        KindCase { "created", Field::createdDate, false, RuleValueKind::date },
        KindCase { "modified", Field::modifiedDate, false, RuleValueKind::date },
        KindCase { "label", Field::label, false, RuleValueKind::label },
        KindCase { "rating", Field::rating, false, RuleValueKind::rating },
        KindCase { "album", Field::albumID, false, RuleValueKind::album },
        KindCase { "missing", Field::isMissing, false, RuleValueKind::missing },
        KindCase { "geolocation", Field::geolocation, false, RuleValueKind::geolocation },
        // A numeric alias key is a number before any metadata is known.
        KindCase {
            "aperture alias", QueryField::metadata(QStringLiteral("Exif.FNumber")), false, RuleValueKind::number },
        KindCase { "unknown key", QueryField::metadata(QStringLiteral("GPS.Latitude")), false, RuleValueKind::text },
        KindCase { "key listed as numeric", QueryField::metadata(QStringLiteral("GPS.Latitude")), true,
            RuleValueKind::number },
        KindCase { "text alias", QueryField::metadata(QStringLiteral("TIFF.Make")), false, RuleValueKind::text }),
    [](const testing::TestParamInfo<KindCase>& info) {
        // GoogleTest accepts only letters, digits and underscores in these names, so "file size"
        // has to become "file_size".
        std::string name = info.param.label;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

TEST(RuleValueKind, OffersTheOperatorsOfEachKindInMenuOrder)
{
    using Ops = std::vector<Op>;
    // Shared by plain numbers and file sizes, which differ in how the value is typed and shown but
    // not in how it is compared.
    const Ops number { Op::equals, Op::notEquals, Op::less, Op::lessOrEqual, Op::greater, Op::greaterOrEqual,
        Op::between, Op::exists, Op::notExists };
    // The order is part of the contract: the first operator of a list is the one a rule takes when
    // its old operator does not exist for the new kind. Moving equals from the front of the number
    // list would change what a switch from name to width yields.
    const std::pair<RuleValueKind, Ops> expected[] = {
        { RuleValueKind::text,
            { Op::contains, Op::notContains, Op::is, Op::isNot, Op::beginsWith, Op::endsWith, Op::exists,
                Op::notExists } },
        { RuleValueKind::number, number },
        { RuleValueKind::fileSize, number },
        { RuleValueKind::date,
            { Op::withinLast, Op::before, Op::after, Op::on, Op::between, Op::exists, Op::notExists } },
        { RuleValueKind::kind, { Op::is, Op::isNot } },
        { RuleValueKind::orientation, { Op::is, Op::isNot } },
        { RuleValueKind::album, { Op::is, Op::isNot } },
        // No between for labels.
        { RuleValueKind::label, { Op::is, Op::isNot, Op::exists, Op::notExists } },
        // ≥ before ≤.
        { RuleValueKind::rating,
            { Op::equals, Op::notEquals, Op::greaterOrEqual, Op::lessOrEqual, Op::between, Op::exists,
                Op::notExists } },
        { RuleValueKind::missing, { Op::is, Op::isNot } },
        { RuleValueKind::geolocation, { Op::exists, Op::notExists } },
    };
    // Comparing vectors checks order as well as content. The kind's number is printed to show
    // which row failed.
    for (const auto& [kind, ops] : expected)
        EXPECT_EQ(operators(kind), ops) << int(kind);
}

TEST(RuleValueKind, TitlesEveryOperator)
{
    // Titles are matched to allQueryOperators by position, so an operator inserted in the middle
    // needs its title in the same place. The escapes stand for the not-equal, less-or-equal and
    // greater-or-equal signs.
    const char* titles[] = { "contains", "doesn't contain", "is", "is not", "begins with", "ends with", "=", "\u2260",
        "<", "\u2264", ">", "\u2265", "between", "before", "after", "on", "within last", "exists", "doesn't exist" };
    // Fatal, since the loop would otherwise read past the end of titles when an operator has been
    // added.
    ASSERT_EQ(std::size(titles), allQueryOperators.size());
    for (std::size_t i = 0; i < allQueryOperators.size(); ++i)
        EXPECT_EQ(operatorTitle(allQueryOperators[i]), QString::fromUtf8(titles[i])) << i;
}

TEST(RuleValueKind, GivesEachKindItsDefaultValue)
{
    EXPECT_EQ(defaultValue(RuleValueKind::text), QueryValue::string({}));
    EXPECT_EQ(defaultValue(RuleValueKind::number), QueryValue::number(0));
    EXPECT_EQ(defaultValue(RuleValueKind::fileSize), QueryValue::number(0));
    // A date starts as a period of one month, which suits within last, the first operator in the
    // date list.
    EXPECT_EQ(defaultValue(RuleValueKind::date), QueryValue::period(1, PeriodUnit::months));
    EXPECT_EQ(defaultValue(RuleValueKind::kind), QueryValue::kind(MediaKind::image));
    EXPECT_EQ(defaultValue(RuleValueKind::orientation), QueryValue::orientation(MediaOrientation::portrait));
    // An album rule needs the id of an album. Without one passed in there is no value to start
    // from, so the default is none rather than an invented id.
    EXPECT_EQ(defaultValue(RuleValueKind::album), QueryValue::none());
    EXPECT_EQ(defaultValue(RuleValueKind::album, 42), QueryValue::albumID(42));
    EXPECT_EQ(defaultValue(RuleValueKind::label), QueryValue::number(1));
    EXPECT_EQ(defaultValue(RuleValueKind::rating), QueryValue::number(3));
    // Neither kind has a value to edit: a geolocation rule is a presence test, and a missing rule
    // offers just is and is not.
    EXPECT_EQ(defaultValue(RuleValueKind::missing), QueryValue::none());
    EXPECT_EQ(defaultValue(RuleValueKind::geolocation), QueryValue::none());
}

TEST(RuleValueKind, TitlesTheFieldButton)
{
    EXPECT_EQ(fieldTitle(QueryField(Field::pixelWidth)), QStringLiteral("Width"));
    // An alias key shows the alias, whichever menu it came from.
    EXPECT_EQ(fieldTitle(QueryField::metadata(QStringLiteral("TIFF.Make"))), QStringLiteral("Camera make"));
    // A key without an alias is shown as it stands. The lower-case key below is treated the same
    // way, because aliases match by exact case.
    EXPECT_EQ(fieldTitle(QueryField::metadata(QStringLiteral("GPS.Latitude"))), QStringLiteral("GPS.Latitude"));
    EXPECT_EQ(fieldTitle(QueryField::metadata(QStringLiteral("tiff.make"))), QStringLiteral("tiff.make"));
}

// --- Choosing a field or an operator ---

struct FieldChoiceCase {
    const char* label;
    // The rule as it stands before the change. The field below is the one chosen, and op and value
    // are what the changed rule must then hold.
    QueryRule before;
    QueryField field;
    Op op;
    QueryValue value;
};

class ChoosingAField : public testing::TestWithParam<FieldChoiceCase> { };

TEST_P(ChoosingAField, KeepsOrReplacesTheOperatorAndResetsTheValue)
{
    const FieldChoiceCase& param = GetParam();
    const RuleValueKind kind = valueKind(param.field);
    // The caller works out the kind and its default and passes both in; withField then decides
    // whether the old operator can stay.
    const QueryRule after = withField(param.before, param.field, kind, defaultValue(kind));
    // The edited rule is still the same rule, so its id must carry over.
    EXPECT_EQ(after.id, param.before.id);
    EXPECT_EQ(after.field, param.field);
    EXPECT_EQ(after.op, param.op);
    EXPECT_EQ(after.value, param.value);
    // Holds for every case, including the one that starts with a second value and keeps between.
    EXPECT_EQ(after.secondValue, std::nullopt);
}

// An operator stays if the new kind also offers it. File size and capture date both offer between,
// so it survives, while the value 1 becomes a period of one month and the bound 9 is dropped.
// Exists survives the move to rating too, and the rule still receives the rating default of 3.
// Contains is not offered for geolocation, so the first operator there, exists, replaces it.
INSTANTIATE_TEST_SUITE_P(Cases, ChoosingAField,
    testing::Values(
        // contains is no number operator: the number list's first is taken.
        FieldChoiceCase { "width_from_contains",
            fieldRule(Field::name, Op::contains, QueryValue::string(QStringLiteral("x"))), Field::pixelWidth,
            Op::equals, QueryValue::number(0) },
        FieldChoiceCase { "tag_keeps_isNot", fieldRule(Field::name, Op::isNot, QueryValue::string(QStringLiteral("x"))),
            Field::tagName, Op::isNot, QueryValue::string({}) },
        // The same field again still resets the value.
        FieldChoiceCase { "same_field_resets",
            fieldRule(Field::tagName, Op::isNot, QueryValue::string(QStringLiteral("x"))), Field::tagName, Op::isNot,
            QueryValue::string({}) },
        FieldChoiceCase { "between_goes_with_the_second_value",
            fieldRule(Field::fileSize, Op::between, QueryValue::number(1), QueryValue::number(9)), Field::captureDate,
            Op::between, QueryValue::period(1, PeriodUnit::months) },
        FieldChoiceCase { "geolocation_from_text",
            fieldRule(Field::name, Op::contains, QueryValue::string(QStringLiteral("x"))), Field::geolocation,
            Op::exists, QueryValue::none() },
        FieldChoiceCase { "rating_keeps_exists", fieldRule(Field::name, Op::exists, QueryValue::none()), Field::rating,
            Op::exists, QueryValue::number(3) }),
    [](const testing::TestParamInfo<FieldChoiceCase>& info) { return std::string(info.param.label); });

// Unlike a change of field, a change of operator keeps the value where it can. The default passed
// in is used when the rule has no value to keep, which is the state a presence test leaves behind.
TEST(ChoosingAnOperator, FollowsTheValueRules)
{
    const QueryValue dateDefault = defaultValue(RuleValueKind::date);
    const QueryRule within = fieldRule(Field::captureDate, Op::withinLast, QueryValue::period(2, PeriodUnit::weeks));

    // between keeps the first value and leaves the second empty.
    const QueryRule between = withOperator(within, Op::between, dateDefault);
    EXPECT_EQ(between.value, QueryValue::period(2, PeriodUnit::weeks));
    EXPECT_EQ(between.secondValue, std::nullopt);

    // Leaving between drops the second value.
    QueryRule bounded = between;
    bounded.secondValue = QueryValue::date(Date { 100 });
    // Choosing between again is no change, so the second bound stays.
    EXPECT_EQ(withOperator(bounded, Op::between, dateDefault).secondValue, QueryValue::date(Date { 100 }));
    const QueryRule after = withOperator(bounded, Op::after, dateDefault);
    // Only the second bound goes: after still compares against the first value, here the period of
    // two weeks.
    EXPECT_EQ(after.value, QueryValue::period(2, PeriodUnit::weeks));
    EXPECT_EQ(after.secondValue, std::nullopt);

    // A presence test drops the value; coming back gives the kind's default, not the old value.
    const QueryRule exists = withOperator(within, Op::exists, dateDefault);
    EXPECT_EQ(exists.value, QueryValue::none());
    // The two weeks are gone for good once exists has cleared them, so before starts from one
    // month.
    EXPECT_EQ(withOperator(exists, Op::before, dateDefault).value, dateDefault);

    // A number keeps its value when between is chosen.
    const QueryRule equals = fieldRule(Field::pixelWidth, Op::equals, QueryValue::number(640));
    // The 0 passed as the default must not appear, because the rule already has a value of its
    // own.
    const QueryRule numberBetween = withOperator(equals, Op::between, QueryValue::number(0));
    EXPECT_EQ(numberBetween.value, QueryValue::number(640));
    EXPECT_EQ(numberBetween.secondValue, std::nullopt);
}

// --- Numbers as text ---

struct NumberTextCase {
    double value;
    const char* text;
};

class RuleNumberText : public testing::TestWithParam<NumberTextCase> { };

TEST_P(RuleNumberText, ShowsWholeNumbersWithoutAFraction)
{
    const QString text = ruleNumberText(GetParam().value);
    // The expected texts are fixed, with a point as the decimal sign, so the result must not
    // depend on the system's locale.
    EXPECT_EQ(text, QString::fromLatin1(GetParam().text));
    // Whatever the form, it reads back as the same number.
    EXPECT_EQ(parseRuleNumber(text), GetParam().value);
}

// The largest whole number shown in full is 999999999999999, one below 10^15. At 10^15 the text
// gains ".0", and 10^20 takes an exponent, so the parser has to accept all of these forms.
INSTANTIATE_TEST_SUITE_P(Values, RuleNumberText,
    testing::Values(NumberTextCase { 3.0, "3" }, NumberTextCase { -12, "-12" }, NumberTextCase { 0, "0" },
        NumberTextCase { 2.5, "2.5" }, NumberTextCase { 0.25, "0.25" },
        NumberTextCase { 999999999999999, "999999999999999" },
        // From 10^15 on the double's own form, not a whole number.
        NumberTextCase { 1e15, "1000000000000000.0" }, NumberTextCase { 1e20, "1e+20" }));

struct RuleParseCase {
    const char* text;
    // Empty when the text must be refused.
    std::optional<double> value;
};

class ParseRuleNumber : public testing::TestWithParam<RuleParseCase> { };

// Refusal is an empty result rather than 0, so a caller can tell bad input from a typed zero.
TEST_P(ParseRuleNumber, ReadsCommaAsPointAndRefusesTheRest)
{
    EXPECT_EQ(parseRuleNumber(QString::fromUtf8(GetParam().text)), GetParam().value) << GetParam().text;
}

// A comma is read as a decimal point, so "2,5" gives 2.5, and "1,000,5" is refused because it
// would hold two points. Spaces at either end are refused, not trimmed. "1e999" is well formed but
// exceeds the range of a double, so it falls with the infinities.
INSTANTIATE_TEST_SUITE_P(Texts, ParseRuleNumber,
    testing::Values(RuleParseCase { "2,5", 2.5 }, RuleParseCase { "2.5", 2.5 }, RuleParseCase { "-3", -3 },
        RuleParseCase { "+4", 4 }, RuleParseCase { "1e3", 1000 }, RuleParseCase { "", std::nullopt },
        RuleParseCase { "abc", std::nullopt }, RuleParseCase { " 5", std::nullopt },
        RuleParseCase { "5 ", std::nullopt }, RuleParseCase { "5x", std::nullopt },
        RuleParseCase { "1,000,5", std::nullopt },
        // Numbers no rule could be saved with.
        RuleParseCase { "inf", std::nullopt }, RuleParseCase { "nan", std::nullopt },
        RuleParseCase { "1e999", std::nullopt }));

// A period counts whole units, so zero, negative and fractional counts are refused, as is
// surrounding space. A leading plus sign is allowed.
TEST(ParsePeriodCount, AcceptsOnlyPositiveWholeNumbers)
{
    EXPECT_EQ(parsePeriodCount(QStringLiteral("+4")), 4);
    EXPECT_EQ(parsePeriodCount(QStringLiteral("12")), 12);
    EXPECT_EQ(parsePeriodCount(QStringLiteral("0")), std::nullopt);
    EXPECT_EQ(parsePeriodCount(QStringLiteral("-3")), std::nullopt);
    EXPECT_EQ(parsePeriodCount(QString()), std::nullopt);
    EXPECT_EQ(parsePeriodCount(QStringLiteral("1.5")), std::nullopt);
    EXPECT_EQ(parsePeriodCount(QStringLiteral(" 1")), std::nullopt);
    // Twenty nines exceed even a 64-bit integer; the count must be refused, not wrapped or cut to
    // the largest value.
    EXPECT_EQ(parsePeriodCount(QStringLiteral("99999999999999999999")), std::nullopt);
}

// --- File sizes ---

struct FileSizeCase {
    // A size in bytes, whatever unit it is shown in. The unit and text below are what the editor
    // should open with.
    QueryValue value;
    FileSizeUnit unit;
    const char* text;
};

class FileSizeOpening : public testing::TestWithParam<FileSizeCase> { };

// Opening a rule takes two steps, which have to agree: pick the unit from the stored bytes, then
// write the bytes in that unit.
TEST_P(FileSizeOpening, ChoosesTheUnitByDecimalThresholds)
{
    EXPECT_EQ(initialFileSizeUnit(GetParam().value), GetParam().unit);
    EXPECT_EQ(fileSizeText(GetParam().value, GetParam().unit), QString::fromLatin1(GetParam().text));
}

// The steps lie at 1000 and 1000000: 999 stays in bytes, 1000 becomes 1 KB, and 1500000 becomes
// 1.5 MB. 1024 shows as 1.024, because a kilobyte here is 1000 bytes. A negative size lies below
// the first step, so -5000 stays in bytes.
INSTANTIATE_TEST_SUITE_P(Values, FileSizeOpening,
    testing::Values(FileSizeCase { QueryValue::number(1500000), FileSizeUnit::megabytes, "1.5" },
        FileSizeCase { QueryValue::number(2000000), FileSizeUnit::megabytes, "2" },
        FileSizeCase { QueryValue::number(999), FileSizeUnit::bytes, "999" },
        FileSizeCase { QueryValue::number(1000), FileSizeUnit::kilobytes, "1" },
        FileSizeCase { QueryValue::number(1024), FileSizeUnit::kilobytes, "1.024" },
        FileSizeCase { QueryValue::number(-5000), FileSizeUnit::bytes, "-5000" },
        // A value that is no number shows 0 in bytes.
        FileSizeCase { QueryValue::string(QStringLiteral("x")), FileSizeUnit::bytes, "0" },
        FileSizeCase { QueryValue::none(), FileSizeUnit::bytes, "0" }));

TEST(FileSizeUnit, HasTitlesAndDecimalMultipliers)
{
    EXPECT_EQ(shortTitle(FileSizeUnit::bytes), QStringLiteral("bytes"));
    EXPECT_EQ(shortTitle(FileSizeUnit::kilobytes), QStringLiteral("KB"));
    EXPECT_EQ(shortTitle(FileSizeUnit::megabytes), QStringLiteral("MB"));
    EXPECT_EQ(multiplier(FileSizeUnit::kilobytes), 1000);
    EXPECT_EQ(multiplier(FileSizeUnit::megabytes), 1000000);
    for (FileSizeUnit unit : allFileSizeUnits)
        EXPECT_EQ(fileSizeUnitFromRaw(rawValue(unit)), unit);
    // The short title is for display and is not accepted as a raw value.
    EXPECT_EQ(fileSizeUnitFromRaw(u"KB"), std::nullopt);
}

// Typed text goes through the same number rules as above and is then multiplied by the unit, so
// "1,5" in megabytes is 1.5 times 1000000 bytes.
TEST(FileSizeUnit, ReadsTypedTextInTheUnit)
{
    EXPECT_EQ(fileSizeFromText(QStringLiteral("1,5"), FileSizeUnit::megabytes), QueryValue::number(1500000));
    // The comma is a decimal separator, not a thousands separator.
    EXPECT_EQ(fileSizeFromText(QStringLiteral("1,000"), FileSizeUnit::kilobytes), QueryValue::number(1000));
    EXPECT_EQ(fileSizeFromText(QStringLiteral("abc"), FileSizeUnit::megabytes), std::nullopt);
    EXPECT_EQ(fileSizeFromText(QStringLiteral(" 5"), FileSizeUnit::bytes), std::nullopt);
    // The text is a valid number, but 1e303 times 1000000 is beyond the largest double, about
    // 1.8e308, so there is no size to store.
    EXPECT_EQ(fileSizeFromText(QStringLiteral("1e303"), FileSizeUnit::megabytes), std::nullopt);
}

// Switching the unit changes the stored size, not the number in the text field. 5000000 bytes
// shows as 5 in megabytes; in kilobytes that 5 means 5000 bytes, and in bytes it means 5.
TEST(FileSizeUnit, SwitchingKeepsTheNumberShown)
{
    EXPECT_EQ(fileSizeInNewUnit(QueryValue::number(5000000), FileSizeUnit::megabytes, FileSizeUnit::kilobytes),
        QueryValue::number(5000));
    EXPECT_EQ(fileSizeInNewUnit(QueryValue::number(5000000), FileSizeUnit::megabytes, FileSizeUnit::bytes),
        QueryValue::number(5));
    // A missing value counts as 0, which is 0 in any unit.
    EXPECT_EQ(
        fileSizeInNewUnit(QueryValue::none(), FileSizeUnit::bytes, FileSizeUnit::megabytes), QueryValue::number(0));
    // The number shown is already the largest double, so multiplying it by 1000000 overflows and
    // the switch yields nothing.
    EXPECT_EQ(fileSizeInNewUnit(
                  QueryValue::number(std::numeric_limits<double>::max()), FileSizeUnit::bytes, FileSizeUnit::megabytes),
        std::nullopt);
}

} // namespace
