#include "QueryTestItem.h"

#include "Branwick/CompiledQuery.h"
#include "Branwick/QueryJSON.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Branwick;
using Field = QueryField::Case;
using Op = QueryOperator;

namespace {

QUuid uuid(int n)
{
    return QUuid::fromString(QStringLiteral("a1b2c3d4-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

// Items whose name contains beach and that were captured within the last 2 weeks or modified
// before 2024-01-01 00:00 UTC.
MediaQuery workedExample()
{
    const QueryRule beach(uuid(2), Field::name, Op::contains, QueryValue::string(QStringLiteral("beach")));
    const QueryRule recent(uuid(4), Field::captureDate, Op::withinLast, QueryValue::period(2, PeriodUnit::weeks));
    const QueryRule old(uuid(5), Field::modifiedDate, Op::before, QueryValue::date(utc(2024, 1, 1)));
    return MediaQuery(1, QueryGroup(uuid(1), true, { beach, QueryGroup(uuid(3), false, { recent, old }) }));
}

const char* const workedExampleText
    = R"({"version":1,"root":{"id":"A1B2C3D4-0000-4000-8000-000000000001","matchAll":true,)"
      R"("nodes":[{"rule":{"_0":{"id":"A1B2C3D4-0000-4000-8000-000000000002","field":{"name":{}},)"
      R"("op":"contains","value":{"string":{"_0":"beach"}}}}},{"group":{"_0":{"id":)"
      R"("A1B2C3D4-0000-4000-8000-000000000003","matchAll":false,"nodes":[{"rule":{"_0":{"id":)"
      R"("A1B2C3D4-0000-4000-8000-000000000004","field":{"captureDate":{}},"op":"withinLast",)"
      R"("value":{"period":{"_0":2,"_1":"weeks"}}}}},{"rule":{"_0":{"id":)"
      R"("A1B2C3D4-0000-4000-8000-000000000005","field":{"modifiedDate":{}},"op":"before",)"
      R"("value":{"date":{"_0":725760000}}}}}]}}}]}})";

TEST(QueryJSON, WorkedExampleIsWrittenExactly)
{
    const std::optional<QByteArray> text = QueryJSON::write(workedExample());
    ASSERT_TRUE(text);
    EXPECT_EQ(text->toStdString(), workedExampleText);

    // The members the format fixes, by path.
    const nlohmann::json document = nlohmann::json::parse(text->toStdString());
    const auto at = [&](const char* pointer) { return document.at(nlohmann::json::json_pointer(pointer)); };
    EXPECT_EQ(at("/version"), 1);
    EXPECT_EQ(at("/root/matchAll"), true);
    EXPECT_EQ(at("/root/nodes/0/rule/_0/field/name"), nlohmann::json::object());
    EXPECT_EQ(at("/root/nodes/0/rule/_0/op"), "contains");
    EXPECT_EQ(at("/root/nodes/0/rule/_0/value/string/_0"), "beach");
    EXPECT_EQ(at("/root/nodes/1/group/_0/matchAll"), false);
    EXPECT_EQ(at("/root/nodes/1/group/_0/nodes/0/rule/_0/field/captureDate"), nlohmann::json::object());
    EXPECT_EQ(at("/root/nodes/1/group/_0/nodes/0/rule/_0/value/period/_0"), 2);
    EXPECT_EQ(at("/root/nodes/1/group/_0/nodes/0/rule/_0/value/period/_1"), "weeks");
    EXPECT_EQ(at("/root/nodes/1/group/_0/nodes/1/rule/_0/op"), "before");
    EXPECT_EQ(at("/root/nodes/1/group/_0/nodes/1/rule/_0/value/date/_0"), 725760000);
    EXPECT_FALSE(document.at(nlohmann::json::json_pointer("/root/nodes/0/rule/_0")).contains("secondValue"));
}

TEST(QueryJSON, WorkedExampleReadsAndEvaluates)
{
    const MediaQuery query = QueryJSON::read(workedExampleText);
    EXPECT_EQ(query, workedExample());

    QueryContext context;
    context.now = utc(2024, 6, 15, 12);
    context.calendar.timeZone = QTimeZone::utc();
    const BoundQuery bound = CompiledQuery(query).bind(context);
    QueryTestItem item;
    item.name = QStringLiteral("Beach.jpg");
    item.captureDate = utc(2024, 6, 5);
    EXPECT_TRUE(bound.matches(QueryTestView(item)));
    item.captureDate = utc(2024, 5, 31);
    EXPECT_FALSE(bound.matches(QueryTestView(item)));
    item.modifiedAt = utc(2023, 12, 31, 23, 59, 59);
    EXPECT_TRUE(bound.matches(QueryTestView(item)));
    item.name = QStringLiteral("Forest.jpg");
    EXPECT_FALSE(bound.matches(QueryTestView(item)));
}

// A text that differs from the worked example in one place.
std::string variant(const std::string& from, const std::string& to)
{
    std::string text = workedExampleText;
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// groups nested levels below the root, each holding the next.
std::string nested(int levels)
{
    std::string text = R"({"version":1,"root":)";
    for (int level = 0; level <= levels; ++level) {
        text += R"({"id":"A1B2C3D4-0000-4000-8000-000000000001","matchAll":true,"nodes":[)";
        if (level < levels)
            text += R"({"group":{"_0":)";
    }
    for (int level = levels; level >= 0; --level) {
        text += "]}";
        if (level > 0)
            text += "}}";
    }
    return text + "}";
}

struct InvalidCase {
    const char* label;
    std::string text;
    QueryJSONError::Kind kind;
};

void expectRefused(const InvalidCase& param)
{
    const InvalidCase& c = param;
    try {
        QueryJSON::read(QByteArrayView(c.text.data(), qsizetype(c.text.size())));
        ADD_FAILURE() << c.label << ": read";
    } catch (const QueryJSONError& error) {
        EXPECT_EQ(error.kind(), c.kind) << c.label << ": " << error.what();
    }
    EXPECT_FALSE(QueryJSON::tryRead(QByteArrayView(c.text.data(), qsizetype(c.text.size())))) << c.label;
}

using K = QueryJSONError::Kind;
TEST(QueryJSON, InvalidVariantsFailWithTheirKind)
{
    const InvalidCase cases[] = { InvalidCase { "not JSON", "{\"version\":1,", K::notJSON },
        InvalidCase { "empty text", "", K::notJSON },
        InvalidCase { "invalid UTF-8",
            variant("beach",
                "be\xC3\x28"
                "ch"),
            K::notJSON },
        InvalidCase { "not an object", "[1]", K::typeMismatch },
        InvalidCase { "no version", variant(R"("version":1,)", ""), K::missingMember },
        InvalidCase { "version as text", variant(R"("version":1)", R"("version":"1")"), K::typeMismatch },
        InvalidCase { "fractional version", variant(R"("version":1)", R"("version":1.5)"), K::invalidValue },
        InvalidCase { "no root", variant(R"("version":1,"root")", R"("version":1,"toor")"), K::missingMember },
        InvalidCase { "matchAll as text", variant(R"("matchAll":true)", R"("matchAll":"true")"), K::typeMismatch },
        InvalidCase { "matchAll as number", variant(R"("matchAll":false)", R"("matchAll":0)"), K::typeMismatch },
        InvalidCase { "nodes missing", variant(R"(,"nodes":[{"rule")", R"(,"nodez":[{"rule")"), K::missingMember },
        InvalidCase { "nodes an object",
            R"({"version":1,"root":{"id":"A1B2C3D4-0000-4000-8000-000000000001","matchAll":true,"nodes":{}}})",
            K::typeMismatch },
        InvalidCase { "node null", variant(R"("nodes":[{"rule")", R"("nodes":[null,{"rule")"), K::typeMismatch },
        InvalidCase {
            "node with two cases", variant(R"({"rule":{"_0")", R"({"group":{},"rule":{"_0")"), K::typeMismatch },
        InvalidCase { "node with no case", variant(R"({"rule":{"_0")", R"({"Rule":{"_0")"), K::typeMismatch },
        InvalidCase { "node payload not an object",
            R"({"version":1,"root":{"id":"A1B2C3D4-0000-4000-8000-000000000001","matchAll":true,"nodes":[{"rule":[]}]}})",
            K::typeMismatch },
        InvalidCase { "rule id missing", variant(R"("_0":{"id":"A1B2C3D4-0000-4000-8000-000000000002",)", R"("_0":{)"),
            K::missingMember },
        InvalidCase { "field with two cases", variant(R"({"name":{}})", R"({"name":{},"kind":{}})"), K::typeMismatch },
        InvalidCase { "field case not an object", variant(R"({"name":{}})", R"({"name":true})"), K::typeMismatch },
        InvalidCase { "metadata without key", variant(R"({"name":{}})", R"({"metadata":{}})"), K::missingMember },
        InvalidCase { "metadata key a number", variant(R"({"name":{}})", R"({"metadata":{"_0":3}})"), K::typeMismatch },
        InvalidCase { "misspelt value case", variant(R"({"string":)", R"({"strings":)"), K::typeMismatch },
        InvalidCase {
            "value null", variant(R"("value":{"string":{"_0":"beach"}})", R"("value":null)"), K::missingMember },
        InvalidCase { "string payload missing", variant(R"({"_0":"beach"})", R"({"_1":"beach"})"), K::missingMember },
        InvalidCase { "operator in other case", variant(R"("op":"contains")", R"("op":"Contains")"), K::invalidValue },
        InvalidCase { "unknown operator", variant(R"("op":"contains")", R"("op":"like")"), K::invalidValue },
        InvalidCase { "unit in other case", variant(R"("_1":"weeks")", R"("_1":"Weeks")"), K::invalidValue },
        InvalidCase { "period count fractional", variant(R"("_0":2,)", R"("_0":2.5,)"), K::invalidValue },
        InvalidCase {
            "period count beyond 64 bits", variant(R"("_0":2,)", R"("_0":9223372036854775808,)"), K::invalidValue },
        InvalidCase { "period count 1e300", variant(R"("_0":2,)", R"("_0":1e300,)"), K::invalidValue },
        InvalidCase { "period count as text", variant(R"("_0":2,)", R"("_0":"2",)"), K::typeMismatch },
        InvalidCase { "date beyond the double range", variant("725760000", "1e999"), K::notJSON },
        InvalidCase { "number beyond the double range",
            variant(R"({"string":{"_0":"beach"}})", R"({"number":{"_0":-1e400}})"), K::notJSON },
        InvalidCase { "orientation title",
            variant(R"({"string":{"_0":"beach"}})", R"({"orientation":{"_0":"Portrait"}})"), K::invalidValue },
        InvalidCase { "kind 3", variant(R"({"string":{"_0":"beach"}})", R"({"kind":{"_0":3}})"), K::invalidValue },
        InvalidCase { "kind -1", variant(R"({"string":{"_0":"beach"}})", R"({"kind":{"_0":-1}})"), K::invalidValue },
        InvalidCase { "album id fractional", variant(R"({"string":{"_0":"beach"}})", R"({"albumID":{"_0":0.5}})"),
            K::invalidValue },
        InvalidCase { "UUID too short", variant("-000000000003", "-00000000003"), K::invalidValue },
        InvalidCase { "UUID in braces",
            variant(R"("A1B2C3D4-0000-4000-8000-000000000003")", R"("{A1B2C3D4-0000-4000-8000-000000000003}")"),
            K::invalidValue },
        InvalidCase { "UUID not hexadecimal",
            variant("A1B2C3D4-0000-4000-8000-000000000003", "G1B2C3D4-0000-4000-8000-000000000003"), K::invalidValue },
        InvalidCase { "UUID a number", variant(R"("A1B2C3D4-0000-4000-8000-000000000003")", "3"), K::typeMismatch },
        InvalidCase { "second value not a value",
            variant(R"(,"value":{"string")", R"(,"secondValue":{},"value":{"string")"), K::typeMismatch },
        InvalidCase { "groups nested too deeply", nested(QueryJSON::maximumGroupDepth + 1), K::tooDeep },
        InvalidCase { "twenty thousand nested groups", nested(20000), K::tooDeep },
        InvalidCase { "hundred thousand nested arrays",
            std::string(R"({"version":1,"root":)") + std::string(100000, '[') + std::string(100000, ']') + "}",
            K::typeMismatch } };
    for (const InvalidCase& param : cases) {
        SCOPED_TRACE(param.label);
        expectRefused(param);
    }
}

TEST(QueryJSON, UnionErrorsCarryTheirDescription)
{
    const std::string texts[] = { variant(R"({"name":{}})", R"({"name":{},"kind":{}})"),
        variant(R"({"string":)", R"({"strin":)"), variant(R"({"rule":{"_0")", R"({"group":{},"rule":{"_0")") };
    for (const std::string& text : texts) {
        try {
            QueryJSON::read(QByteArrayView(text.data(), qsizetype(text.size())));
            ADD_FAILURE() << text;
        } catch (const QueryJSONError& error) {
            EXPECT_EQ(error.description(), QStringLiteral("Invalid number of keys found, expected one.")) << text;
        }
    }
}

// The version last, the group's members swapped, blanks between the tokens.
std::string reordered()
{
    std::string text = variant(R"({"version":1,"root":{"id":"A1B2C3D4-0000-4000-8000-000000000001","matchAll":true,)",
        "{ \"root\" :\n { \"matchAll\" : true ,\t\"id\" : \"A1B2C3D4-0000-4000-8000-000000000001\",");
    text.insert(text.size() - 1, " , \"version\" : 1 ");
    return text;
}

struct AcceptedCase {
    const char* label;
    std::string text;
};

void expectWorkedExample(const AcceptedCase& param)
{
    const std::string& text = param.text;
    std::optional<MediaQuery> query = QueryJSON::tryRead(QByteArrayView(text.data(), qsizetype(text.size())));
    ASSERT_TRUE(query) << param.label;
    EXPECT_EQ(*query, workedExample()) << param.label;
}

TEST(QueryJSON, AcceptedVariantsReadAsTheWorkedExample)
{
    const AcceptedCase cases[] = { AcceptedCase { "as written", workedExampleText },
        AcceptedCase { "lower-case UUID",
            variant("A1B2C3D4-0000-4000-8000-000000000003", "a1b2c3d4-0000-4000-8000-000000000003") },
        AcceptedCase { "members in another order and spaced out", reordered() },
        AcceptedCase {
            "unknown members", variant(R"("op":"contains")", R"("op":"contains","note":{"x":[1,2]},"_0":7)") },
        AcceptedCase { "extra member inside a case", variant(R"({"name":{}})", R"({"name":{"extra":1},"other":2})") },
        AcceptedCase { "null second value", variant(R"("op":"contains")", R"("secondValue":null,"op":"contains")") },
        AcceptedCase { "unicode escape", variant(R"("beach")", R"("b\u0065ach")") },
        AcceptedCase { "whole numbers with a fraction", variant(R"("_0":2,)", R"("_0":2.0,)") },
        AcceptedCase { "date with exponent", variant("725760000", "7.2576e8") } };
    for (const AcceptedCase& param : cases) {
        SCOPED_TRACE(param.label);
        expectWorkedExample(param);
    }
}

// No behaviour depends on the version, but it is written back as read.
TEST(QueryJSON, VersionIsKept)
{
    const MediaQuery query = QueryJSON::read(variant(R"("version":1)", R"("version":7)").c_str());
    EXPECT_EQ(query.version, 7);
    EXPECT_EQ(query.root, workedExample().root);
    EXPECT_TRUE(QueryJSON::write(query)->startsWith(R"({"version":7,)"));
}

TEST(QueryJSON, EmptyRootReadsAsBlank)
{
    const MediaQuery query = QueryJSON::read(
        R"({"version":1,"root":{"id":"A1B2C3D4-0000-4000-8000-000000000001","matchAll":false,"nodes":[]}})");
    EXPECT_TRUE(query.isBlank());
    QueryTestItem item;
    QueryContext context;
    EXPECT_TRUE(CompiledQuery(query).matches(QueryTestView(item), context));
}

TEST(QueryJSON, DeepestAllowedNestingReads)
{
    const std::optional<MediaQuery> query = QueryJSON::tryRead(nested(QueryJSON::maximumGroupDepth).c_str());
    ASSERT_TRUE(query);
    const QueryGroup* group = &query->root;
    int depth = 0;
    while (!group->nodes.empty()) {
        group = group->nodes[0].group();
        ++depth;
    }
    EXPECT_EQ(depth, QueryJSON::maximumGroupDepth);
}

// Every field, operator shape and value case survives writing and reading, identifiers included,
// and writing again gives the same text.
TEST(QueryJSON, RoundTripKeepsEveryCase)
{
    std::vector<QueryNode> nodes;
    int n = 10;
    const auto add = [&](QueryField field, Op op, QueryValue value, std::optional<QueryValue> second = std::nullopt) {
        nodes.emplace_back(QueryRule(uuid(++n), std::move(field), op, std::move(value), std::move(second)));
    };
    for (Field field : allQueryFieldCases) {
        if (field != Field::metadata)
            add(field, Op::exists, QueryValue::none());
    }
    add(QueryField::metadata(QStringLiteral("EXIF.Lens/Model \"x\"")), Op::contains,
        QueryValue::string(QStringLiteral("\u00E9t\u00E9 \U0001F600 \n\t\\")));
    add(Field::fileSize, Op::between, QueryValue::number(1000000), QueryValue::number(5000000));
    add(Field::duration, Op::less, QueryValue::number(-0.1));
    add(Field::duration, Op::greater, QueryValue::number(1e300));
    add(Field::duration, Op::greater, QueryValue::number(5e-324));
    add(Field::fileSize, Op::less, QueryValue::number(9007199254740993.0));
    add(Field::captureDate, Op::between, QueryValue::date(utc(2001, 1, 1)), QueryValue::date(Date { -1.5e9 }));
    add(Field::captureDate, Op::on, QueryValue::date(Date::fromSecondsSinceReferenceDate(0.25)));
    add(Field::modifiedDate, Op::withinLast,
        QueryValue::period(std::numeric_limits<std::int64_t>::min(), PeriodUnit::years));
    add(Field::createdDate, Op::withinLast, QueryValue::period(3, PeriodUnit::months));
    add(Field::createdDate, Op::withinLast, QueryValue::period(1, PeriodUnit::days));
    for (MediaKind kind : allMediaKinds)
        add(Field::kind, Op::is, QueryValue::kind(kind));
    for (MediaOrientation orientation : allMediaOrientations)
        add(Field::orientation, Op::isNot, QueryValue::orientation(orientation));
    add(Field::albumID, Op::is, QueryValue::albumID(std::numeric_limits<std::int64_t>::max()));
    add(Field::isMissing, Op::is, QueryValue::none());
    nodes.emplace_back(QueryGroup(uuid(2), false, {}));
    const MediaQuery query(std::numeric_limits<std::int64_t>::min(), QueryGroup(uuid(1), false, std::move(nodes)));

    const std::optional<QByteArray> text = QueryJSON::write(query);
    ASSERT_TRUE(text);
    const MediaQuery read = QueryJSON::read(*text);
    EXPECT_EQ(read, query);
    EXPECT_EQ(QueryJSON::write(read), text);
}

TEST(QueryJSON, WritingFailsOnNumbersThatAreNotFinite)
{
    const double bad[] = { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity() };
    for (double number : bad) {
        EXPECT_FALSE(QueryJSON::write(MediaQuery(1,
            QueryGroup(uuid(1), true, { QueryRule(uuid(2), Field::rating, Op::less, QueryValue::number(number)) }))));
        EXPECT_FALSE(QueryJSON::write(MediaQuery(1,
            QueryGroup(uuid(1), true,
                { QueryGroup(uuid(3), true,
                    { QueryRule(uuid(2), Field::captureDate, Op::between, QueryValue::date(Date {}),
                        QueryValue::date(Date { number })) }) }))));
    }
}

} // namespace
