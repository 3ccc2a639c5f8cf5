/*
 * Keeps the fixed text and grouping of the cell information fields and converts a chosen list to
 * and from its stored text. One name table, indexed by the enumerator's number, supplies both
 * stored names and titles, so its rows and the enum must change together. Parsing looks each piece
 * up through the same table that storing writes from, which is what makes the two round-trip. The
 * detail functions at the end turn a path or rating into display text, or into nothing when there
 * is none to show.
 */
#include "CellInfoField.h"

#include <algorithm>

namespace Branwick {

namespace {
// The raw name ends up in stored lists, so changing one makes the parser drop that field from
// lists already saved; a title can change freely.
struct FieldNames {
    const char16_t* raw;
    const char16_t* title;
};

// In declaration order.
constexpr std::array<FieldNames, 18> fieldNames { {
    { u"dimensions", u"Dimensions" },
    { u"fileSize", u"File Size" },
    { u"kind", u"Kind" },
    { u"captureDate", u"Capture Date" },
    { u"modifiedDate", u"Date Modified" },
    { u"duration", u"Duration" },
    { u"folder", u"Folder" },
    { u"event", u"Event" },
    { u"eventDate", u"Event Date" },
    { u"creator", u"Creator" },
    { u"copyright", u"Copyright" },
    { u"location", u"Location" },
    { u"city", u"City" },
    { u"country", u"Country" },
    { u"keywords", u"Keywords" },
    { u"people", u"People" },
    { u"categories", u"Categories" },
    { u"rating", u"Rating" },
} };

// Besides filling its menu group, this list decides isAnnotationOrTerm. Together the three lists
// hold each of the 18 fields exactly once.
constexpr std::array<CellInfoField, 7> fileFields { CellInfoField::dimensions, CellInfoField::fileSize,
    CellInfoField::kind, CellInfoField::captureDate, CellInfoField::modifiedDate, CellInfoField::duration,
    CellInfoField::folder };
constexpr std::array<CellInfoField, 8> annotationFields { CellInfoField::rating, CellInfoField::event,
    CellInfoField::eventDate, CellInfoField::creator, CellInfoField::copyright, CellInfoField::location,
    CellInfoField::city, CellInfoField::country };
constexpr std::array<CellInfoField, 3> termFields { CellInfoField::keywords, CellInfoField::people,
    CellInfoField::categories };
} // namespace

QString rawValue(CellInfoField field)
{
    return QString::fromUtf16(fieldNames[std::size_t(field)].raw);
}

std::optional<CellInfoField> cellInfoFieldFromRaw(QStringView raw)
{
    for (CellInfoField field : allCellInfoFields) {
        if (raw == QStringView(fieldNames[std::size_t(field)].raw))
            return field;
    }
    return std::nullopt;
}

QString title(CellInfoField field)
{
    return QString::fromUtf16(fieldNames[std::size_t(field)].title);
}

QString rawValue(CellInfoGroup group)
{
    switch (group) {
    case CellInfoGroup::file:
        return QStringLiteral("File");
    case CellInfoGroup::annotations:
        return QStringLiteral("Annotations");
    case CellInfoGroup::terms:
        return QStringLiteral("Terms");
    }
    return {};
}

std::optional<CellInfoGroup> cellInfoGroupFromRaw(QStringView raw)
{
    for (CellInfoGroup group : allCellInfoGroups) {
        if (raw == rawValue(group))
            return group;
    }
    return std::nullopt;
}

QString title(CellInfoGroup group)
{
    return rawValue(group);
}

std::span<const CellInfoField> fields(CellInfoGroup group)
{
    switch (group) {
    case CellInfoGroup::file:
        return fileFields;
    case CellInfoGroup::annotations:
        return annotationFields;
    case CellInfoGroup::terms:
        return termFields;
    }
    return {};
}

// Answers by absence from fileFields, so a new field missing there counts as an annotation or
// term. The rating gives true as well, although cellInfoText reads it from the item.
bool isAnnotationOrTerm(CellInfoField field)
{
    return std::find(fileFields.begin(), fileFields.end(), field) == fileFields.end();
}

std::vector<CellInfoField> parseCellInfoFields(const std::optional<QString>& stored)
{
    std::vector<CellInfoField> list;
    if (!stored)
        return list;
    // Pieces are not trimmed: "kind, rating" yields only kind, because " rating" matches no raw
    // value. "kind,,rating,kind" yields kind, rating.
    for (QStringView piece : QStringView(*stored).split(u',', Qt::SkipEmptyParts)) {
        const std::optional<CellInfoField> field = cellInfoFieldFromRaw(piece);
        if (field && std::find(list.begin(), list.end(), *field) == list.end())
            list.push_back(*field);
    }
    return list;
}

// Duplicates are written as given and disappear only when the text is parsed again.
QString storageString(const std::vector<CellInfoField>& fields)
{
    QString text;
    for (CellInfoField field : fields) {
        if (!text.isEmpty())
            text += QLatin1Char(',');
        text += rawValue(field);
    }
    return text;
}

namespace CellInfoDetail {
std::optional<QString> folderText(QStringView relativePath)
{
    const qsizetype slash = relativePath.lastIndexOf(u'/');
    // Covers both no slash (-1) and a lone leading slash (0), where no folder name precedes the
    // file. "a/b/c.jpg" has its last slash at 3 and gives "a/b".
    if (slash <= 0)
        return std::nullopt;
    return relativePath.left(slash).toString();
}

// A rating of 3 gives three stars, 9 gives five, and zero or less gives no line at all.
std::optional<QString> ratingText(int rating)
{
    if (rating <= 0)
        return std::nullopt;
    // A damaged rating must not become a line of a million stars.
    return QString(std::min(rating, 5), QChar(0x2605));
}
} // namespace CellInfoDetail

} // namespace Branwick
