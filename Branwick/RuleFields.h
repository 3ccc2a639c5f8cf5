#pragma once

// The vocabulary of the rule editor: the built-in fields its field menu offers (CuratedField), the
// named shortcuts to metadata keys (MetadataAlias), the value kind of every rule field and the
// operators, titles and default values that follow from it, and what choosing a field or an
// operator does to a rule. Plain values and functions; any thread.

#include "MediaQuery.h"

#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace Branwick {

// The field menu's built-in entries, in menu order (which is not QueryField's declaration order:
// the extension comes before the path, and geolocation right after the duration).
enum class CuratedField {
    name,
    fileExtension,
    filePath,
    kind,
    orientation,
    fileSize,
    pixelWidth,
    pixelHeight,
    duration,
    geolocation,
    captureDate,
    createdDate,
    modifiedDate,
    tagName,
    label,
    rating,
    albumID,
    isMissing,
};

inline constexpr std::array<CuratedField, 18> allCuratedFields { CuratedField::name, CuratedField::fileExtension,
    CuratedField::filePath, CuratedField::kind, CuratedField::orientation, CuratedField::fileSize,
    CuratedField::pixelWidth, CuratedField::pixelHeight, CuratedField::duration, CuratedField::geolocation,
    CuratedField::captureDate, CuratedField::createdDate, CuratedField::modifiedDate, CuratedField::tagName,
    CuratedField::label, CuratedField::rating, CuratedField::albumID, CuratedField::isMissing };

// The case name, the same text as the matching QueryField case.
QString rawValue(CuratedField field);
// Only the exact case names (letter case matters).
std::optional<CuratedField> curatedFieldFromRaw(QStringView raw);
// "Name", "Extension" … "Missing file".
QString title(CuratedField field);
QueryField queryField(CuratedField field);
// The entry that stands for a field; none for metadata fields.
std::optional<CuratedField> curatedField(const QueryField& field);

// Shortcuts to metadata keys: camera data, and the annotation and term values.
enum class MetadataAlias {
    make,
    camera,
    lens,
    iso,
    aperture,
    focalLength,
    keywords,
    people,
    categories,
    event,
    creator,
    annotationLocation,
};

inline constexpr std::array<MetadataAlias, 12> allMetadataAliases { MetadataAlias::make, MetadataAlias::camera,
    MetadataAlias::lens, MetadataAlias::iso, MetadataAlias::aperture, MetadataAlias::focalLength,
    MetadataAlias::keywords, MetadataAlias::people, MetadataAlias::categories, MetadataAlias::event,
    MetadataAlias::creator, MetadataAlias::annotationLocation };

QString rawValue(MetadataAlias alias);
std::optional<MetadataAlias> metadataAliasFromRaw(QStringView raw);
// "Camera make" …
QString title(MetadataAlias alias);
// "TIFF.Make" …
QString key(MetadataAlias alias);
// The alias of exactly that key (letter case matters), first in declared order.
std::optional<MetadataAlias> metadataAlias(QStringView key);
// The keys whose values are numbers: ISO, aperture and focal length. Built once.
const std::set<QString>& numericMetadataKeys();

// What kind of operand a field takes; decides its operators, default value and value editor.
enum class RuleValueKind {
    text,
    number,
    fileSize,
    date,
    kind,
    orientation,
    album,
    label,
    rating,
    missing,
    geolocation
};

// The kind of a built-in field. For a metadata field: number when its key is one of
// numericMetadataKeys() or listedAsNumeric (the catalogue's metadata holds numbers under it), else
// text.
RuleValueKind valueKind(const QueryField& field, bool listedAsNumeric = false);

// The operators offered for a kind, in menu order.
const std::vector<QueryOperator>& operators(RuleValueKind kind);
// "contains", "doesn't contain", "=", "≠", "≥" …
QString operatorTitle(QueryOperator op);
// The value a rule gets when its field takes this kind. For album: the first manual album, or none.
QueryValue defaultValue(RuleValueKind kind, std::optional<std::int64_t> firstManualAlbumID = std::nullopt);

// The text on the field menu's button: the curated title, an alias title for an alias key, else
// the key itself.
QString fieldTitle(const QueryField& field);

// The rule after choosing a field (also the one it has): the operator stays when the new kind
// offers it, else the kind's first; the value becomes defaultValue; the second value goes.
QueryRule withField(QueryRule rule, const QueryField& field, RuleValueKind kind, const QueryValue& defaultValue);
// The rule after choosing an operator: the second value goes unless it is between; a presence
// test drops the value; a value of none becomes defaultValue; any other value stays.
QueryRule withOperator(QueryRule rule, QueryOperator op, const QueryValue& defaultValue);

} // namespace Branwick
