/*
 * Works out what a rule can offer for its field: a title, the kind of value, the operators for
 * that kind and a starting value. Two tables hold the names, one for curated fields and one for
 * aliases of metadata keys; an enumerator indexes them directly, and the way back is a scan. The
 * kind from valueKind selects from operators and defaultValue, and withField and withOperator take
 * such results to adapt a rule when its field or operator changes.
 */
#include "RuleFields.h"

#include <algorithm>

namespace Branwick {

namespace {
// The row position stands for the enumerator, since lookups index with the enumerator's number. A
// row inserted or moved without the same change in CuratedField makes rawValue, title and
// queryField answer for a neighbouring field.
struct CuratedEntry {
    const char* raw;
    const char* title;
    QueryField::Case field;
};

// In the order of CuratedField.
constexpr std::array<CuratedEntry, 18> curatedEntries { {
    { "name", "Name", QueryField::Case::name },
    { "fileExtension", "Extension", QueryField::Case::fileExtension },
    { "filePath", "Path", QueryField::Case::filePath },
    { "kind", "Kind", QueryField::Case::kind },
    { "orientation", "Orientation", QueryField::Case::orientation },
    { "fileSize", "File size", QueryField::Case::fileSize },
    { "pixelWidth", "Width", QueryField::Case::pixelWidth },
    { "pixelHeight", "Height", QueryField::Case::pixelHeight },
    { "duration", "Duration (seconds)", QueryField::Case::duration },
    { "geolocation", "Geolocation", QueryField::Case::geolocation },
    { "captureDate", "Capture date", QueryField::Case::captureDate },
    { "createdDate", "Created", QueryField::Case::createdDate },
    { "modifiedDate", "Modified", QueryField::Case::modifiedDate },
    { "tagName", "Tag", QueryField::Case::tagName },
    { "label", "Label", QueryField::Case::label },
    { "rating", "Rating", QueryField::Case::rating },
    { "albumID", "Album", QueryField::Case::albumID },
    { "isMissing", "Missing file", QueryField::Case::isMissing },
} };

// Here too the row position stands for the enumerator. The key is compared with the metadataKey of
// a QueryField, while raw is the alias's own name: "aperture" is the raw text for the key
// "Exif.FNumber".
struct AliasEntry {
    const char* raw;
    const char* title;
    const char* key;
};

// In the order of MetadataAlias.
constexpr std::array<AliasEntry, 12> aliasEntries { {
    { "make", "Camera make", "TIFF.Make" },
    { "camera", "Camera model", "TIFF.Model" },
    { "lens", "Lens", "Exif.LensModel" },
    { "iso", "ISO", "Exif.ISOSpeedRatings" },
    { "aperture", "Aperture (\u0192)", "Exif.FNumber" },
    { "focalLength", "Focal length (mm)", "Exif.FocalLength" },
    { "keywords", "Keywords", "Annotation.Keywords" },
    { "people", "People", "Annotation.People" },
    { "categories", "Categories", "Annotation.Categories" },
    { "event", "Event", "Annotation.Event" },
    { "creator", "Creator", "Annotation.Creator" },
    { "annotationLocation", "Location (annotation)", "Annotation.Location" },
} };
} // namespace

QString rawValue(CuratedField field)
{
    return QString::fromLatin1(curatedEntries[std::size_t(field)].raw);
}

// Compares exactly, including case, so "rating" is found and "Rating" gives nothing.
std::optional<CuratedField> curatedFieldFromRaw(QStringView raw)
{
    for (CuratedField field : allCuratedFields) {
        if (raw == QLatin1String(curatedEntries[std::size_t(field)].raw))
            return field;
    }
    return std::nullopt;
}

QString title(CuratedField field)
{
    return QString::fromUtf8(curatedEntries[std::size_t(field)].title);
}

QueryField queryField(CuratedField field)
{
    return QueryField(curatedEntries[std::size_t(field)].field);
}

// The reverse of queryField, found by scanning the table. Metadata fields are told apart by their
// key and not by their case, so they are left to metadataAlias.
std::optional<CuratedField> curatedField(const QueryField& field)
{
    if (field.fieldCase == QueryField::Case::metadata)
        return std::nullopt;
    for (CuratedField curated : allCuratedFields) {
        if (curatedEntries[std::size_t(curated)].field == field.fieldCase)
            return curated;
    }
    return std::nullopt;
}

QString rawValue(MetadataAlias alias)
{
    return QString::fromLatin1(aliasEntries[std::size_t(alias)].raw);
}

std::optional<MetadataAlias> metadataAliasFromRaw(QStringView raw)
{
    for (MetadataAlias alias : allMetadataAliases) {
        if (raw == QLatin1String(aliasEntries[std::size_t(alias)].raw))
            return alias;
    }
    return std::nullopt;
}

QString title(MetadataAlias alias)
{
    return QString::fromUtf8(aliasEntries[std::size_t(alias)].title);
}

QString key(MetadataAlias alias)
{
    return QString::fromLatin1(aliasEntries[std::size_t(alias)].key);
}

// The reverse of key(): "Exif.LensModel" gives the lens alias. A key outside the table gives
// nothing, and fieldTitle then shows the key itself.
std::optional<MetadataAlias> metadataAlias(QStringView key)
{
    for (MetadataAlias alias : allMetadataAliases) {
        if (key == QLatin1String(aliasEntries[std::size_t(alias)].key))
            return alias;
    }
    return std::nullopt;
}

const std::set<QString>& numericMetadataKeys()
{
    // Built on the first call and kept for the rest of the program, so the returned reference
    // stays valid.
    static const std::set<QString> keys { key(MetadataAlias::iso), key(MetadataAlias::aperture),
        key(MetadataAlias::focalLength) };
    return keys;
}

// The flag listedAsNumeric matters for metadata fields alone; for the others the case settles the
// kind.
RuleValueKind valueKind(const QueryField& field, bool listedAsNumeric)
{
    using Case = QueryField::Case;
    switch (field.fieldCase) {
    case Case::name:
    case Case::filePath:
    case Case::fileExtension:
    case Case::tagName:
        return RuleValueKind::text;
    case Case::kind:
        return RuleValueKind::kind;
    case Case::orientation:
        return RuleValueKind::orientation;
    case Case::fileSize:
        return RuleValueKind::fileSize;
    case Case::pixelWidth:
    case Case::pixelHeight:
    case Case::duration:
        return RuleValueKind::number;
    case Case::captureDate:
    case Case::createdDate:
    case Case::modifiedDate:
        return RuleValueKind::date;
    case Case::label:
        return RuleValueKind::label;
    case Case::rating:
        return RuleValueKind::rating;
    case Case::albumID:
        return RuleValueKind::album;
    case Case::isMissing:
        return RuleValueKind::missing;
    case Case::geolocation:
        return RuleValueKind::geolocation;
    case Case::metadata:
        // The || binds before the ?:, so either source is enough for a number: "Exif.FNumber" is
        // numeric even when the caller passes false, and a key outside the set becomes numeric
        // when it passes true.
        return numericMetadataKeys().count(field.metadataKey) || listedAsNumeric ? RuleValueKind::number
                                                                                 : RuleValueKind::text;
    }
    return RuleValueKind::text;
}

// The lists are static, so the returned references stay valid. Their order matters: withField
// falls back to the first entry when the current operator is not offered, so each list must stay
// non-empty and a new first entry changes that fallback.
const std::vector<QueryOperator>& operators(RuleValueKind kind)
{
    using Op = QueryOperator;
    static const std::vector<Op> text { Op::contains, Op::notContains, Op::is, Op::isNot, Op::beginsWith, Op::endsWith,
        Op::exists, Op::notExists };
    static const std::vector<Op> number { Op::equals, Op::notEquals, Op::less, Op::lessOrEqual, Op::greater,
        Op::greaterOrEqual, Op::between, Op::exists, Op::notExists };
    // The leading withinLast goes with the default value for dates, which is a period and not a
    // fixed date.
    static const std::vector<Op> date { Op::withinLast, Op::before, Op::after, Op::on, Op::between, Op::exists,
        Op::notExists };
    static const std::vector<Op> isOrNot { Op::is, Op::isNot };
    static const std::vector<Op> label { Op::is, Op::isNot, Op::exists, Op::notExists };
    static const std::vector<Op> rating { Op::equals, Op::notEquals, Op::greaterOrEqual, Op::lessOrEqual, Op::between,
        Op::exists, Op::notExists };
    // A geolocation is only tested for being there, which matches its default of no value.
    static const std::vector<Op> presence { Op::exists, Op::notExists };
    switch (kind) {
    case RuleValueKind::text:
        return text;
    case RuleValueKind::number:
    case RuleValueKind::fileSize:
        return number;
    case RuleValueKind::date:
        return date;
    case RuleValueKind::kind:
    case RuleValueKind::orientation:
    case RuleValueKind::album:
    case RuleValueKind::missing:
        return isOrNot;
    case RuleValueKind::label:
        return label;
    case RuleValueKind::rating:
        return rating;
    case RuleValueKind::geolocation:
        return presence;
    }
    return text;
}

QString operatorTitle(QueryOperator op)
{
    switch (op) {
    case QueryOperator::contains:
        return QStringLiteral("contains");
    case QueryOperator::notContains:
        return QStringLiteral("doesn't contain");
    case QueryOperator::is:
        return QStringLiteral("is");
    case QueryOperator::isNot:
        return QStringLiteral("is not");
    case QueryOperator::beginsWith:
        return QStringLiteral("begins with");
    case QueryOperator::endsWith:
        return QStringLiteral("ends with");
    case QueryOperator::equals:
        return QStringLiteral("=");
    case QueryOperator::notEquals:
        return QStringLiteral("\u2260");
    case QueryOperator::less:
        return QStringLiteral("<");
    case QueryOperator::lessOrEqual:
        return QStringLiteral("\u2264");
    case QueryOperator::greater:
        return QStringLiteral(">");
    case QueryOperator::greaterOrEqual:
        return QStringLiteral("\u2265");
    case QueryOperator::between:
        return QStringLiteral("between");
    case QueryOperator::before:
        return QStringLiteral("before");
    case QueryOperator::after:
        return QStringLiteral("after");
    case QueryOperator::on:
        return QStringLiteral("on");
    case QueryOperator::withinLast:
        return QStringLiteral("within last");
    case QueryOperator::exists:
        return QStringLiteral("exists");
    case QueryOperator::notExists:
        return QStringLiteral("doesn't exist");
    }
    return QString();
}

// The starting value has the form the kind works with: empty text, a number, a period of one
// month, or an enumerator. The album identifier is used for the album kind alone.
QueryValue defaultValue(RuleValueKind kind, std::optional<std::int64_t> firstManualAlbumID)
{
    switch (kind) {
    case RuleValueKind::text:
        return QueryValue::string(QString());
    case RuleValueKind::number:
    case RuleValueKind::fileSize:
        return QueryValue::number(0);
    case RuleValueKind::date:
        return QueryValue::period(1, PeriodUnit::months);
    case RuleValueKind::kind:
        return QueryValue::kind(MediaKind::image);
    case RuleValueKind::orientation:
        return QueryValue::orientation(MediaOrientation::portrait);
    case RuleValueKind::album:
        // Without a manual album there is no identifier to start from, so the rule begins with no
        // value.
        return firstManualAlbumID ? QueryValue::albumID(*firstManualAlbumID) : QueryValue::none();
    case RuleValueKind::label:
        return QueryValue::number(1);
    case RuleValueKind::rating:
        return QueryValue::number(3);
    case RuleValueKind::missing:
    case RuleValueKind::geolocation:
        return QueryValue::none();
    }
    return QueryValue::none();
}

QString fieldTitle(const QueryField& field)
{
    // Each case other than metadata has a row in the curated table, so the two steps below are
    // reached by metadata fields only: first the alias title, then the bare key.
    if (const std::optional<CuratedField> curated = curatedField(field))
        return title(*curated);
    if (const std::optional<MetadataAlias> alias = metadataAlias(field.metadataKey))
        return title(*alias);
    return field.metadataKey;
}

// Works on a copy that keeps its identifier, so the result can replace the original through an
// update by identifier. The kind and default value must belong to the new field; neither is
// derived or checked here.
QueryRule withField(QueryRule rule, const QueryField& field, RuleValueKind kind, const QueryValue& defaultValue)
{
    rule.field = field;
    const std::vector<QueryOperator>& offered = operators(kind);
    // An operator both fields offer survives the change. From text to rating, contains is not
    // offered and becomes equals; from rating to a number, greaterOrEqual stays.
    if (std::find(offered.begin(), offered.end(), rule.op) == offered.end())
        rule.op = offered.front();
    // The parameter hides the function of the same name. The old value belonged to the previous
    // field, so it is replaced even when the kind stays the same.
    rule.value = defaultValue;
    rule.secondValue.reset();
    return rule;
}

// Keeps as much of the rule as the new operator can use. Going from between 2 and 5 to
// greaterOrEqual keeps 2 and drops 5.
QueryRule withOperator(QueryRule rule, QueryOperator op, const QueryValue& defaultValue)
{
    rule.op = op;
    if (op != QueryOperator::between)
        rule.secondValue.reset();
    // An operator without a value clears the old one, so a later switch back to one that takes a
    // value finds none and starts from the default. A value already present is kept as it is.
    if (!takesValue(op))
        rule.value = QueryValue::none();
    else if (rule.value.valueCase() == QueryValue::Case::none)
        rule.value = defaultValue;
    return rule;
}

} // namespace Branwick
