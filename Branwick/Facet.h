#pragma once

// The values by which the organize panel narrows the display: an item's keywords, people and
// categories, its file type, the device that made it, its date and its place. A selected value is
// a FacetTerm; the counted values of many items are a FacetModel, flat for most kinds and as
// component trees (year, month, day; country, city) for dates and places.
//
// Plain values and pure functions of their arguments; any thread. Labels that depend on the
// locale and the calendar are worked out where a model is built.

#include "Calendar.h"
#include "Date.h"
#include "MetadataFieldValue.h"
#include "PlaceGeocoder.h"

#include <QLocale>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

namespace Branwick {

enum class FacetKind : std::uint8_t { keyword, person, category, fileType, device, date, place };

inline constexpr std::array<FacetKind, 7> allFacetKinds { FacetKind::keyword, FacetKind::person, FacetKind::category,
    FacetKind::fileType, FacetKind::device, FacetKind::date, FacetKind::place };

// "keyword", "person", "category", "fileType", "device", "date", "place".
QString rawValue(FacetKind kind);
// None for any other text.
std::optional<FacetKind> facetKindFromRaw(QStringView raw);
// "Keywords", "People", "Categories", "File Types", "Devices", "Dates", "Places".
QString title(FacetKind kind);
// The name of the kind's symbol image.
QString symbolName(FacetKind kind);
// Keywords, people and categories: their values are an item's terms.
inline bool isTermKind(FacetKind kind)
{
    return kind == FacetKind::keyword || kind == FacetKind::person || kind == FacetKind::category;
}
// Dates and places: values made of components joined by the kind's separator.
inline bool hasPathValues(FacetKind kind)
{
    return kind == FacetKind::date || kind == FacetKind::place;
}
inline QChar pathSeparator(FacetKind kind)
{
    return kind == FacetKind::place ? QChar(u'/') : QChar(u'-');
}
// Bit of a kind in a set of kinds held as a mask.
inline std::uint8_t facetBit(FacetKind kind)
{
    return std::uint8_t(1u << unsigned(kind));
}

struct FacetTerm {
    FacetKind kind = FacetKind::keyword;
    QString value; // exactly as extracted; for dates and places possibly a prefix of components

    // The kind's raw value, U+0001, the value.
    QString id() const { return rawValue(kind) + QChar(0x0001) + value; }

    // Whether an item value satisfies a selected value: equal texts, or for dates and places the
    // term's components leading the item's ("2024" takes in "2024-05-17", "France" "France/Paris").
    static bool matches(QStringView termValue, QStringView itemValue, FacetKind kind);
    // The text of the term's search token: a place's last component, a date as year, month and
    // year or full date, a file type's description, else the value.
    static QString displayLabel(FacetKind kind, const QString& value, const QLocale& locale = QLocale(),
        const Calendar& calendar = Calendar::current());

    bool operator==(const FacetTerm&) const = default;
    bool operator<(const FacetTerm& other) const { return std::tie(kind, value) < std::tie(other.kind, other.value); }
};

size_t qHash(const FacetTerm& term, size_t seed = 0);

std::map<FacetKind, std::vector<FacetTerm>> facetTermsByKind(const std::set<FacetTerm>& terms);

// The day an item is filed under, as year, month and day packed into yyyymmdd: the event date,
// else the capture date (read in its own time zone when the item records one the platform
// accepts), else the creation date; none without a date or outside the calendar's reach.
// Keeps a cache of the calendar zone's offsets: one object per thread.
class FacetDays {
public:
    explicit FacetDays(Calendar calendar = Calendar::current());
    std::optional<std::uint32_t> day(std::optional<Date> captureDate, std::optional<std::int64_t> captureOffset,
        std::optional<Date> createdAt, std::optional<Date> eventDate);

private:
    std::optional<std::uint32_t> dayIn(double seconds, std::optional<int> fixedOffset);
    int zoneOffsetAt(double seconds);

    struct Span {
        double start = 0; // seconds; the offset holds from start up to end
        double end = 0;
        int offset = 0;
    };
    Calendar m_calendar;
    bool m_gregorian = true;
    std::vector<Span> m_spans; // by start, disjoint
};

// "%04d-%02d-%02d" of a packed day.
QString dateFacetKey(std::uint32_t packedDay);
std::optional<QString> dateFacetKey(std::optional<Date> captureDate, std::optional<std::int64_t> captureOffset,
    std::optional<Date> createdAt, std::optional<Date> eventDate, const Calendar& calendar);

// The device of an item from its flattened metadata: the TIFF make and model, the model alone
// when it already names the make.
std::optional<QString> facetDeviceName(const MetadataValues& values);
// The same from the texts under "TIFF.Make" and "TIFF.Model", empty where the item holds no text.
std::optional<QString> facetDeviceName(QStringView make, QStringView model);

using PlaceCellNames = std::map<QString, PlaceGeocoder::Resolved>;

// The place a resolved cell names for a coordinate: "country/city", the country or the city.
std::optional<QString> cellPlaceValue(
    std::optional<double> latitude, std::optional<double> longitude, const PlaceCellNames& cells);
// An item's place: its annotated country (with its annotated city) when it has one, else the
// place of its cell.
std::optional<QString> placeValue(const std::optional<QString>& annotationCountry,
    const std::optional<QString>& annotationCity, const std::optional<QString>& cellPlace);

// The localized description of a type identifier, or the identifier itself.
QString fileTypeDescription(const QString& identifier);

// The counted facets the organize panel shows.
struct FacetModel {
    struct Row {
        FacetTerm term;
        QString label;
        int count = 0;
        int depth = 0; // 0 except in the trees of dates and places
        QString id() const { return term.id(); }
        bool operator==(const Row&) const = default;
    };

    std::map<FacetKind, std::vector<Row>> rows; // a kind without rows has no entry
    std::map<int, int> labelCounts;
    std::map<int, int> ratingCounts;

    static const FacetModel& empty();
    bool isEmpty() const;
    const std::vector<Row>& rowsFor(FacetKind kind) const;

    // Rows from counted values: flat rows sorted by label, trees for dates (newest first) and
    // places (by name); values counted 0 make no row.
    static FacetModel build(const std::map<FacetKind, std::map<QString, int>>& valueCounts,
        std::map<int, int> labelCounts, std::map<int, int> ratingCounts, const QLocale& locale = QLocale(),
        const Calendar& calendar = Calendar::current());
    // The order of tree nodes by their components: a parent directly before its children.
    static bool pathPrecedes(const QStringList& lhs, const QStringList& rhs, bool descending);

    bool operator==(const FacetModel&) const = default;
};

} // namespace Branwick
