#pragma once

// The read-only view of a catalogue item that filters, rule queries and sorting work with, and
// the values derived from it once for all of them (Items::…).
//
// MediaItemProtocol is a compile-time interface: a type conforms by offering the accessors below
// as const members. The application's item library answers them from its packed columns by row,
// so a pass over a million items builds no item records; RecordItemView adapts a plain record
// with the same public fields (MediaItem) for single items and tests. Accessors return views or
// small values and must not allocate; texts stay valid while the conforming object does.

#include "Calendar.h"
#include "CaseFold.h"
#include "Date.h"
#include "MediaKind.h"
#include "MediaOrientation.h"

#include <QString>
#include <QStringView>
#include <QTimeZone>

#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>

namespace Branwick {

template <class T>
concept MediaItemProtocol = requires(const T& item, std::int64_t number, qsizetype index)
{
    {
        item.id()
        } -> std::convertible_to<std::int64_t>;
    {
        item.name()
        } -> std::convertible_to<QStringView>; // file name
    {
        item.rootID()
        } -> std::convertible_to<std::int64_t>;
    {
        item.relativePath()
        } -> std::convertible_to<QStringView>; // empty when the source is the file
    {
        item.rootPath()
        } -> std::convertible_to<QStringView>; // the source's stored path
    {
        item.kind()
        } -> std::convertible_to<MediaKind>;
    {
        item.fileSize()
        } -> std::convertible_to<std::optional<std::int64_t>>; // bytes
    {
        item.createdAt()
        } -> std::convertible_to<std::optional<Date>>;
    {
        item.modifiedAt()
        } -> std::convertible_to<std::optional<Date>>;
    {
        item.pixelWidth()
        } -> std::convertible_to<std::optional<std::int64_t>>; // stored, before rotation
    {
        item.pixelHeight()
        } -> std::convertible_to<std::optional<std::int64_t>>;
    {
        item.duration()
        } -> std::convertible_to<std::optional<double>>; // seconds
    {
        item.captureDate()
        } -> std::convertible_to<std::optional<Date>>;
    {
        item.captureOffset()
        } -> std::convertible_to<std::optional<std::int64_t>>; // seconds east of GMT
    {
        item.isMissing()
        } -> std::convertible_to<bool>;
    {
        item.rotation()
        } -> std::convertible_to<int>; // quarter turns applied for display
    {
        item.tagCount()
        } -> std::convertible_to<qsizetype>; // Finder tags in stored order
    {
        item.tagName(index)
        } -> std::convertible_to<QStringView>;
    {
        item.hasLabel(number)
        } -> std::convertible_to<bool>; // any number, also outside 1…9
    {
        item.hasLabels()
        } -> std::convertible_to<bool>;
    {
        item.rating()
        } -> std::convertible_to<int>; // 0 unrated
};

// Conforms through a record whose public fields carry the accessors' names and types
// (Trovella::MediaItem). Holds a reference: the record must outlive the view.
template <class Record> class RecordItemView {
public:
    explicit RecordItemView(const Record& record)
        : m_record(&record)
    {
    }
    std::int64_t id() const { return m_record->id; }
    QStringView name() const { return m_record->name; }
    std::int64_t rootID() const { return m_record->rootID; }
    QStringView relativePath() const { return m_record->relativePath; }
    QStringView rootPath() const { return m_record->rootPath; }
    MediaKind kind() const { return m_record->kind; }
    std::optional<std::int64_t> fileSize() const { return m_record->fileSize; }
    std::optional<Date> createdAt() const { return m_record->createdAt; }
    std::optional<Date> modifiedAt() const { return m_record->modifiedAt; }
    std::optional<std::int64_t> pixelWidth() const { return m_record->pixelWidth; }
    std::optional<std::int64_t> pixelHeight() const { return m_record->pixelHeight; }
    std::optional<double> duration() const { return m_record->duration; }
    std::optional<Date> captureDate() const { return m_record->captureDate; }
    std::optional<std::int64_t> captureOffset() const { return m_record->captureOffset; }
    bool isMissing() const { return m_record->isMissing; }
    int rotation() const { return m_record->rotation; }
    qsizetype tagCount() const { return qsizetype(m_record->tags.size()); }
    QStringView tagName(qsizetype index) const { return m_record->tags[size_t(index)].name; }
    bool hasLabel(std::int64_t number) const
    {
        return number >= std::numeric_limits<int>::min() && number <= std::numeric_limits<int>::max()
            && m_record->labels.count(int(number)) > 0;
    }
    bool hasLabels() const { return !m_record->labels.empty(); }
    int rating() const { return m_record->rating; }

private:
    const Record* m_record;
};

// Values every caller derives the same way from an item.
namespace Items {
// The size as displayed: the sides swap with an odd number of quarter turns.
template <MediaItemProtocol Item> std::optional<std::int64_t> orientedPixelWidth(const Item& item)
{
    return item.rotation() % 2 != 0 ? item.pixelHeight() : item.pixelWidth();
}
template <MediaItemProtocol Item> std::optional<std::int64_t> orientedPixelHeight(const Item& item)
{
    return item.rotation() % 2 != 0 ? item.pixelWidth() : item.pixelHeight();
}

// None when a displayed side is missing, 0 or negative.
template <MediaItemProtocol Item> std::optional<MediaOrientation> orientation(const Item& item)
{
    const std::optional<std::int64_t> width = orientedPixelWidth(item);
    const std::optional<std::int64_t> height = orientedPixelHeight(item);
    if (!width || !height || *width <= 0 || *height <= 0)
        return std::nullopt;
    if (*height < *width)
        return MediaOrientation::landscape;
    if (*width < *height)
        return MediaOrientation::portrait;
    return MediaOrientation::square;
}

// The zone of the capture offset; none without an offset or when the platform refuses it.
template <MediaItemProtocol Item> std::optional<QTimeZone> captureTimeZone(const Item& item)
{
    const std::optional<std::int64_t> offset = item.captureOffset();
    return offset ? Calendar::fixedOffsetZone(*offset) : std::nullopt;
}

// The calendar with the clock of the place of capture; the calendar itself when the item has
// no capture zone.
template <MediaItemProtocol Item> Calendar captureCalendar(const Item& item, Calendar calendar)
{
    if (std::optional<QTimeZone> zone = captureTimeZone(item))
        calendar.timeZone = std::move(*zone);
    return calendar;
}

// The source path without its trailing slashes, then "/" and the relative path when there is
// one, as pieces: compared and searched without being joined.
template <MediaItemProtocol Item> TextParts fullPathParts(const Item& item)
{
    QStringView root = item.rootPath();
    while (root.endsWith(u'/'))
        root.chop(1);
    const QStringView relative = item.relativePath();
    if (relative.isEmpty())
        return TextParts(root);
    return TextParts(root, u"/", relative);
}

template <MediaItemProtocol Item> QString fullPath(const Item& item)
{
    const TextParts parts = fullPathParts(item);
    QString path;
    for (int index = 0; index < parts.count(); ++index)
        path += parts.part(index);
    return path;
}

// The tag names in stored order joined with ", ".
template <MediaItemProtocol Item> QString tagNamesText(const Item& item)
{
    QString text;
    for (qsizetype index = 0; index < item.tagCount(); ++index) {
        if (index > 0)
            text += QStringLiteral(", ");
        text += item.tagName(index);
    }
    return text;
}

// Width × height, a missing side counting 0; saturates instead of overflowing.
template <MediaItemProtocol Item> std::int64_t pixelCount(const Item& item)
{
    std::int64_t count = 0;
    if (__builtin_mul_overflow(item.pixelWidth().value_or(0), item.pixelHeight().value_or(0), &count))
        return std::numeric_limits<std::int64_t>::max();
    return count;
}

// Size and modification time, which change together with the file's content: the decimal
// size (-1 when unknown), "-", the modification time as seconds since 2001-01-01 in the
// standard double text (0.0 when unknown).
QString fileStamp(std::optional<std::int64_t> fileSize, std::optional<Date> modifiedAt);
template <MediaItemProtocol Item> QString fileStamp(const Item& item)
{
    return fileStamp(item.fileSize(), item.modifiedAt());
}
} // namespace Items

} // namespace Branwick
