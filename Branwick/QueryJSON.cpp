/*
 * Turns stored query text into a MediaQuery and back. Reading parses the whole text first, then
 * walks it top down with Place, a JSON value paired with its path, so the first problem throws a
 * QueryJSONError that names its position. Type and range are checked before a value reaches the
 * model, and a union object must hold exactly one known case name. Writing nests the same shapes:
 * payload wraps the content, unionObject names the case, and a number that is not finite ends the
 * whole write through NotFinite. The functions keep no state between calls.
 */
#include "QueryJSON.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace Branwick {

// The base class is initialised before the members, so the what() text is built while path and
// description are still intact; only then are they moved. An empty path leaves out the "path: "
// prefix.
QueryJSONError::QueryJSONError(Kind kind, QString path, QString description)
    : std::runtime_error((path.isEmpty() ? description : path + QStringLiteral(": ") + description).toStdString())
    , m_kind(kind)
    , m_path(std::move(path))
    , m_description(std::move(description))
{
}

namespace QueryJSON {

namespace {
using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;
using Kind = QueryJSONError::Kind;

const QString wrongKeyCount = QStringLiteral("Invalid number of keys found, expected one.");

// What is being read, for the error's path.
struct Place {
    // A reference into the parsed document, not a copy, so a Place must not outlive the Json it
    // was made from.
    const Json& value;
    QString path;

