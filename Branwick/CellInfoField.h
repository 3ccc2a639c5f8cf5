#pragma once

// The facts a thumbnail cell can show as information lines under its name: file facts, the rating,
// the text annotations and the three term lists, with their titles, their menu groups, the stored
// form of a chosen list and the text of the file fields for one item. The annotation and term
// fields get their texts from the session, which holds annotations and terms.
//
// Plain values and pure functions; any thread.

#include "MediaFormat.h"
#include "MediaItemProtocol.h"

#include <QString>
#include <QStringView>

#include <array>
#include <optional>
#include <span>
#include <vector>

namespace Branwick {

enum class CellInfoField {
    dimensions,
    fileSize,
    kind,
    captureDate,
    modifiedDate,
    duration,
    folder,
    event,
    eventDate,
    creator,
    copyright,
    location,
    city,
    country,
    keywords,
    people,
    categories,
    rating,
};

inline constexpr std::array<CellInfoField, 18> allCellInfoFields { CellInfoField::dimensions, CellInfoField::fileSize,
    CellInfoField::kind, CellInfoField::captureDate, CellInfoField::modifiedDate, CellInfoField::duration,
    CellInfoField::folder, CellInfoField::event, CellInfoField::eventDate, CellInfoField::creator,
    CellInfoField::copyright, CellInfoField::location, CellInfoField::city, CellInfoField::country,
    CellInfoField::keywords, CellInfoField::people, CellInfoField::categories, CellInfoField::rating };

// The sections of the Cell Info menu.
enum class CellInfoGroup { file, annotations, terms };
inline constexpr std::array<CellInfoGroup, 3> allCellInfoGroups { CellInfoGroup::file, CellInfoGroup::annotations,
    CellInfoGroup::terms };

// The preference key of the chosen list.
inline constexpr const char* cellInfoFieldsKey = "cellInfoFields";

// "dimensions", "fileSize", … as stored.
QString rawValue(CellInfoField field);
// Only an exact, case-sensitive raw value makes a field.
std::optional<CellInfoField> cellInfoFieldFromRaw(QStringView raw);
// "Dimensions", "File Size", "Date Modified", …: the menu item titles.
QString title(CellInfoField field);

// "File", "Annotations", "Terms": both the raw value and the section title.
QString rawValue(CellInfoGroup group);
std::optional<CellInfoGroup> cellInfoGroupFromRaw(QStringView raw);
QString title(CellInfoGroup group);
// The fields the menu lists under the group, in menu order (the rating heads the annotations).
std::span<const CellInfoField> fields(CellInfoGroup group);

// The fields whose text comes from the item's annotations or terms rather than from the item.
bool isAnnotationOrTerm(CellInfoField field);

// The stored list: pieces between commas that are exact raw values, each field at its first place
// only; empty pieces and other names are dropped. No text gives the empty list.
std::vector<CellInfoField> parseCellInfoFields(const std::optional<QString>& stored);
// The raw values joined with "," and no spaces; the empty list gives the empty text.
QString storageString(const std::vector<CellInfoField>& fields);

// The text of a file field or the rating for one item; none for the annotation and term fields and
// whenever the item lacks the value.
template <MediaItemProtocol Item> std::optional<QString> cellInfoText(CellInfoField field, const Item& item);

// --- Implementation ---

namespace CellInfoDetail {
// The folders between the source and the file: the relative path without its last component.
std::optional<QString> folderText(QStringView relativePath);
std::optional<QString> ratingText(int rating);
} // namespace CellInfoDetail

template <MediaItemProtocol Item> std::optional<QString> cellInfoText(CellInfoField field, const Item& item)
{
    switch (field) {
    case CellInfoField::dimensions:
        return MediaFormat::dimensions(Items::orientedPixelWidth(item), Items::orientedPixelHeight(item));
    case CellInfoField::fileSize:
        return MediaFormat::fileSize(item.fileSize());
    case CellInfoField::kind:
        return singularTitle(item.kind());
    case CellInfoField::captureDate:
        return MediaFormat::date(item.captureDate(), item.captureOffset());
    case CellInfoField::modifiedDate:
        return MediaFormat::localDate(item.modifiedAt());
    case CellInfoField::duration:
        return MediaFormat::duration(item.duration());
    case CellInfoField::folder:
        return CellInfoDetail::folderText(item.relativePath());
    case CellInfoField::rating:
        return CellInfoDetail::ratingText(item.rating());
    case CellInfoField::event:
    case CellInfoField::eventDate:
    case CellInfoField::creator:
    case CellInfoField::copyright:
    case CellInfoField::location:
    case CellInfoField::city:
    case CellInfoField::country:
    case CellInfoField::keywords:
    case CellInfoField::people:
    case CellInfoField::categories:
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace Branwick
