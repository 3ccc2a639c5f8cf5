/*
 * Works out the facet values of an item (day, device, place) and turns counted values into the
 * sorted, labelled rows of a model. Dates and places are handled as lists of components: matching
 * a term, summing counts and ordering rows all compare component by component, while the other
 * kinds compare whole texts. Days go through FacetDays, which shifts an instant by a zone offset,
 * splits it into calendar parts and packs them into one number that dateFacetKey prints. Labels
 * are made while a model is built, with the locale and calendar passed in.
 */
#include "Facet.h"

#include "ContentType.h"
#include "MediaFormat.h"
#include "SearchToken.h"

#include <QCollator>
#include <QDate>
#include <QHashFunctions>
#include <QStringTokenizer>
#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace Branwick {

namespace {
struct KindInfo {
    const char* raw;
    const char* title;
    const char* symbol;
};
// Indexed by the numeric value of FacetKind, so the rows must stay in the order of the
// enumeration.
constexpr std::array<KindInfo, 7> kindInfo { {
    { "keyword", "Keywords", "tag" },
    { "person", "People", "person" },
    { "category", "Categories", "folder" },
    { "fileType", "File Types", "doc" },
    { "device", "Devices", "camera" },
    { "date", "Dates", "calendar" },
    { "place", "Places", "mappin.and.ellipse" },
} };

bool isTrimmedSpace(QChar c)
{
    // A tab is a control character, not in the space separator category, so it needs its own test.
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QString trimmedSpaces(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isTrimmedSpace(text[start]))
        ++start;
    while (end > start && isTrimmedSpace(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

// Spaces, tabs and the line and paragraph breaks.
QString trimmedSpacesAndBreaks(const QString& text)
{
    const auto trimmed = [](QChar c) {
        // The breaks named one by one are control characters, which the line and paragraph
        // separator categories do not cover.
        return isTrimmedSpace(c) || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' || c == QChar(0x85)
            || c.category() == QChar::Separator_Line || c.category() == QChar::Separator_Paragraph;
    };
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && trimmed(text[start]))
        ++start;
    while (end > start && trimmed(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

QList<QStringView> components(QStringView value, QChar separator)
{
    // Empty parts are dropped, so doubled, leading or trailing separators add no component.
    return value.split(separator, Qt::SkipEmptyParts);
}

const QCollator& caseInsensitiveCollator()
{
    // Made on a thread's first use and then kept: a later change of the default locale does not
    // reach it.
    thread_local QCollator collator = [] {
        QCollator made;
        made.setCaseSensitivity(Qt::CaseInsensitive);
        return made;
    }();
    return collator;
}

// Days since 1970-01-01 → Gregorian year, month, day.
void civilFromDays(std::int64_t days, std::int64_t& year, unsigned& month, unsigned& day)
{
    // Moves the origin to 0000-03-01. Years that begin in March have the leap day at their end, so
    // month lengths follow one formula. Day 0 becomes 719468.
    days += 719468;
    // The Gregorian calendar repeats every 146097 days, or 400 years. Integer division rounds
    // towards zero, so negative counts are first lowered to round down: -1 gives era -1, not 0.
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = unsigned(days - era * 146097);
    // Takes out the leap days before dividing by 365. For day 0, era is 4 and dayOfEra 135080,
    // giving (135080 - 92 + 3 - 0) / 365 = 369, the March-based year 1969.
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    year = std::int64_t(yearOfEra) + era * 400;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Counts months from March as 0, five months taking 153 days. Continuing the example,
    // dayOfYear 306 gives shifted 10, day 1 and month 1; January and February belong to the next
    // civil year, so the result is 1970-01-01.
    const unsigned shifted = (5 * dayOfYear + 2) / 153;
    day = dayOfYear - (153 * shifted + 2) / 5 + 1;
    month = shifted < 10 ? shifted + 3 : shifted - 9;
    if (month <= 2)
        ++year;
}
} // namespace

QString rawValue(FacetKind kind)
{
    return QLatin1String(kindInfo[std::size_t(kind)].raw);
}

std::optional<FacetKind> facetKindFromRaw(QStringView raw)
{
    for (FacetKind kind : allFacetKinds) {
        if (raw == QLatin1String(kindInfo[std::size_t(kind)].raw))
            return kind;
    }
    return std::nullopt;
}

QString title(FacetKind kind)
{
    return QLatin1String(kindInfo[std::size_t(kind)].title);
}

QString symbolName(FacetKind kind)
{
    return QLatin1String(kindInfo[std::size_t(kind)].symbol);
}

bool FacetTerm::matches(QStringView termValue, QStringView itemValue, FacetKind kind)
{
    if (!hasPathValues(kind))
        return termValue == itemValue;
    // Walks both without splitting them: this runs per item in facet tests and counts.
    const QChar separator = pathSeparator(kind);
    // The item's components are read in step with the term's. Whole components must agree, so
    // "Fran" does not match "France/Paris". An item that runs out first fails ("2024" against the
    // term "2024-05"), and a term without components matches every item.
    auto item = qTokenize(itemValue, separator, Qt::SkipEmptyParts);
    auto itemAt = item.begin();
    for (QStringView component : qTokenize(termValue, separator, Qt::SkipEmptyParts)) {
        if (itemAt == item.end() || *itemAt != component)
            return false;
        ++itemAt;
    }
    return true;
}

QString FacetTerm::displayLabel(FacetKind kind, const QString& value, const QLocale& locale, const Calendar& calendar)
{
    switch (kind) {
    case FacetKind::place: {
        // "France/Paris" is labelled "Paris"; a value without a slash is its own label.
        const qsizetype slash = value.lastIndexOf(u'/');
        return slash < 0 ? value : value.mid(slash + 1);
    }
    case FacetKind::date:
        return MediaFormat::dateTermLabel(value, locale, calendar);
    case FacetKind::fileType:
        return fileTypeDescription(value);
    default:
        return value;
    }
}

size_t qHash(const FacetTerm& term, size_t seed)
{
    return qHashMulti(seed, rawValue(term.kind), term.value);
}

std::map<FacetKind, std::vector<FacetTerm>> facetTermsByKind(const std::set<FacetTerm>& terms)
{
    std::map<FacetKind, std::vector<FacetTerm>> byKind;
    // The set is ordered by kind and then value, so each vector comes out sorted by value.
    for (const FacetTerm& term : terms)
        byKind[term.kind].push_back(term);
    return byKind;
}

// --- Dates ---

FacetDays::FacetDays(Calendar calendar)
    : m_calendar(std::move(calendar))
    , m_gregorian(m_calendar.system.isGregorian())
{
}

int FacetDays::zoneOffsetAt(double seconds)
{
    // Finds the first span that starts after the instant. As the spans are disjoint, only the one
    // before it can hold the instant.
    const auto found = std::upper_bound(
        m_spans.begin(), m_spans.end(), seconds, [](double at, const Span& span) { return at < span.start; });
    if (found != m_spans.begin() && seconds < std::prev(found)->end)
        return std::prev(found)->offset;
    // The zone's offset holds between two transitions: remember the whole span.
    const qint64 msecs = qint64(std::floor(seconds * 1000));
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
    Span span { seconds, seconds + 1, m_calendar.timeZone.offsetFromUtc(at) };
    // The search is for transitions before the given time. The added millisecond lets a transition
    // exactly at this instant count as the start of its span.
    const QTimeZone::OffsetData previous = m_calendar.timeZone.previousTransition(at.addMSecs(1));
    const QTimeZone::OffsetData next = m_calendar.timeZone.nextTransition(at);
    // Without a transition on one side, the span runs to a bound of 1e15 seconds there.
    span.start = previous.atUtc.isValid() ? double(previous.atUtc.toMSecsSinceEpoch()) / 1000 : -1e15;
    span.end = next.atUtc.isValid() ? double(next.atUtc.toMSecsSinceEpoch()) / 1000 : 1e15;
    // When the transitions found do not enclose the instant, the offset is kept for one
    // millisecond only and not applied to its neighbours.
    if (!(span.start <= seconds && seconds < span.end))
        span = Span { seconds, seconds + 0.001, span.offset };
    // Keep the spans disjoint; a span that would overlap one held is not kept.
    const auto place = std::upper_bound(
        m_spans.begin(), m_spans.end(), span.start, [](double s, const Span& held) { return s < held.start; });
    const bool overlapsBefore = place != m_spans.begin() && std::prev(place)->end > span.start;
    const bool overlapsAfter = place != m_spans.end() && place->start < span.end;
    // Past 4096 spans nothing more is remembered. The offset returned is the same either way; only
    // the lookup is repeated next time.
    if (!overlapsBefore && !overlapsAfter && m_spans.size() < 4096)
        m_spans.insert(place, span);
    return span.offset;
}

std::optional<std::uint32_t> FacetDays::dayIn(double seconds, std::optional<int> fixedOffset)
{
    // Must come first: the conversions to integers below are undefined for NaN, infinities and
    // values too large for the type.
    if (!std::isfinite(seconds) || !Date::inRange(seconds))
        return std::nullopt;
    const int offset = fixedOffset ? *fixedOffset : zoneOffsetAt(seconds);
    // Shifts to local time before cutting into days, rounding down so that instants before 1970
    // land on the right day. 82800 seconds (23:00 on 1970-01-01) with an offset of 7200 gives
    // 90000, which is day 1, January 2.
    const auto days = std::int64_t(std::floor((seconds + offset) / 86400));
    std::int64_t year = 0;
    unsigned month = 0;
    unsigned day = 0;
    if (m_gregorian) {
        civilFromDays(days, year, month, day);
    } else {
        // 2440588 is the Julian day number of 1970-01-01. Other calendar systems give their own
        // year, month and day, and these are what gets packed.
        const QCalendar::YearMonthDay parts = m_calendar.system.partsFromDate(QDate::fromJulianDay(days + 2440588));
        if (!parts.isValid())
            return std::nullopt;
        year = parts.year;
        month = unsigned(parts.month);
        day = unsigned(parts.day);
    }
    // The packed form has four digits for the year. The check also keeps a negative year out of
    // the unsigned conversion.
    if (year < 0 || year > 9999)
        return std::nullopt;
    // 2024, 5 and 17 become 20240517, so packed days compare as numbers in date order.
    return std::uint32_t(year * 10000 + month * 100 + day);
}

std::optional<std::uint32_t> FacetDays::day(std::optional<Date> captureDate, std::optional<std::int64_t> captureOffset,
    std::optional<Date> createdAt, std::optional<Date> eventDate)
{
    // The first date present decides alone: if it is out of range the result is none, and the
    // later ones are not tried. The capture offset is not applied to an event date.
    if (eventDate)
        return dayIn(eventDate->secondsSince1970, std::nullopt);
    if (captureDate) {
        std::optional<int> fixed;
        // An offset for which no zone can be made is ignored, and the capture date is read in the
        // calendar's zone instead.
        if (captureOffset && Calendar::fixedOffsetZone(*captureOffset))
            fixed = int(*captureOffset);
        return dayIn(captureDate->secondsSince1970, fixed);
    }
    if (createdAt)
        return dayIn(createdAt->secondsSince1970, std::nullopt);
    return std::nullopt;
}

QString dateFacetKey(std::uint32_t packedDay)
{
    // Undoes the packing: 20240517 gives 2024, then 202405 % 100 = 5, then 17, printed as
    // "2024-05-17". The zero padding lets keys sort as text in date order.
    return QString::asprintf("%04u-%02u-%02u", packedDay / 10000, packedDay / 100 % 100, packedDay % 100);
}

std::optional<QString> dateFacetKey(std::optional<Date> captureDate, std::optional<std::int64_t> captureOffset,
    std::optional<Date> createdAt, std::optional<Date> eventDate, const Calendar& calendar)
{
    // The offset cache lasts for this one call. For many items, keep one FacetDays and call its
    // day method.
    FacetDays days(calendar);
    const std::optional<std::uint32_t> day = days.day(captureDate, captureOffset, createdAt, eventDate);
    if (!day)
        return std::nullopt;
    return dateFacetKey(*day);
}

// --- Devices and places ---

std::optional<QString> facetDeviceName(QStringView makeText, QStringView modelText)
{
    const auto text = [](QStringView value) -> std::optional<QString> {
        QString trimmed = trimmedSpacesAndBreaks(value.toString());
        if (trimmed.isEmpty())
            return std::nullopt;
        return trimmed;
    };
    const std::optional<QString> make = text(makeText);
    const std::optional<QString> model = text(modelText);
    if (!make)
        return model;
    if (!model)
        return make;
    // Case is ignored and the make may stand anywhere in the model: "Acme" with "ACME One" gives
    // "ACME One", while "Acme" with "One" gives "Acme One".
    if (QLocale().toLower(*model).contains(QLocale().toLower(*make)))
        return model;
    return *make + u' ' + *model;
}

std::optional<QString> facetDeviceName(const MetadataValues& values)
{
    // A missing key and a value that is not text both give an empty view, which the overload below
    // treats as no make or model. The views point into values, which outlives the call.
    const auto text = [&](const QString& key) -> QStringView {
        const auto found = values.constFind(key);
        if (found == values.constEnd())
            return {};
        const QString* value = std::get_if<QString>(&found->value);
        return value ? QStringView(*value) : QStringView();
    };
    return facetDeviceName(text(QStringLiteral("TIFF.Make")), text(QStringLiteral("TIFF.Model")));
}

std::optional<QString> cellPlaceValue(
    std::optional<double> latitude, std::optional<double> longitude, const PlaceCellNames& cells)
{
    if (!latitude || !longitude || cells.empty())
        return std::nullopt;
    // Coordinates are looked up by the cell they fall in, so all points of a cell share one place.
    const auto found = cells.find(PlaceGeocoder::cellKey(*latitude, *longitude));
    if (found == cells.end())
        return std::nullopt;
    const PlaceGeocoder::Resolved& place = found->second;
    if (place.country && place.city)
        return *place.country + u'/' + *place.city;
    if (place.country)
        return place.country;
    return place.city;
}

std::optional<QString> placeValue(const std::optional<QString>& annotationCountry,
    const std::optional<QString>& annotationCity, const std::optional<QString>& cellPlace)
{
    // Annotation and cell are never mixed. Without an annotated country the annotated city is
    // ignored and the cell's place is used; an annotated country without a city does not borrow
    // the cell's city.
    const QString country = annotationCountry ? trimmedSpaces(*annotationCountry) : QString();
    if (country.isEmpty())
        return cellPlace;
    const QString city = annotationCity ? trimmedSpaces(*annotationCity) : QString();
    return city.isEmpty() ? country : country + u'/' + city;
}

QString fileTypeDescription(const QString& identifier)
{
    return ContentType::description(identifier).value_or(identifier);
}

// --- Model ---

const FacetModel& FacetModel::empty()
{
    static const FacetModel model;
    return model;
}

bool FacetModel::isEmpty() const
{
    // A kind whose row vector is empty counts as absent.
    return labelCounts.empty() && ratingCounts.empty()
        && std::all_of(rows.begin(), rows.end(), [](const auto& entry) { return entry.second.empty(); });
}

const std::vector<FacetModel::Row>& FacetModel::rowsFor(FacetKind kind) const
{
    // One shared empty vector, so that the reference returned stays valid for a kind without an
    // entry.
    static const std::vector<Row> none;
    const auto found = rows.find(kind);
    return found == rows.end() ? none : found->second;
}

bool FacetModel::pathPrecedes(const QStringList& lhs, const QStringList& rhs, bool descending)
{
    const qsizetype shared = std::min(lhs.size(), rhs.size());
    for (qsizetype i = 0; i < shared; ++i) {
        if (lhs[i] == rhs[i])
            continue;
        // Descending is meant for dates, whose zero-padded components order correctly as plain
        // text, without the collator.
        if (descending)
            return rhs[i] < lhs[i];
        const int order = caseInsensitiveCollator().compare(lhs[i], rhs[i]);
        if (order != 0)
            return order < 0;
        // Equal to the collation but different texts: keep a strict order.
        return lhs[i] < rhs[i];
    }
    // One path leads the other, or they are equal. The shorter goes first in both directions,
    // which puts "2024" above "2024-05" even with the newest first.
    return lhs.size() < rhs.size();
}

FacetModel FacetModel::build(const std::map<FacetKind, std::map<QString, int>>& valueCounts,
    std::map<int, int> labelCounts, std::map<int, int> ratingCounts, const QLocale& locale, const Calendar& calendar)
{
    FacetModel model;
    for (const auto& [kind, counts] : valueCounts) {
        std::vector<Row> rows;
        if (hasPathValues(kind)) {
            const QChar separator = pathSeparator(kind);
            std::map<QString, int> totals;
            for (const auto& [value, count] : counts) {
                if (count < 1)
                    continue;
                const QList<QStringView> parts = components(value, separator);
                QString key;
                for (qsizetype i = 0; i < parts.size(); ++i) {
                    if (i > 0)
                        key += separator;
                    key += parts[i];
                    // Adds the count to every prefix of the value. "2024-05-17" counted 3 and
                    // "2024-05-18" counted 2 give 5 for "2024", 5 for "2024-05", and 3 and 2 for
                    // the days.
                    totals[key] += count;
                }
            }
            struct Node {
                QString key;
                QStringList parts;
                int total;
            };
            std::vector<Node> nodes;
            nodes.reserve(totals.size());
            for (const auto& [key, total] : totals)
                nodes.push_back(Node { key, key.split(separator, Qt::SkipEmptyParts), total });
            const bool descending = kind == FacetKind::date;
            // The map's text order would not do, even for ascending trees: a space sorts before a
            // slash, so "Niger Delta" would come between "Niger" and "Niger/Niamey". Comparing
            // components keeps children under their parent.
            std::sort(nodes.begin(), nodes.end(),
                [&](const Node& a, const Node& b) { return pathPrecedes(a.parts, b.parts, descending); });
            for (const Node& node : nodes) {
                // Every key was built from at least one non-empty component, so depth starts at 0
                // and parts.last() below has an element.
                const int depth = int(node.parts.size()) - 1;
                const QString label = kind == FacetKind::date
                    ? MediaFormat::dateTermMonthLabel(node.key, depth, locale, calendar)
                    : node.parts.last();
                rows.push_back(Row { FacetTerm { kind, node.key }, label, node.total, depth });
            }
        } else {
            for (const auto& [value, count] : counts) {
                if (count < 1)
                    continue;
                const QString label = kind == FacetKind::fileType ? fileTypeDescription(value) : value;
                rows.push_back(Row { FacetTerm { kind, value }, label, count, 0 });
            }
            std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
                const int order = caseInsensitiveCollator().compare(a.label, b.label);
                if (order != 0)
                    return order < 0;
                // Different values can share a label, such as two type identifiers with the same
                // description. Their raw values then fix the order.
                return plainTextLess(a.term.value, b.term.value);
            });
        }
        // Keeps the rule that a kind without rows has no entry, on which comparing two models with
        // == depends.
        if (!rows.empty())
            model.rows.emplace(kind, std::move(rows));
    }
    model.labelCounts = std::move(labelCounts);
    model.ratingCounts = std::move(ratingCounts);
    return model;
}

} // namespace Branwick
