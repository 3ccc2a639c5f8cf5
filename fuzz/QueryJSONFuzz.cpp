// Feeds arbitrary text to the reader of stored rule queries (a smart album's query column comes
// from a catalogue file, anyone's data) and evaluates whatever it accepts. Raw bytes seldom make
// a query, so half of the inputs build a well-formed query from the bytes, write it and damage the
// text in a few places before reading it.
//
// Checked beyond not crashing: a query that reads can be written, and reads back equal.

#include "Branwick/CompiledQuery.h"
#include "Branwick/FinderTag.h"
#include "Branwick/MetadataTable.h"
#include "Branwick/QueryJSON.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <set>
#include <vector>

using namespace Branwick;

namespace {

// The record that rules are matched against, given to RecordItemView as its template argument. All
// its optionals but duration start with a value, so the first match in evaluate() can read filled
// fields and the second, after some are reset, meets empty ones.
struct FuzzItem {
    std::int64_t id = 1;
    std::int64_t rootID = 1;
    QString relativePath = QStringLiteral("2024/B\u00E9ach.jpg");
    QString name = QStringLiteral("B\u00E9ach.jpg");
    MediaKind kind = MediaKind::image;
    std::optional<std::int64_t> fileSize = 1000;
    std::optional<Date> createdAt = Date { 1.7e9 };
    std::optional<Date> modifiedAt = Date { 1.71e9 };
    std::optional<std::int64_t> pixelWidth = 4000;
    std::optional<std::int64_t> pixelHeight = 3000;
    std::optional<double> duration;
    std::optional<Date> captureDate = Date { 1.69e9 };
    std::optional<std::int64_t> captureOffset = 7200;
    bool isMissing = false;
    int rotation = 1;
    std::vector<FinderTag> tags { FinderTag { QStringLiteral("Sea"), 2 } };
    std::set<int> labels { 2 };
    int rating = 3;
    QString rootPath = QStringLiteral("/media/photos/");
};

QString text(FuzzedDataProvider& data)
{
    // Takes at most 12 bytes, fewer where a backslash in the input ends the string. Invalid UTF-8
    // becomes replacement characters.
    return QString::fromUtf8(data.ConsumeRandomLengthString(12));
}

// The kind of value is drawn without regard to the field or operator it will stand beside, so
// mismatched rules arise too.
QueryValue value(FuzzedDataProvider& data)
{
    switch (data.ConsumeIntegralInRange(0, 7)) {
    case 0:
        return QueryValue::string(text(data));
    case 1:
        // The provider draws from the finite range of double, so NaN and infinity do not come from
        // here.
        return QueryValue::number(data.ConsumeFloatingPoint<double>());
    case 2:
        return QueryValue::dateSinceReferenceDate(data.ConsumeFloatingPoint<double>());
    case 3:
        // The index bound is a literal and has to follow the array's length, as in the two enum
        // cases below; the field and operator picks in group() take theirs from size().
        return QueryValue::period(
            data.ConsumeIntegral<std::int64_t>(), allPeriodUnits[data.ConsumeIntegralInRange(0, 3)]);
    case 4:
        return QueryValue::kind(allMediaKinds[data.ConsumeIntegralInRange(0, 2)]);
    case 5:
        return QueryValue::orientation(allMediaOrientations[data.ConsumeIntegralInRange(0, 2)]);
    case 6:
        return QueryValue::albumID(data.ConsumeIntegral<std::int64_t>());
    default:
        return QueryValue::none();
    }
}

// Recursion ends at depth 4: starting from 0 that gives at most five nested levels, each with up
// to four nodes. At the deepest level no bool is consumed and each node is a rule.
QueryGroup group(FuzzedDataProvider& data, int depth)
{
    std::vector<QueryNode> nodes;
    const int count = data.ConsumeIntegralInRange(0, 4);
    // Once the input is used up the provider returns the minimum of each range, so going on would
    // just add the same rule again.
    for (int index = 0; index < count && data.remaining_bytes() > 0; ++index) {
        if (depth < 4 && data.ConsumeBool()) {
            nodes.emplace_back(group(data, depth + 1));
            continue;
        }
        const QueryField::Case fieldCase
            = allQueryFieldCases[data.ConsumeIntegralInRange<size_t>(0, allQueryFieldCases.size() - 1)];
        QueryField field
            = fieldCase == QueryField::Case::metadata ? QueryField::metadata(text(data)) : QueryField(fieldCase);
        const QueryOperator op
            = allQueryOperators[data.ConsumeIntegralInRange<size_t>(0, allQueryOperators.size() - 1)];
        QueryValue first = value(data);
        std::optional<QueryValue> second;
        if (data.ConsumeBool())
            second = value(data);
        // The ids come from Qt's random generator and not from the input, so the same bytes do not
        // build an identical query twice.
        nodes.emplace_back(QueryRule(QUuid::createUuid(), std::move(field), op, std::move(first), std::move(second)));
    }
    return QueryGroup(QUuid::createUuid(), data.ConsumeBool(), std::move(nodes));
}

// A written query with some bytes replaced, inserted or removed.
QByteArray damaged(FuzzedDataProvider& data)
{
    std::optional<QByteArray> written
        = QueryJSON::write(MediaQuery(data.ConsumeIntegral<std::int64_t>(), group(data, 0)));
    // A query the writer refuses becomes empty input, which tryRead still gets to see.
    if (!written)
        return {};
    QByteArray bytes = *written;
    // With zero edits the text stays whole, so undamaged queries take the round trip as well.
    const int edits = data.ConsumeIntegralInRange(0, 3);
    for (int edit = 0; edit < edits && !bytes.isEmpty(); ++edit) {
        // The loop's check for emptiness keeps this upper bound from falling to -1 after a
        // removal.
        const qsizetype at = data.ConsumeIntegralInRange<qsizetype>(0, bytes.size() - 1);
        switch (data.ConsumeIntegralInRange(0, 2)) {
        case 0:
            bytes[at] = char(data.ConsumeIntegral<std::uint8_t>());
            break;
        case 1:
            bytes.insert(at, QByteArray::fromStdString(data.ConsumeRandomLengthString(8)));
            break;
        default:
            bytes.remove(at, data.ConsumeIntegralInRange<qsizetype>(1, 8));
        }
    }
    return bytes;
}

void evaluate(const MediaQuery& query)
{
    static const MetadataValues metadata {
        { QStringLiteral("GPS.Latitude"), { 48.85 } },
        { QStringLiteral("EXIF.ISO"), { 400.0 } },
        { QStringLiteral("IPTC.Keywords"), { QStringList { QStringLiteral("Sea") } } },
        { QStringLiteral("EXIF.Flash"), { true } },
        { QStringLiteral("TIFF.Make"), { QStringLiteral("Canon") } },
    };
    QueryContext context;
    context.now = Date { 1.72e9 };
    context.calendar.timeZone = QTimeZone("Europe/Paris");
    // The vector is built as one element of value 1, so album 1 holds item 1 alone.
    context.albumMembership.emplace(1, std::make_shared<const std::vector<std::int64_t>>(1, 1));
    // Built on the first call and shared by later ones, since neither the table nor the metadata
    // depends on the input.
    static const std::shared_ptr<const MetadataTable> table = [] {
        MetadataTable::Builder builder;
        builder.addItem(1, metadata);
        return std::make_shared<const MetadataTable>(builder.take());
    }();
    context.metadata = table;
    const BoundQuery bound = CompiledQuery(query).bind(context);
    FuzzItem item;
    // The results of both matches are dropped: what counts is that evaluation ends without a
    // crash.
    bound.matches(RecordItemView<FuzzItem>(item));
    // Item 2 is in neither the album nor the metadata table.
    item.id = 2;
    item.pixelWidth.reset();
    // The smallest 64-bit value, which overflows when negated or when anything positive is
    // subtracted.
    item.captureOffset = std::numeric_limits<std::int64_t>::min();
    item.modifiedAt.reset();
    item.tags.clear();
    item.rootPath.clear();
    bound.matches(RecordItemView<FuzzItem>(item));
    query.isBlank();
    query.ruleCount();
    query.usesAnnotationFields();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    FuzzedDataProvider data(bytes, size);
    // The provider takes integers from the end of the input, so the lowest bit of the last byte
    // decides. Text ending in a newline (10, even) is read raw without that byte; text ending in a
    // closing brace (125, odd) feeds damaged() instead.
    const QByteArray input
        = data.ConsumeBool() ? damaged(data) : QByteArray::fromStdString(data.ConsumeRemainingBytesAsString());
    const std::optional<MediaQuery> query = QueryJSON::tryRead(input);
    if (!query)
        return 0;
    const std::optional<QByteArray> written = QueryJSON::write(*query);
    if (!written)
        std::abort(); // what reads must write
    // Values are compared, not bytes, so the written text may differ from the input.
    const std::optional<MediaQuery> again = QueryJSON::tryRead(*written);
    if (!again || !(*again == *query))
        std::abort();
    evaluate(*query);
    return 0;
}
