/*
 * Hashes an item by passing one running seed through its fields, the optional ones by way of
 * helpers that mix in presence before value. It covers the same fields that the defaulted equality
 * compares, so equality and hash have to change together.
 */
#include "MediaItem.h"

#include <QHash>

namespace Trovella {

namespace {
    template <class T>
    size_t combineOptional(size_t seed, const std::optional<T>& value)
    {
        QtPrivate::QHashCombine combine;
        seed = combine(seed, value.has_value());
        return value ? combine(seed, *value) : seed;
    }

    size_t combineOptional(size_t seed, const std::optional<Branwick::Date>& value)
    {
        // Seconds travel as an optional double, which selects the template above instead of
        // calling this overload again.
        return combineOptional(seed, value ? std::optional<double>(value->secondsSince1970) : std::nullopt);
    }

    size_t combineOptional(size_t seed, const std::optional<std::int64_t>& value)
    {
        return combineOptional(seed, value ? std::optional<qint64>(*value) : std::nullopt);
    }
}

size_t qHash(const MediaItem& item, size_t seed)
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, qint64(item.id));
    seed = combine(seed, qint64(item.rootID));
    seed = combine(seed, item.relativePath);
    seed = combine(seed, item.name);
    seed = combine(seed, Branwick::rawValue(item.kind));
    seed = combineOptional(seed, item.contentTypeIdentifier);
    seed = combineOptional(seed, item.fileSize);
    seed = combineOptional(seed, item.createdAt);
    seed = combineOptional(seed, item.modifiedAt);
    seed = combineOptional(seed, item.pixelWidth);
    seed = combineOptional(seed, item.pixelHeight);
    seed = combineOptional(seed, item.duration);
    seed = combineOptional(seed, item.captureDate);
    seed = combineOptional(seed, item.captureOffset);
    seed = combine(seed, item.isMissing);
    // Taken as stored, not modulo 4: rotations 1 and 5 turn a picture alike, yet equality tells
    // them apart.
    seed = combine(seed, item.rotation);
    for (const auto& tag : item.tags)
        seed = combine(seed, qHash(tag));
    seed = combine(seed, item.isHidden);
    seed = combineOptional(seed, item.contentHash);
    seed = combineOptional(seed, item.pixelHash);
    // A set iterates in ascending order, so labels added as 3, 1 or as 1, 3 both feed in 1, then
    // 3.
    for (int label : item.labels)
        seed = combine(seed, label);
    seed = combine(seed, item.rating);
    seed = combineOptional(seed, item.sampleColor);
    seed = combineOptional(seed, item.latitude);
    seed = combineOptional(seed, item.longitude);
    return combine(seed, item.rootPath);
}

} // namespace Trovella