    // An empty path gets no leading dot: "root" from the top, then "root.nodes", and after
    // element(0) a member "rule" gives "root.nodes[0].rule".
    Place member(const char* name, const Json& child) const
    {
        return { child, path.isEmpty() ? QString::fromLatin1(name) : path + u'.' + QString::fromLatin1(name) };
    }
    Place element(size_t index, const Json& child) const
    {
        return { child, path + u'[' + QString::number(index) + u']' };
    }
    [[noreturn]] void fail(Kind kind, const QString& description) const
    {
        throw QueryJSONError(kind, path, description);
    }
};

// Hands the same place back, so the check can wrap an expression in the middle of a larger one, as
// readCase and readGroup do for payloads.
Place requireObject(const Place& place)
{
    if (!place.value.is_object())
        place.fail(Kind::typeMismatch, QStringLiteral("expected an object"));
    return place;
}

// A required member; null counts as missing.
Place required(const Place& object, const char* name)
{
    const auto found = object.value.find(name);
    // The failure is raised on the enclosing object, so the path leads to the parent and the
    // description carries the name of the member.
    if (found == object.value.end() || found->is_null())
        object.fail(Kind::missingMember, QStringLiteral("missing member \"%1\"").arg(QLatin1String(name)));
    return object.member(name, *found);
}

QString readString(const Place& place)
{
    if (!place.value.is_string())
        place.fail(Kind::typeMismatch, QStringLiteral("expected text"));
    return QString::fromStdString(place.value.get_ref<const std::string&>());
}

bool readBool(const Place& place)
{
    if (!place.value.is_boolean())
        place.fail(Kind::typeMismatch, QStringLiteral("expected a Boolean"));
    return place.value.get<bool>();
}

double readDouble(const Place& place)
{
    if (!place.value.is_number())
        place.fail(Kind::typeMismatch, QStringLiteral("expected a number"));
    const double number = place.value.get<double>();
    // The parser already refuses numbers beyond the double range; evaluation relies on finite ones.
    if (!std::isfinite(number))
        place.fail(Kind::invalidValue, QStringLiteral("the number is not finite"));
    return number;
}

// A whole number that fits a signed 64-bit integer; a float form with no fraction is accepted.
std::int64_t readInteger(const Place& place)
{
    const Json& value = place.value;
    // The JSON library reports unsigned numbers as integers too, so they are excluded here and go
    // through the range check below.
    if (value.is_number_integer() && !value.is_number_unsigned())
        return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        // Anything above 9223372036854775807 would turn negative in the conversion to a signed
        // integer.
        if (number > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            place.fail(Kind::invalidValue, QStringLiteral("the number does not fit a 64-bit integer"));
        return std::int64_t(number);
    }
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // The bounds differ on purpose: -2^63 fits a signed 64-bit integer, while 2^63 is a valid
        // double but one too large. So 3.0 reads as 3, and 3.5 is refused because trunc changes
        // it. The range test must come before the conversion, which is undefined for a double out
        // of range.
        if (std::isfinite(number) && std::trunc(number) == number && number >= -0x1.0p63 && number < 0x1.0p63)
            return std::int64_t(number);
        place.fail(Kind::invalidValue, QStringLiteral("the number is not a 64-bit integer"));
    }
    place.fail(Kind::typeMismatch, QStringLiteral("expected an integer"));
}

QUuid readUuid(const Place& place)
{
    const QString text = readString(place);
    // Insists on 36 characters, with hyphens at positions 8, 13, 18 and 23 and hexadecimal digits
    // of either case elsewhere. QUuid::fromString also takes a braced form, which is 38 characters
    // long and is refused here.
    bool wellFormed = text.size() == 36;
    for (qsizetype index = 0; wellFormed && index < text.size(); ++index) {
        const char16_t c = text[index].unicode();
        if (index == 8 || index == 13 || index == 18 || index == 23)
            wellFormed = c == u'-';
        else
            wellFormed = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    }
    const QUuid id = wellFormed ? QUuid::fromString(text) : QUuid();
    if (!wellFormed || (id.isNull() && text != QStringLiteral("00000000-0000-0000-0000-000000000000")))
        place.fail(Kind::invalidValue, QStringLiteral("not a UUID"));
    return id;
}

// The one member of a union object whose name is a case name; other members do not count.
template <class Case, size_t N> std::pair<Case, Place> readCase(const Place& place, const std::array<Case, N>& cases)
{
    requireObject(place);
    // Optional because Place holds a reference and so has neither a default state nor assignment;
    // emplace builds a new pair in place for each match.
    std::optional<std::pair<Case, Place>> found;
    int count = 0;
    for (auto member = place.value.begin(); member != place.value.end(); ++member) {
        const QString name = QString::fromStdString(member.key());
        for (Case candidate : cases) {
            if (rawValue(candidate) == name) {
                ++count;
                // A payload that is not an object fails here, before the count is looked at, so
                // the error names that member and not the union object around it.
                found.emplace(candidate, requireObject(place.member(member.key().c_str(), member.value())));
            }
        }
    }
    // Covers both ends: no known case name leaves the count at 0 and found empty, two known names
    // bring it to 2. Only a count of 1 makes the dereference below valid.
    if (count != 1)
        place.fail(Kind::typeMismatch, wrongKeyCount);
    return *found;
}

QueryValue readValue(const Place& place)
{
    using Case = QueryValue::Case;
    constexpr std::array<Case, 8> cases { Case::string, Case::number, Case::date, Case::period, Case::kind,
        Case::orientation, Case::albumID, Case::none };
    const auto [valueCase, payload] = readCase(place, cases);
    switch (valueCase) {
    case Case::string:
        return QueryValue::string(readString(required(payload, "_0")));
    case Case::number:
        return QueryValue::number(readDouble(required(payload, "_0")));
    case Case::date:
        return QueryValue::dateSinceReferenceDate(readDouble(required(payload, "_0")));
    case Case::period: {
        const std::int64_t count = readInteger(required(payload, "_0"));
        const Place unitPlace = required(payload, "_1");
        const std::optional<PeriodUnit> unit = periodUnitFromRaw(readString(unitPlace));
        // Raised on the place of the unit, not of the whole value, so the path ends in "_1".
        if (!unit)
            unitPlace.fail(Kind::invalidValue, QStringLiteral("unknown period unit"));
        return QueryValue::period(count, *unit);
    }
    case Case::kind: {
        const Place raw = required(payload, "_0");
        const std::optional<MediaKind> kind = mediaKindFromRaw(readInteger(raw));
        if (!kind)
            raw.fail(Kind::invalidValue, QStringLiteral("unknown media kind"));
        return QueryValue::kind(*kind);
    }
    case Case::orientation: {
        const Place raw = required(payload, "_0");
        const std::optional<MediaOrientation> orientation = mediaOrientationFromRaw(readString(raw));
        if (!orientation)
            raw.fail(Kind::invalidValue, QStringLiteral("unknown orientation"));
        return QueryValue::orientation(*orientation);
    }
    case Case::albumID:
        return QueryValue::albumID(readInteger(required(payload, "_0")));
    // Nothing inside the payload is read, but readCase has already required it to be an object,
    // which writeValue supplies as an empty one.
    case Case::none:
        return QueryValue::none();
    }
    return QueryValue::none();
}

// Only the metadata case carries content, the key under "_0". The payload of another case must
// still be an object, though its members are ignored.
QueryField readField(const Place& place)
{
    const auto [fieldCase, payload] = readCase(place, allQueryFieldCases);
    if (fieldCase == QueryField::Case::metadata)
        return QueryField::metadata(readString(required(payload, "_0")));
    return QueryField(fieldCase);
}

QueryRule readRule(const Place& place)
{
    requireObject(place);
    const QUuid id = readUuid(required(place, "id"));
    QueryField field = readField(required(place, "field"));
    const Place opPlace = required(place, "op");
    const std::optional<QueryOperator> op = queryOperatorFromRaw(readString(opPlace));
    if (!op)
        opPlace.fail(Kind::invalidValue, QStringLiteral("unknown operator"));
    QueryValue value = readValue(required(place, "value"));
    std::optional<QueryValue> secondValue;
    const auto second = place.value.find("secondValue");
    // An absent or null second value gives an empty optional. If it is there, it has to read as a
    // complete value, or the whole rule fails.
    if (second != place.value.end() && !second->is_null())
        secondValue = readValue(place.member("secondValue", *second));
    return QueryRule(id, std::move(field), *op, std::move(value), std::move(secondValue));
}

QueryGroup readGroup(const Place& place, int depth)
{
    // The root comes in at depth 0 and each nested group adds one, so a group at exactly
    // maximumGroupDepth still reads and the next level down is refused. Checking before anything
    // else in the group bounds the recursion for hostile or damaged text.
    if (depth > maximumGroupDepth)
        place.fail(Kind::tooDeep, QStringLiteral("groups are nested too deeply"));
    requireObject(place);
    const QUuid id = readUuid(required(place, "id"));
    const bool matchAll = readBool(required(place, "matchAll"));
    const Place nodesPlace = required(place, "nodes");
    if (!nodesPlace.value.is_array())
        nodesPlace.fail(Kind::typeMismatch, QStringLiteral("expected an array"));
    std::vector<QueryNode> nodes;
    nodes.reserve(nodesPlace.value.size());
    for (size_t index = 0; index < nodesPlace.value.size(); ++index) {
        const Place nodePlace = nodesPlace.element(index, nodesPlace.value[index]);
        constexpr std::array<QStringView, 2> cases { u"rule", u"group" };
        requireObject(nodePlace);
        int count = 0;
        bool isRule = false;
        // Set together with the count, so it is null only while the count is 0. The count check
        // below throws in that case, before the pointer is dereferenced.
        const Json* payload = nullptr;
        for (auto member = nodePlace.value.begin(); member != nodePlace.value.end(); ++member) {
            const QString name = QString::fromStdString(member.key());
            if (name == cases[0] || name == cases[1]) {
                ++count;
                isRule = name == cases[0];
                payload = &member.value();
            }
        }
        if (count != 1)
            nodePlace.fail(Kind::typeMismatch, wrongKeyCount);
        // A node is wrapped twice, as {"rule":{"_0":{...}}}: the case name leads to the payload
        // object, and its "_0" to the rule or group itself.
        const Place payloadPlace = requireObject(nodePlace.member(isRule ? "rule" : "group", *payload));
        const Place content = required(payloadPlace, "_0");
        if (isRule)
            nodes.emplace_back(readRule(content));
        else
            nodes.emplace_back(readGroup(content, depth + 1));
    }
    return QueryGroup(id, matchAll, std::move(nodes));
}

// Writing fails on the first number that is not finite.
struct NotFinite { };

OrderedJson number(double value)
{
    // The JSON library would write such a number as null, which the reader treats as a missing
    // member. Throwing gives up the whole text instead.
    if (!std::isfinite(value))
        throw NotFinite {};
    // Whole numbers are written without a fraction, as integers are.
    if (std::trunc(value) == value && std::abs(value) < 0x1.0p53)
        return std::int64_t(value);
    return value;
}

OrderedJson text(const QString& value)
{
    return value.toStdString();
}

OrderedJson uuid(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper().toStdString();
}

OrderedJson unionObject(const QString& caseName, OrderedJson payload)
{
    OrderedJson object = OrderedJson::object();
    object[caseName.toStdString()] = std::move(payload);
    return object;
}

OrderedJson payload(OrderedJson first)
{
    OrderedJson object = OrderedJson::object();
    object["_0"] = std::move(first);
    return object;
}

OrderedJson writeValue(const QueryValue& value)
{
    // Stays an empty object when none of the accessors below returns a pointer, so a value without
    // content still gets the object that readCase demands.
    OrderedJson content = OrderedJson::object();
    if (const QString* string = value.asString())
        content = payload(text(*string));
    else if (const double* numeric = value.asNumber())
        content = payload(number(*numeric));
    else if (const double* date = value.asSecondsSinceReferenceDate())
        content = payload(number(*date));
    else if (const QueryPeriod* period = value.asPeriod()) {
        content = payload(period->count);
        content["_1"] = text(rawValue(period->unit));
    } else if (const MediaKind* kind = value.asKind())
        content = payload(rawValue(*kind));
    else if (const MediaOrientation* orientation = value.asOrientation())
        content = payload(text(rawValue(*orientation)));
    else if (const std::int64_t* album = value.asAlbumID())
        content = payload(*album);
    return unionObject(rawValue(value.valueCase()), std::move(content));
}

OrderedJson writeField(const QueryField& field)
{
    if (field.fieldCase == QueryField::Case::metadata)
        return unionObject(rawValue(field.fieldCase), payload(text(field.metadataKey)));
    return unionObject(rawValue(field.fieldCase), OrderedJson::object());
}

OrderedJson writeGroup(const QueryGroup& group);

OrderedJson writeRule(const QueryRule& rule)
{
    // An ordered object keeps members in the order they are inserted, so the order of these
    // statements is the order in the text.
    OrderedJson object = OrderedJson::object();
    object["id"] = uuid(rule.id);
    object["field"] = writeField(rule.field);
    object["op"] = text(rawValue(rule.op));
    object["value"] = writeValue(rule.value);
    // Left out when absent, not written as null; readRule takes both as no second value.
    if (rule.secondValue)
        object["secondValue"] = writeValue(*rule.secondValue);
    return object;
}

OrderedJson writeGroup(const QueryGroup& group)
{
    OrderedJson object = OrderedJson::object();
    object["id"] = uuid(group.id);
    object["matchAll"] = group.matchAll;
    // Created explicitly as an array so that a group without nodes is written as []. A default
    // JSON value would be null, which the reader reports as a missing member.
    OrderedJson nodes = OrderedJson::array();
    for (const QueryNode& node : group.nodes) {
        if (const QueryRule* rule = node.rule())
            nodes.push_back(unionObject(QStringLiteral("rule"), payload(writeRule(*rule))));
        else
            nodes.push_back(unionObject(QStringLiteral("group"), payload(writeGroup(*node.group()))));
    }
    object["nodes"] = std::move(nodes);
    return object;
}
} // namespace

