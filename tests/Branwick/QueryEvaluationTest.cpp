/*
 * Checks how a compiled query decides whether a media item matches, one field and operator at a
 * time and then for whole trees of groups. The matrix tests are tables: for each row a fresh base
 * item is built and perhaps adjusted, one rule is made from the row, and the rule's answer is
 * compared with the expected one. A shared helper compiles that rule inside a root group, binds it
 * to a context and asks for a match. The context fixes the clock, the calendar, one album and a
 * metadata table, so expected values depend on the numbers chosen there and in the base item. The
 * later tests cover group logic, dropped blank rules, the depth limit, daylight saving time and a
 * context with no metadata source.
 */
#include "QueryTestItem.h"

#include "Branwick/CompiledQuery.h"
#include "Branwick/MetadataTable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>

using namespace Branwick;
using Field = QueryField::Case;
using Op = QueryOperator;

namespace {

// Takes a zero-terminated text, since no length is passed on and QString::fromUtf16 reads up to
// the terminator; a char16_t literal fits.
QueryValue S(const char16_t* text)
{
    return QueryValue::string(QString::fromUtf16(text));
}
// Operands are doubles even for whole-number fields, which lets a row put a bound between two
// integers, such as 999.5 against a file size of 1000.
QueryValue N(double number)
{
    return QueryValue::number(number);
}
// The operand is an instant. The `on` rows use it to name a day, so its time of day does not
// matter there: 10 May 12:00 stands for the whole of 10 May.
QueryValue D(Date date)
{
    return QueryValue::date(date);
}
// The count goes in unchecked, so rows can pass zero, negative and extreme counts and expect the
// evaluation itself to cope with them.
QueryValue P(std::int64_t count, PeriodUnit unit)
{
    return QueryValue::period(count, unit);
}
// Operand for rules that need no value, such as exists and notExists. The isMissing rows use it
// too, because that field is expected to answer without looking at its operand.
const QueryValue none = QueryValue::none();
// The key is used exactly as written: `tiff.make` does not find the entry stored under
// `TIFF.Make`.
QueryField M(const char16_t* key)
{
    return QueryField::metadata(QString::fromUtf16(key));
}
// The ends of the range provoke overflow. The lowest value has no positive counterpart in 64 bits,
// so stepping back by a count or an offset cannot simply negate it first.
constexpr std::int64_t int64Min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();

// Image 1 of a folder source: a landscape photo with two tags, label 2 and three stars.
QueryTestItem baseItem()
{
    QueryTestItem item;
    // The id also picks the album membership and the metadata: item 1 is in album 7 and has the
    // filled map in the context.
    item.id = 1;
    item.name = QStringLiteral("Beach Day.JPG");
    // The trailing slash is deliberate. The path rows expect root and relative path to be joined
    // by exactly one slash, giving `/media/photos/2024/Beach Day.JPG`.
    item.rootPath = QStringLiteral("/media/photos/");
    item.relativePath = QStringLiteral("2024/Beach Day.JPG");
    item.fileSize = 1000;
    item.createdAt = utc(2024, 1, 10, 8);
    // Exactly one day before the context's `now` of 31 March 12:00, so the row for one day tests
    // the very start of the period. Moving either date changes the expected results of the
    // withinLast rows.
    item.modifiedAt = utc(2024, 3, 30, 12);
    item.pixelWidth = 4000;
    item.pixelHeight = 3000;
    item.captureDate = utc(2024, 3, 20, 10);
    // Seconds east of UTC: the capture at 10:00 UTC was at 11:00 local time.
    item.captureOffset = 3600;
    item.tags = { FinderTag { QStringLiteral("Holiday"), 2 }, FinderTag { QStringLiteral("Family"), 0 } };
    // Set separately from the tags, so a row can clear one and leave the other. The tag with
    // number 0 has no entry here.
    item.labels = { 2 };
    item.rating = 3;
    return item;
}

// Metadata: item 1 has some of every type, item 2 an empty map, other items none at all.
const MetadataValues& metadataOfItem1()
{
    // Built on the first call and then shared, which makes the returned reference valid for the
    // rest of the run. The values are picked for their edge cases: 1e-5 has a text form with an
    // exponent, and the empty list is a key that is present but holds nothing.
    static const MetadataValues values {
        { QStringLiteral("EXIF.ISOSpeedRatings"), { 400.0 } },
        { QStringLiteral("EXIF.ExposureTime"), { 1e-5 } },
        { QStringLiteral("TIFF.Make"), { QStringLiteral("Canon") } },
        { QStringLiteral("EXIF.Flash"), { true } },
        { QStringLiteral("IPTC.Keywords"), { QStringList { QStringLiteral("Sea"), QStringLiteral("Sand") } } },
        { QStringLiteral("IPTC.Empty"), { QStringList {} } },
        { QStringLiteral("GPS.Latitude"), { 48.85 } },
    };
    return values;
}

std::shared_ptr<const MetadataTable> testMetadata()
{
    // An item with an empty map and an item never added are different cases. For item 2 the table
    // knows that a key is absent, so notExists holds; for item 3 there is no answer, so even
    // notExists fails.
    MetadataTable::Builder builder;
    builder.addItem(1, metadataOfItem1());
    builder.addItem(2, {});
    return std::make_shared<const MetadataTable>(builder.take());
}

// Counts the items asked for.
class CountingMetadata final : public MetadataSource {
public:
    // Keeps a reference to the caller's counter, which must outlive this object. The reference
    // also lets the const lookup raise the count.
    explicit CountingMetadata(std::atomic<int>& asked)
        : m_asked(asked)
    {
    }
    // Both methods go to the same `m_table`, so a key reference obtained here is looked up in the
    // table that made it.
    MetadataKeyRef keyRef(QStringView key) const override { return m_table->keyRef(key); }
    // Ignores the item asked for and answers as item 1, so a lookup finds the filled map whatever
    // item is being matched.
    MetadataLookup find(std::int64_t, MetadataKeyRef key) const override
    {
        // Counted before the lookup, so a question that finds nothing counts as well.
        ++m_asked;
        return m_table->find(1, key);
    }

private:
    std::atomic<int>& m_asked;
    std::shared_ptr<const MetadataTable> m_table = testMetadata();
};

QueryContext testContext()
{
    QueryContext context;
    // Reference point for withinLast. The 31st is chosen because one month back has no 31st: the
    // start becomes 29 February 12:00.
    context.now = utc(2024, 3, 31, 12);
    // With UTC as the calendar, a day runs from midnight to midnight UTC, and the dates in the
    // rows can be read without conversion.
    context.calendar.timeZone = QTimeZone::utc();
    // Album 7 holds items 1 and 5. Album 99 has no entry here, which the rows for an unknown album
    // depend on: nobody is a member, so isNot holds.
    context.albumMembership.emplace(
        7, std::make_shared<const std::vector<std::int64_t>>(std::vector<std::int64_t> { 1, 5 }));
    context.metadata = testMetadata();
    return context;
}

// The default context is built anew for each call that omits it, so rows share no state. As the
// rule is the root's only node, the root's answer is the rule's answer. The exception is a rule
// that compiling drops as blank: the root is then empty and matches, so a row expecting true
// proves something only if its rule is complete.
bool evaluate(const QueryRule& rule, const QueryTestItem& item, const QueryContext& context = testContext())
{
    const MediaQuery query(1, QueryGroup(QUuid::createUuid(), true, { rule }));
    // The temporary compiled query, bound query and item view live until the end of this
    // statement, long enough for the match.
    return CompiledQuery(query).bind(context).matches(QueryTestView(item));
}

// Rows are filled by position, and the last two members have defaults so that simple rows can stop
// early. A row that needs a second operand but no adjustment has to write nullptr in between, as
// `size between equal ends` does.
struct Row {
    const char* label;
    QueryField field;
    Op op;
    QueryValue value;
    bool expected;
    // Changes the item made for this row alone; empty means that the base item is used as it is.
    std::function<void(QueryTestItem&)> adjust = nullptr;
    // Upper end for between. Leaving it out is a case of its own: between with only a lower end
    // does not match.
    std::optional<QueryValue> second = std::nullopt;
};

void expectRow(const Row& row)
{
    // Made anew for every row, so an adjustment cannot leak into the next one and the order of
    // rows does not matter.
    QueryTestItem item = baseItem();
    // Rows without an adjustment hold an empty function, and calling that would throw
    // std::bad_function_call.
    if (row.adjust)
        row.adjust(item);
    const QueryRule rule(QUuid::createUuid(), row.field, row.op, row.value, row.second);
    // EXPECT rather than ASSERT, and the label in the message: the table runs on after a mismatch,
    // and the output names the rows that failed.
    EXPECT_EQ(evaluate(rule, item), row.expected) << row.label;
}

// The lambda keeps the pointer, not the text. That works for string literals, which last for the
// whole run; a temporary buffer would be gone by the time the row is evaluated.
std::function<void(QueryTestItem&)> named(const char16_t* name)
{
    return [name](QueryTestItem& item) { item.name = QString::fromUtf16(name); };
}
// Captures both pointers as they are, so pass literals here too. An empty root stands for an item
// with no known path; an empty relative path stands for a source that is a single file.
std::function<void(QueryTestItem&)> paths(const char16_t* root, const char16_t* relative)
{
    return [=](QueryTestItem& item) {
        item.rootPath = QString::fromUtf16(root);
        item.relativePath = QString::fromUtf16(relative);
    };
}
// Rotation counts quarter turns and may be negative or above one. Only the height can be missing,
// which is enough to test an item whose size is half known. The values are captured by copy
// because the lambda runs after this function has returned.
std::function<void(QueryTestItem&)> size(std::int64_t width, std::optional<std::int64_t> height, int rotation = 0)
{
    return [=](QueryTestItem& item) {
        item.pixelWidth = width;
        item.pixelHeight = height;
        item.rotation = rotation;
    };
}
std::function<void(QueryTestItem&)> modified(std::optional<Date> date)
{
    return [=](QueryTestItem& item) { item.modifiedAt = date; };
}
// The offset in seconds decides the local day of the capture: 21:30 UTC with 7200 is 23:30 on the
// same day, 22:30 UTC is 00:30 on the next. With no offset, or one that is refused such as 54000
// (15 hours), the day comes from the context calendar, so 22:30 UTC stays on its UTC day.
std::function<void(QueryTestItem&)> captured(Date date, std::optional<std::int64_t> offset)
{
    return [=](QueryTestItem& item) {
        item.captureDate = date;
        item.captureOffset = offset;
    };
}
// Moves the item to other context data with one number: 2 is outside album 7 and has an empty
// metadata map, 3 has no metadata entry at all.
std::function<void(QueryTestItem&)> withID(std::int64_t id)
{
    return [=](QueryTestItem& item) { item.id = id; };
}
const std::function<void(QueryTestItem&)> noTags = [](QueryTestItem& item) { item.tags.clear(); };
const std::function<void(QueryTestItem&)> noLabels = [](QueryTestItem& item) { item.labels.clear(); };
// Zero is how an unrated item is stored; it still takes part in number comparisons.
const std::function<void(QueryTestItem&)> unrated = [](QueryTestItem& item) { item.rating = 0; };
const std::function<void(QueryTestItem&)> missing = [](QueryTestItem& item) { item.isMissing = true; };
// Unknown is not the same as zero: with the size reset, even `less than 1` must fail.
const std::function<void(QueryTestItem&)> noSize = [](QueryTestItem& item) { item.fileSize.reset(); };
const std::function<void(QueryTestItem&)> asVideo = [](QueryTestItem& item) { item.kind = MediaKind::video; };

// Text is compared without regard to case, on the value as a whole, so `H dAY.j` is found across
// the space. An operand of the wrong type makes the rule fail even for notContains and isNot; the
// same number operand against a list of tags gives true, because there no tag matches it.
TEST(EvaluationMatrix, Text)
{
    // The rows differ on what a missing value means. An item with no root path has no path, so
    // even notContains fails. A name without an extension has an empty one: exists fails, but
    // isNot `md` holds. The extension is the part after the last dot, without the dot:
    // `archive.tar.gz` gives `gz`, `.hidden` gives `hidden`, and `README.` gives none.
    const Row cases[] = { Row { "name contains", Field::name, Op::contains, S(u"day"), true },
        Row { "name contains across a space", Field::name, Op::contains, S(u"H dAY.j"), true },
        Row { "name notContains absent", Field::name, Op::notContains, S(u"dusk"), true },
        Row { "name notContains present", Field::name, Op::notContains, S(u"BEACH"), false },
        Row { "name is", Field::name, Op::is, S(u"beach day.jpg"), true },
        Row { "name is a part", Field::name, Op::is, S(u"beach"), false },
        Row { "name isNot", Field::name, Op::isNot, S(u"beach day.jpg"), false },
        Row { "name beginsWith", Field::name, Op::beginsWith, S(u"BEACH"), true },
        Row { "name endsWith", Field::name, Op::endsWith, S(u".jpg"), true },
        Row { "name endsWith other", Field::name, Op::endsWith, S(u".png"), false },
        Row { "name notContains a number operand", Field::name, Op::notContains, N(5), false },
        Row { "name isNot a number operand", Field::name, Op::isNot, N(5), false },
        Row { "name with a number operator", Field::name, Op::equals, S(u"Beach Day.JPG"), false },
        Row { "name with a date operator", Field::name, Op::before, S(u"Beach"), false },
        Row { "name exists", Field::name, Op::exists, none, true },
        Row { "name notExists", Field::name, Op::notExists, none, false },
        Row { "empty name exists", Field::name, Op::exists, none, false, named(u"") },
        Row { "empty name notExists", Field::name, Op::notExists, none, true, named(u"") },
        Row { "path without the root's trailing slash", Field::filePath, Op::is, S(u"/MEDIA/photos/2024/beach day.jpg"),
            true },
        Row { "path beginsWith the folder", Field::filePath, Op::beginsWith, S(u"/media/photos/2024/"), true },
        Row { "path contains across pieces", Field::filePath, Op::contains, S(u"photos/2024"), true },
        Row { "path has one slash between pieces", Field::filePath, Op::contains, S(u"photos//"), false },
        Row { "path endsWith", Field::filePath, Op::endsWith, S(u"4/beach day.JPG"), true },
        Row { "path of a single-file source", Field::filePath, Op::is, S(u"/media/one.jpg"), true,
            paths(u"/media/one.jpg//", u"") },
        Row { "path under the root folder", Field::filePath, Op::is, S(u"/a.jpg"), true, paths(u"/", u"a.jpg") },
        Row { "path with no root path", Field::filePath, Op::contains, S(u"2024"), false, paths(u"", u"2024/a.jpg") },
        Row { "path notContains with no root path", Field::filePath, Op::notContains, S(u"x"), false,
            paths(u"", u"a.jpg") },
        Row { "path exists", Field::filePath, Op::exists, none, true },
        Row { "path exists with no root path", Field::filePath, Op::exists, none, false, paths(u"", u"a.jpg") },
        Row { "extension is", Field::fileExtension, Op::is, S(u"jpg"), true },
        Row {
            "extension is the last part only", Field::fileExtension, Op::is, S(u"gz"), true, named(u"archive.tar.gz") },
        Row { "extension of a name starting with a dot", Field::fileExtension, Op::is, S(u"hidden"), true,
            named(u".hidden") },
        Row { "no extension isNot", Field::fileExtension, Op::isNot, S(u"md"), true, named(u"README") },
        Row { "no extension exists", Field::fileExtension, Op::exists, none, false, named(u"README") },
        Row { "no extension notExists", Field::fileExtension, Op::notExists, none, true, named(u"README.") },
        Row { "extension contains the dot", Field::fileExtension, Op::contains, S(u".j"), false } };
    for (const Row& param : cases) {
        // Mismatches are reported at the one line inside expectRow that all tables share; the
        // trace adds the place of this loop, which tells the tables apart.
        SCOPED_TRACE(param.label);
        expectRow(param);
    }
}

// Both fields accept is and equals as the same question, and likewise isNot and notEquals. An
// operand of another type fails in both directions. Kind has no exists, since the rule fails even
// though the item has a kind; orientation has one, because it can be unknown.
TEST(EvaluationMatrix, KindAndOrientation)
{
    // Orientation is that of the turned picture: an odd number of quarter turns swaps the sides,
    // so 4000 by 3000 with 1, 3 or -1 is portrait and with 2 stays landscape. In C++ -1 % 2 is -1,
    // so a test for oddness has to compare with 0, not with 1. A side that is missing, zero or
    // negative gives no orientation, and isNot then fails too.
    const Row cases[] = { Row { "kind is", Field::kind, Op::is, QueryValue::kind(MediaKind::image), true },
        Row { "kind isNot", Field::kind, Op::isNot, QueryValue::kind(MediaKind::image), false },
        Row { "kind equals", Field::kind, Op::equals, QueryValue::kind(MediaKind::image), true },
        Row { "kind notEquals", Field::kind, Op::notEquals, QueryValue::kind(MediaKind::video), true },
        Row { "kind is video", Field::kind, Op::is, QueryValue::kind(MediaKind::video), true, asVideo },
        Row { "kind contains", Field::kind, Op::contains, QueryValue::kind(MediaKind::image), false },
        Row { "kind is a text", Field::kind, Op::is, S(u"image"), false },
        Row { "kind isNot a number", Field::kind, Op::isNot, N(1), false },
        Row { "kind exists", Field::kind, Op::exists, none, false },
        Row { "landscape", Field::orientation, Op::is, QueryValue::orientation(MediaOrientation::landscape), true },
        Row {
            "not portrait", Field::orientation, Op::isNot, QueryValue::orientation(MediaOrientation::portrait), true },
        Row { "equals", Field::orientation, Op::equals, QueryValue::orientation(MediaOrientation::landscape), true },
        Row { "notEquals", Field::orientation, Op::notEquals, QueryValue::orientation(MediaOrientation::landscape),
            false },
        Row { "quarter turn is portrait", Field::orientation, Op::is,
            QueryValue::orientation(MediaOrientation::portrait), true, size(4000, 3000, 1) },
        Row { "three quarter turns", Field::orientation, Op::is, QueryValue::orientation(MediaOrientation::portrait),
            true, size(4000, 3000, 3) },
        Row { "negative quarter turn", Field::orientation, Op::is, QueryValue::orientation(MediaOrientation::portrait),
            true, size(4000, 3000, -1) },
        Row { "half turn stays landscape", Field::orientation, Op::is,
            QueryValue::orientation(MediaOrientation::landscape), true, size(4000, 3000, 2) },
        Row { "square", Field::orientation, Op::is, QueryValue::orientation(MediaOrientation::square), true,
            size(100, 100) },
        Row { "orientation exists", Field::orientation, Op::exists, none, true },
        Row { "zero side has none", Field::orientation, Op::notExists, none, true, size(0, 100) },
        Row { "negative side has none", Field::orientation, Op::exists, none, false, size(-100, 100) },
        Row { "none is no other orientation", Field::orientation, Op::isNot,
            QueryValue::orientation(MediaOrientation::portrait), false, size(100, std::nullopt) },
        Row { "orientation contains", Field::orientation, Op::contains,
            QueryValue::orientation(MediaOrientation::landscape), false },
        Row { "orientation is a text", Field::orientation, Op::is, S(u"landscape"), false } };
    for (const Row& param : cases) {
        SCOPED_TRACE(param.label);
        expectRow(param);
    }
}

// An unknown number fails every comparison tried here, notEquals included, and satisfies only
// notExists. The text operators is and contains do not apply to numbers, even when the operand is
// equal.
TEST(EvaluationMatrix, Numbers)
{
    // Between includes both ends, so 1000 to 1000 takes a size of 1000. Reversed ends are not
    // swapped: 2000 to 500 matches nothing. Pixel width is the stored one and ignores rotation,
    // unlike orientation, so the turned item still has a width of 4000.
    const Row cases[] = { Row { "size equals", Field::fileSize, Op::equals, N(1000), true },
        Row { "size notEquals", Field::fileSize, Op::notEquals, N(1000), false },
        Row { "size less", Field::fileSize, Op::less, N(1000), false },
        Row { "size lessOrEqual", Field::fileSize, Op::lessOrEqual, N(1000), true },
        Row { "size greater", Field::fileSize, Op::greater, N(999.5), true },
        Row { "size greaterOrEqual", Field::fileSize, Op::greaterOrEqual, N(1000.5), false },
        Row { "size between equal ends", Field::fileSize, Op::between, N(1000), true, nullptr, N(1000) },
        Row { "size between without upper bound", Field::fileSize, Op::between, N(1000), false },
        Row { "size between reversed ends", Field::fileSize, Op::between, N(2000), false, nullptr, N(500) },
        Row { "size between a text bound", Field::fileSize, Op::between, N(500), false, nullptr, S(u"2000") },
        Row { "size is", Field::fileSize, Op::is, N(1000), false },
        Row { "size contains", Field::fileSize, Op::contains, N(1000), false },
        Row { "size equals a text", Field::fileSize, Op::equals, S(u"1000"), false },
        Row { "unknown size less", Field::fileSize, Op::less, N(1), false, noSize },
        Row { "unknown size greaterOrEqual", Field::fileSize, Op::greaterOrEqual, N(0), false, noSize },
        Row { "unknown size notEquals", Field::fileSize, Op::notEquals, N(5), false, noSize },
        Row { "size exists", Field::fileSize, Op::exists, none, true },
        Row { "unknown size exists", Field::fileSize, Op::exists, none, false, noSize },
        Row { "unknown size notExists", Field::fileSize, Op::notExists, none, true, noSize },
        Row { "stored width despite rotation", Field::pixelWidth, Op::equals, N(4000), true, size(4000, 3000, 1) },
        Row { "height less", Field::pixelHeight, Op::less, N(3001), true },
        Row { "missing height notExists", Field::pixelHeight, Op::notExists, none, true, size(10, std::nullopt) },
        Row { "duration between", Field::duration, Op::between, N(12.5), true,
            [](QueryTestItem& i) { i.duration = 12.5; }, N(12.5) },
        Row { "duration greater", Field::duration, Op::greater, N(10), true,
            [](QueryTestItem& i) { i.duration = 12.5; } },
        Row { "no duration notEquals", Field::duration, Op::notEquals, N(1), false },
        Row { "no duration notExists", Field::duration, Op::notExists, none, true } };
    for (const Row& param : cases) {
        SCOPED_TRACE(param.label);
        expectRow(param);
    }
}

// Before and after are strict and between includes both ends, so for the same instant only between
// holds. The operand must fit the operator: a date for before, after, on and between, a period for
// withinLast; a mismatch fails. A missing date satisfies notExists but no comparison, not even
// before the year 2100.
TEST(EvaluationMatrix, Dates)
{
    // withinLast takes every date from `now` minus the period onwards, the start included and with
    // no upper end, so a date in 2030 matches. One week gives 24 March 12:00; zero days gives
    // `now` itself, so a second earlier fails. A negative count, or one so large that the start
    // cannot be computed, such as 2^40 months, must give no match instead of wrapping round to
    // some date.
    const Row cases[] = {
        Row { "before the same instant", Field::modifiedDate, Op::before, D(utc(2024, 3, 30, 12)), false },
        Row { "after the same instant", Field::modifiedDate, Op::after, D(utc(2024, 3, 30, 12)), false },
        Row { "between the same instant", Field::modifiedDate, Op::between, D(utc(2024, 3, 30, 12)), true, nullptr,
            D(utc(2024, 3, 30, 12)) },
        Row { "before a second later", Field::modifiedDate, Op::before, D(utc(2024, 3, 30, 12, 0, 1)), true },
        Row { "after a second earlier", Field::modifiedDate, Op::after, D(utc(2024, 3, 30, 11, 59, 59)), true },
        Row { "between reversed ends", Field::modifiedDate, Op::between, D(utc(2024, 4, 1)), false, nullptr,
            D(utc(2024, 3, 1)) },
        Row { "between a number bound", Field::modifiedDate, Op::between, D(utc(2024, 3, 1)), false, nullptr, N(1e12) },
        Row { "on its day", Field::modifiedDate, Op::on, D(utc(2024, 3, 30)), true },
        Row { "on the next day", Field::modifiedDate, Op::on, D(utc(2024, 3, 31)), false },
        Row { "on a period", Field::modifiedDate, Op::on, P(1, PeriodUnit::days), false },
        Row { "within a day, at the start", Field::modifiedDate, Op::withinLast, P(1, PeriodUnit::days), true },
        Row { "within a day, before the start", Field::modifiedDate, Op::withinLast, P(1, PeriodUnit::days), false,
            modified(utc(2024, 3, 30, 11, 59, 59)) },
        Row { "within a month from 31 March: 29 February", Field::modifiedDate, Op::withinLast,
            P(1, PeriodUnit::months), true, modified(utc(2024, 2, 29, 12)) },
        Row { "within a month from 31 March: before", Field::modifiedDate, Op::withinLast, P(1, PeriodUnit::months),
            false, modified(utc(2024, 2, 29, 11, 59, 59)) },
        Row { "within a week", Field::modifiedDate, Op::withinLast, P(1, PeriodUnit::weeks), true,
            modified(utc(2024, 3, 24, 12)) },
        Row { "within a week, before", Field::modifiedDate, Op::withinLast, P(1, PeriodUnit::weeks), false,
            modified(utc(2024, 3, 24, 11)) },
        Row { "within a year", Field::createdDate, Op::withinLast, P(1, PeriodUnit::years), true },
        Row { "within no days: now", Field::modifiedDate, Op::withinLast, P(0, PeriodUnit::days), true,
            modified(utc(2024, 3, 31, 12)) },
        Row { "within no days: a second ago", Field::modifiedDate, Op::withinLast, P(0, PeriodUnit::days), false,
            modified(utc(2024, 3, 31, 11, 59, 59)) },
        Row { "within: the future matches", Field::modifiedDate, Op::withinLast, P(1, PeriodUnit::days), true,
            modified(utc(2030, 1, 1)) },
        Row { "within a negative count", Field::modifiedDate, Op::withinLast, P(-1, PeriodUnit::days), false,
            modified(utc(2024, 3, 31, 12)) },
        Row { "within the most negative count", Field::modifiedDate, Op::withinLast, P(int64Min, PeriodUnit::days),
            false },
        Row { "within the largest count", Field::modifiedDate, Op::withinLast, P(int64Max, PeriodUnit::years), false },
        Row { "within a huge month count", Field::modifiedDate, Op::withinLast,
            P(std::int64_t(1) << 40, PeriodUnit::months), false },
        Row { "within a date", Field::modifiedDate, Op::withinLast, D(utc(2024, 1, 1)), false },
        Row { "before a period", Field::modifiedDate, Op::before, P(1, PeriodUnit::days), false },
        Row { "date contains", Field::modifiedDate, Op::contains, D(utc(2024, 3, 30, 12)), false },
        Row { "date equals", Field::modifiedDate, Op::equals, D(utc(2024, 3, 30, 12)), false },
        Row { "created exists", Field::createdDate, Op::exists, none, true },
        Row { "created notExists", Field::createdDate, Op::notExists, none, false },
        Row { "no date notExists", Field::modifiedDate, Op::notExists, none, true, modified(std::nullopt) },
        Row { "no date before", Field::modifiedDate, Op::before, D(utc(2100, 1, 1)), false, modified(std::nullopt) },
        Row { "capture 23:30 at +2 is on its local day", Field::captureDate, Op::on, D(utc(2024, 5, 10)), true,
            captured(utc(2024, 5, 10, 21, 30), 7200) },
        Row { "capture 00:30 at +2 is on the next local day", Field::captureDate, Op::on, D(utc(2024, 5, 10)), false,
            captured(utc(2024, 5, 10, 22, 30), 7200) },
        Row { "capture 00:30 at +2, next day", Field::captureDate, Op::on, D(utc(2024, 5, 11)), true,
            captured(utc(2024, 5, 10, 22, 30), 7200) },
        Row { "capture at -10 hours", Field::captureDate, Op::on, D(utc(2024, 5, 10, 12)), true,
            captured(utc(2024, 5, 11, 9), -36000) },
        Row { "refused offset: context calendar", Field::captureDate, Op::on, D(utc(2024, 5, 10)), true,
            captured(utc(2024, 5, 10, 22, 30), 54000) },
        Row { "no offset: context calendar", Field::captureDate, Op::on, D(utc(2024, 5, 10)), true,
            captured(utc(2024, 5, 10, 22, 30), std::nullopt) },
        Row { "capture offset of the most negative count", Field::captureDate, Op::on, D(utc(2024, 5, 10)), true,
            captured(utc(2024, 5, 10, 22, 30), int64Min) },
        Row { "capture between", Field::captureDate, Op::between, D(utc(2024, 3, 20)), true, nullptr,
            D(utc(2024, 3, 21)) }
    };
    for (const Row& param : cases) {
        SCOPED_TRACE(param.label);
        expectRow(param);
    }
}

// Tags are tested one by one and never joined, so `dayfam` is not found in Holiday and Family. The
// positive operators need one matching tag; notContains and isNot need that no tag matches, so
// they hold for an untagged item and also for a number operand.
TEST(EvaluationMatrix, TagsAndLabels)
{
    // A label operand is cut to a whole number, 2.9 to 2. One that does not fit into 64 bits
    // fails, isNot included. The row with 2^63 is the tight case: the largest 64-bit integer
    // rounds up to 2^63 as a double, so a check of `number <= double(int64Max)` would let it
    // through, and converting it is undefined behaviour.
    const Row cases[] = { Row { "tag contains", Field::tagName, Op::contains, S(u"holi"), true },
        Row { "tag is", Field::tagName, Op::is, S(u"family"), true },
        Row { "tag beginsWith", Field::tagName, Op::beginsWith, S(u"FAM"), true },
        Row { "tag endsWith", Field::tagName, Op::endsWith, S(u"day"), true },
        Row { "tag notContains absent", Field::tagName, Op::notContains, S(u"work"), true },
        Row { "tag notContains in one tag", Field::tagName, Op::notContains, S(u"fam"), false },
        Row { "tag isNot one of them", Field::tagName, Op::isNot, S(u"holiday"), false },
        Row { "tag isNot a part", Field::tagName, Op::isNot, S(u"holi"), true },
        Row { "tag across two tags", Field::tagName, Op::contains, S(u"dayfam"), false },
        Row { "untagged notContains", Field::tagName, Op::notContains, S(u"x"), true, noTags },
        Row { "untagged isNot", Field::tagName, Op::isNot, S(u"x"), true, noTags },
        Row { "untagged is", Field::tagName, Op::is, S(u"x"), false, noTags },
        Row { "untagged beginsWith", Field::tagName, Op::beginsWith, S(u"x"), false, noTags },
        Row { "untagged exists", Field::tagName, Op::exists, none, false, noTags },
        Row { "untagged notExists", Field::tagName, Op::notExists, none, true, noTags },
        Row { "tagged exists", Field::tagName, Op::exists, none, true },
        Row { "tag notContains a number", Field::tagName, Op::notContains, N(1), true },
        Row { "tag isNot a number", Field::tagName, Op::isNot, N(1), true },
        Row { "tag contains a number", Field::tagName, Op::contains, N(1), false },
        Row { "tag equals", Field::tagName, Op::equals, S(u"Holiday"), false },
        Row { "label is", Field::label, Op::is, N(2), true },
        Row { "label is drops the fraction", Field::label, Op::is, N(2.9), true },
        Row { "label equals", Field::label, Op::equals, N(2), true },
        Row { "label isNot", Field::label, Op::isNot, N(2), false },
        Row { "label notEquals another", Field::label, Op::notEquals, N(3), true },
        Row { "label is another", Field::label, Op::is, N(3), false },
        Row { "label less", Field::label, Op::less, N(3), false },
        Row { "label is a text", Field::label, Op::is, S(u"2"), false },
        Row { "label exists", Field::label, Op::exists, none, true },
        Row { "no label exists", Field::label, Op::exists, none, false, noLabels },
        Row { "no label notExists", Field::label, Op::notExists, none, true, noLabels },
        Row { "label 1e300", Field::label, Op::is, N(1e300), false },
        Row { "label isNot 1e300", Field::label, Op::isNot, N(1e300), false },
        Row { "label isNot -1e300", Field::label, Op::notEquals, N(-1e300), false },
        Row { "label is 2^63", Field::label, Op::is, N(0x1.0p63), false },
        Row { "label is not a number", Field::label, Op::isNot, N(std::nan("")), false },
        Row { "label is infinite", Field::label, Op::is, N(INFINITY), false } };
    for (const Row& param : cases) {
        SCOPED_TRACE(param.label);
        expectRow(param);
    }
}

// A rating of 0 plays two parts: exists fails as if there were no rating, yet `less than 1` holds,
// because the comparison sees the number 0. Rating takes the number operators, so is and isNot
// both fail even for 3.
TEST(EvaluationMatrix, RatingAlbumsMissing)
{
    // An album operand must be an album id; the plain number 7 does not match album 7. For
    // isMissing the operand is ignored: is and equals give the flag itself, isNot and notEquals
    // its opposite, which is why `missing equals 0` is true. Exists does not apply to the flag,
    // even on a missing item.
    const Row cases[] = { Row { "rating equals", Field::rating, Op::equals, N(3), true },
        Row { "rating greater", Field::rating, Op::greater, N(2), true },
        Row { "rating between", Field::rating, Op::between, N(3), true, nullptr, N(5) },
        Row { "rating is", Field::rating, Op::is, N(3), false },
        Row { "rating isNot", Field::rating, Op::isNot, N(3), false },
        Row { "rating exists", Field::rating, Op::exists, none, true },
        Row { "unrated exists", Field::rating, Op::exists, none, false, unrated },
        Row { "unrated notExists", Field::rating, Op::notExists, none, true, unrated },
        Row { "unrated less", Field::rating, Op::less, N(1), true, unrated },
        Row { "album member", Field::albumID, Op::is, QueryValue::albumID(7), true },
        Row { "album equals", Field::albumID, Op::equals, QueryValue::albumID(7), true },
        Row { "album isNot", Field::albumID, Op::isNot, QueryValue::albumID(7), false },
        Row { "album not a member", Field::albumID, Op::is, QueryValue::albumID(7), false, withID(2) },
        Row { "unknown album isNot", Field::albumID, Op::isNot, QueryValue::albumID(99), true },
        Row { "unknown album notEquals", Field::albumID, Op::notEquals, QueryValue::albumID(99), true },
        Row { "album by number", Field::albumID, Op::is, N(7), false },
        Row { "album contains", Field::albumID, Op::contains, QueryValue::albumID(7), false },
        Row { "present is", Field::isMissing, Op::is, none, false },
        Row { "present isNot", Field::isMissing, Op::isNot, none, true },
        Row { "present isNot whatever the value", Field::isMissing, Op::isNot, S(u"yes"), true },
        Row { "missing is", Field::isMissing, Op::is, none, true, missing },
        Row { "missing equals", Field::isMissing, Op::equals, N(0), true, missing },
        Row { "missing notEquals", Field::isMissing, Op::notEquals, none, false, missing },
        Row { "missing contains", Field::isMissing, Op::contains, none, false, missing },
        Row { "missing exists", Field::isMissing, Op::exists, none, false, missing } };
    for (const Row& param : cases) {
        SCOPED_TRACE(param.label);
        expectRow(param);
    }
}

// Three situations have to stay apart. A key absent from a known map satisfies notExists but fails
// notContains. A key with an empty list satisfies both. An item the source has no answer for fails
// both, since nothing is known about it.
TEST(EvaluationMatrix, Metadata)
{
    // The stored type decides how an operand is read. A number is compared as a number by equals
    // and between, and as text by is and contains, where 400 reads `400.0` and 1e-5 reads `1e-05`
    // in either case. A Boolean ignores its operand as isMissing does: the true Flash value gives
    // true for is `no`. A list behaves like tags: one element is enough to match, and the negative
    // operators need that none does.
    const Row cases[] = { Row { "located", Field::geolocation, Op::exists, none, true },
        Row { "located notExists", Field::geolocation, Op::notExists, none, false },
        Row { "empty map not located", Field::geolocation, Op::exists, none, false, withID(2) },
        Row { "empty map notExists", Field::geolocation, Op::notExists, none, true, withID(2) },
        Row { "no answer notExists", Field::geolocation, Op::notExists, none, false, withID(3) },
        Row { "location is", Field::geolocation, Op::is, S(u"yes"), false },
        Row { "number equals", M(u"EXIF.ISOSpeedRatings"), Op::equals, N(400), true },
        Row { "number between", M(u"EXIF.ISOSpeedRatings"), Op::between, N(100), true, nullptr, N(800) },
        Row { "number as text contains", M(u"EXIF.ISOSpeedRatings"), Op::contains, S(u"40"), true },
        Row { "number as text keeps one zero", M(u"EXIF.ISOSpeedRatings"), Op::is, S(u"400.0"), true },
        Row { "number as text is not the integer", M(u"EXIF.ISOSpeedRatings"), Op::is, S(u"400"), false },
        Row { "small number as exponent text", M(u"EXIF.ExposureTime"), Op::is, S(u"1E-05"), true },
        Row { "number is a number", M(u"EXIF.ISOSpeedRatings"), Op::is, N(400), false },
        Row { "number exists", M(u"EXIF.ISOSpeedRatings"), Op::exists, none, true },
        Row { "number notExists", M(u"EXIF.ISOSpeedRatings"), Op::notExists, none, false },
        Row { "text is", M(u"TIFF.Make"), Op::is, S(u"canon"), true },
        Row { "text contains", M(u"TIFF.Make"), Op::contains, S(u"ANO"), true },
        Row { "text equals a number", M(u"TIFF.Make"), Op::equals, N(1), false },
        Row { "text notContains a number", M(u"TIFF.Make"), Op::notContains, N(1), false },
        Row { "Boolean is", M(u"EXIF.Flash"), Op::is, S(u"no"), true },
        Row { "Boolean equals", M(u"EXIF.Flash"), Op::equals, N(0), true },
        Row { "Boolean isNot", M(u"EXIF.Flash"), Op::isNot, S(u"true"), false },
        Row { "Boolean notEquals", M(u"EXIF.Flash"), Op::notEquals, N(0), false },
        Row { "Boolean contains", M(u"EXIF.Flash"), Op::contains, S(u"t"), false },
        Row { "list contains", M(u"IPTC.Keywords"), Op::contains, S(u"SAN"), true },
        Row { "list is", M(u"IPTC.Keywords"), Op::is, S(u"sea"), true },
        Row { "list isNot", M(u"IPTC.Keywords"), Op::isNot, S(u"sea"), false },
        Row { "list notContains", M(u"IPTC.Keywords"), Op::notContains, S(u"x"), true },
        Row { "list beginsWith", M(u"IPTC.Keywords"), Op::beginsWith, S(u"sa"), true },
        Row { "list isNot a number", M(u"IPTC.Keywords"), Op::isNot, N(1), true },
        Row { "list less", M(u"IPTC.Keywords"), Op::less, N(1), false },
        Row { "list exists", M(u"IPTC.Keywords"), Op::exists, none, true },
        Row { "empty list exists", M(u"IPTC.Empty"), Op::exists, none, false },
        Row { "empty list notExists", M(u"IPTC.Empty"), Op::notExists, none, true },
        Row { "empty list notContains", M(u"IPTC.Empty"), Op::notContains, S(u"x"), true },
        Row { "absent key exists", M(u"Absent.Key"), Op::exists, none, false },
        Row { "absent key notExists", M(u"Absent.Key"), Op::notExists, none, true },
        Row { "absent key notContains", M(u"Absent.Key"), Op::notContains, S(u"x"), false },
        Row { "key is case-sensitive", M(u"tiff.make"), Op::exists, none, false },
        Row { "empty map notExists", M(u"Absent.Key"), Op::notExists, none, true, withID(2) },
        Row { "no answer notExists", M(u"Absent.Key"), Op::notExists, none, false, withID(3) },
        Row { "no answer notContains", M(u"TIFF.Make"), Op::notContains, S(u"x"), false, withID(3) } };
    for (const Row& param : cases) {
        SCOPED_TRACE(param.label);
        expectRow(param);
    }
}

TEST(QueryEvaluation, GroupsDecideAtTheFirstDecidingNode)
{
    const QueryTestItem item = baseItem();
    const auto rule
        = [](const char16_t* text) { return QueryRule(QUuid::createUuid(), Field::name, Op::contains, S(text)); };
    // Compiles and matches in one step through the overload that takes the context directly,
    // without a separate bind. The group is taken by value and moved on, so each call works on its
    // own tree.
    const auto matches = [&](QueryGroup root) {
        return CompiledQuery(MediaQuery(1, std::move(root))).matches(QueryTestView(item), testContext());
    };
    const auto any
        = [](std::vector<QueryNode> nodes) { return QueryGroup(QUuid::createUuid(), false, std::move(nodes)); };
    const auto all
        = [](std::vector<QueryNode> nodes) { return QueryGroup(QUuid::createUuid(), true, std::move(nodes)); };

    // A root without nodes sets no condition and matches in both modes, although `any of nothing`
    // would be false if taken literally.
    EXPECT_TRUE(matches(all({})));
    EXPECT_TRUE(matches(any({})));
    EXPECT_TRUE(matches(any({ QueryRule() }))); // compiles to an empty group
    EXPECT_FALSE(matches(any({ QueryRule(), rule(u"dusk") }))); // the blank rule is gone, not matching
    EXPECT_TRUE(matches(any({ rule(u"dusk"), rule(u"beach") })));
    EXPECT_FALSE(matches(all({ rule(u"beach"), rule(u"dusk") })));
    // Traced: `beach` holds; in the any group `dusk` fails, but the inner all group finds `day`
    // and `jpg`, so it holds and so does the root. The next line swaps `jpg` for `png`, which
    // fails the inner group and with it each group above.
    EXPECT_TRUE(matches(all({ rule(u"beach"), any({ rule(u"dusk"), all({ rule(u"day"), rule(u"jpg") }) }) })));
    EXPECT_FALSE(matches(all({ rule(u"beach"), any({ rule(u"dusk"), all({ rule(u"day"), rule(u"png") }) }) })));
    EXPECT_TRUE(matches(all({ rule(u"beach"), any({ all({ QueryRule() }) }) }))); // a blank nested group is dropped

    // Once a node decides, the rest is not evaluated: no metadata is asked for.
    std::atomic<int> asked = 0;
    QueryContext counting = testContext();
    // Holds a reference to `asked`, which is declared before `counting` and is therefore destroyed
    // after it.
    counting.metadata = std::make_shared<CountingMetadata>(asked);
    const QueryRule located(QUuid::createUuid(), Field::geolocation, Op::exists, none);
    // Relies on nodes being evaluated in the order given: `beach` already makes an any group true,
    // and in the next line `dusk` already makes an all group false, so the location rule behind
    // them is not reached.
    EXPECT_TRUE(CompiledQuery(MediaQuery(1, any({ rule(u"beach"), located }))).matches(QueryTestView(item), counting));
    EXPECT_FALSE(CompiledQuery(MediaQuery(1, all({ rule(u"dusk"), located }))).matches(QueryTestView(item), counting));
    EXPECT_EQ(asked, 0);
    // Here `beach` alone does not settle an all group, so the location rule is evaluated. Exactly
    // one question is expected, so a location check that looked up a second key for this item
    // would break the count.
    EXPECT_TRUE(CompiledQuery(MediaQuery(1, all({ rule(u"beach"), located }))).matches(QueryTestView(item), counting));
    EXPECT_EQ(asked, 1);
}

TEST(QueryEvaluation, CompiledRootKeepsOnlyWhatConstrains)
{
    // Has no value but is not blank, because exists needs none; it must survive compiling.
    const QueryRule kept(QUuid::createUuid(), Field::rating, Op::exists, none);
    const QueryGroup blankGroup(QUuid::createUuid(), true, { QueryRule() });
    const QueryGroup nested(QUuid::createUuid(), false, { QueryRule(), kept });
    // Three nodes for three outcomes: the blank rule goes, the group that becomes empty goes with
    // it, and the group with one useful rule stays but loses its blank one.
    const MediaQuery query(3, QueryGroup(QUuid::createUuid(), false, { QueryRule(), blankGroup, nested }));
    const CompiledQuery compiled(query);
    // The expected tree reuses the ids and match modes of the original groups, since dropping
    // nodes must leave the groups that remain otherwise unchanged.
    EXPECT_EQ(compiled.root(), QueryGroup(query.root.id, false, { QueryGroup(nested.id, false, { kept }) }));
    EXPECT_TRUE(CompiledQuery(MediaQuery()).root().nodes.empty());
    // Kind with is needs a value, so this rule counts as incomplete and is dropped. The item then
    // matches because the root is empty, not because the rule held.
    const QueryRule noneValue(QUuid::createUuid(), Field::kind, Op::is, none);
    const QueryTestItem item = baseItem();
    EXPECT_TRUE(CompiledQuery(MediaQuery(1, QueryGroup(QUuid::createUuid(), true, { noneValue })))
                    .matches(QueryTestView(item), testContext()));
}

// A query built in code may nest deeper than any stored query may: evaluation stops at the limit
// and the over-deep group does not match.
TEST(QueryEvaluation, GroupsBeyondTheDepthLimitNeverMatch)
{
    const QueryRule matching(QUuid::createUuid(), Field::name, Op::contains, S(u"beach"));
    // With depth 0 the rule sits directly in the root; each round wraps the tree in one more
    // group, so the rule's own group ends up `depth` levels below the root. All groups are
    // match-all and the rule fits the item, so only the depth limit can make the result false.
    const auto nestedQuery = [&](int depth) {
        QueryGroup group(QUuid::createUuid(), true, { matching });
        for (int level = 0; level < depth; ++level) {
            // The group is moved into a vector made by hand, because an initializer list would
            // copy its elements and with them the whole tree built so far. The emptied variable is
            // then assigned the new outer group.
            std::vector<QueryNode> nodes;
            nodes.emplace_back(std::move(group));
            group = QueryGroup(QUuid::createUuid(), true, std::move(nodes));
        }
        return MediaQuery(1, std::move(group));
    };
    const QueryTestItem item = baseItem();
    // The limit itself is still allowed; one level more is the first depth to fail.
    EXPECT_TRUE(CompiledQuery(nestedQuery(QueryGroup::maximumDepth)).matches(QueryTestView(item), testContext()));
    EXPECT_FALSE(CompiledQuery(nestedQuery(QueryGroup::maximumDepth + 1)).matches(QueryTestView(item), testContext()));
    // Far past the limit, the tree must still be built, compiled and destroyed, so those steps
    // have to manage 2000 levels as well as the match.
    EXPECT_FALSE(CompiledQuery(nestedQuery(2000)).matches(QueryTestView(item), testContext()));
}

// Days in a zone with daylight saving time: 31 March 2024 in Paris has 23 hours, and a day back
// from noon is noon of the day before, not 24 hours.
TEST(QueryEvaluation, ContextCalendarDaysFollowDaylightSavingTime)
{
    QueryContext context = testContext();
    context.calendar.timeZone = QTimeZone("Europe/Paris");
    // Stops here if the system has no data for this zone, as the results below would then mean
    // nothing.
    ASSERT_TRUE(context.calendar.timeZone.isValid());
    context.now = utc(2024, 3, 31, 10); // noon in Paris
    // 09:00 UTC is 11:00 in Paris and only names the day. That day runs from 30 March 23:00 UTC,
    // midnight in winter time, up to but not including 31 March 22:00 UTC, midnight in summer
    // time: 23 hours.
    const QueryRule onDay(QUuid::createUuid(), Field::modifiedDate, Op::on, D(utc(2024, 3, 31, 9)));
    // One calendar day back from noon in Paris is noon on the 30th, still winter time, which is
    // 11:00 UTC. Subtracting 24 hours would give 10:00 UTC, so the case at 10:30 tells the two
    // apart.
    const QueryRule withinDay(QUuid::createUuid(), Field::modifiedDate, Op::withinLast, P(1, PeriodUnit::days));
    // Bound once and used for all cases. The temporary compiled query is gone after this
    // statement, so the test relies on the bound query owning or sharing what it needs from it.
    const BoundQuery on = CompiledQuery(MediaQuery(1, QueryGroup(QUuid::createUuid(), true, { onDay }))).bind(context);
    const BoundQuery within
        = CompiledQuery(MediaQuery(1, QueryGroup(QUuid::createUuid(), true, { withinDay }))).bind(context);
    struct Case {
        Date modified;
        bool on;
        bool within;
    };
    // The case at 31 March 22:00 lies after `now`, and withinLast still takes it because the
    // period has no upper end; only the `on` rule rejects it.
    const Case cases[] = {
        { utc(2024, 3, 30, 22, 59, 59), false, true }, // 23:59:59 on the 30th in Paris
        { utc(2024, 3, 30, 23), true, true }, // midnight
        { utc(2024, 3, 31, 21, 59, 59), true, true }, // 23:59:59 summer time
        { utc(2024, 3, 31, 22), false, true }, { utc(2024, 3, 30, 11), false, true }, // noon on the 30th, winter time
        { utc(2024, 3, 30, 10, 30), false, false }, // 24 hours back would take it
    };
    for (const Case& c : cases) {
        QueryTestItem item = baseItem();
        item.modifiedAt = c.modified;
        EXPECT_EQ(on.matches(QueryTestView(item)), c.on) << c.modified.secondsSince1970;
        EXPECT_EQ(within.matches(QueryTestView(item)), c.within) << c.modified.secondsSince1970;
    }
}

TEST(QueryEvaluation, WithoutMetadataFunctionMetadataRulesFail)
{
    QueryContext context = testContext();
    // No source at all counts as no answer, not as absent keys. That is why even notExists, which
    // holds for an item with an empty map, must fail for both a metadata key and the location.
    context.metadata = nullptr;
    const QueryTestItem item = baseItem();
    EXPECT_FALSE(evaluate(QueryRule(QUuid::createUuid(), M(u"X"), Op::notExists, none), item, context));
    EXPECT_FALSE(evaluate(QueryRule(QUuid::createUuid(), Field::geolocation, Op::notExists, none), item, context));
}

} // namespace