MediaQuery read(QByteArrayView text)
{
    const char* begin = text.data();
    // The last argument turns the parser's syntax exceptions off; bad text comes back as a
    // discarded value, which the next check turns into a QueryJSONError of kind notJSON.
    Json document = Json::parse(begin, begin + text.size(), nullptr, false);
    if (document.is_discarded())
        throw QueryJSONError(Kind::notJSON, {}, QStringLiteral("not valid JSON text"));
    // Refers to document, which therefore has to stay alive until the root group has been read.
    const Place top { document, {} };
    requireObject(top);
    const std::int64_t version = readInteger(required(top, "version"));
    QueryGroup root = readGroup(required(top, "root"), 0);
    return MediaQuery(version, std::move(root));
}

std::optional<MediaQuery> tryRead(QByteArrayView text) noexcept
{
    try {
        return read(text);
    } catch (const std::exception&) {
        // Also the parser's own failures (out of memory): the album has no query.
        return std::nullopt;
    }
}

std::optional<QByteArray> write(const MediaQuery& query)
{
    try {
        OrderedJson object = OrderedJson::object();
        object["version"] = query.version;
        object["root"] = writeGroup(query.root);
        // An indent of -1 gives the compact form, and false leaves non-ASCII characters as UTF-8.
        // The replace handler substitutes invalid UTF-8, where the default handler would throw an
        // exception that is not caught here.
        return QByteArray::fromStdString(object.dump(-1, ' ', false, OrderedJson::error_handler_t::replace));
    } catch (const NotFinite&) {
        return std::nullopt;
    }
}

} // namespace QueryJSON

} // namespace Branwick
