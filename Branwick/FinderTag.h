#pragma once

// A file's user tag: a name and a colour number (0 none, 1 gray, 2 green, 3 purple, 4 blue,
// 5 yellow, 6 red, 7 orange; other numbers are kept as read). A plain value.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace Branwick {

struct FinderTag {
    QString name;
    std::int64_t colorIndex = 0;

    // Parses "name" or "name\ncolour"; none when the name part is empty. A colour that is not a
    // strict decimal integer reads as 0.
    static std::optional<FinderTag> fromStorageText(const QString& text);
    // The name alone for colour 0 or less, else name, line feed, colour.
    QString storageText() const;

    // Names compare by canonical equivalence.
    bool operator==(const FinderTag& other) const;
};

size_t qHash(const FinderTag& tag, size_t seed = 0);

namespace FinderTags {
    // The stored form of items.tags: a compact JSON array of storage texts; none for an empty list.
    std::optional<QString> encodeJSON(const std::vector<FinderTag>& tags);
    // Empty for none and for text that is not an array of strings.
    std::vector<FinderTag> decodeJSON(const std::optional<QString>& text);

    // The tags of the file at path, symbolic links followed, in attribute order. When the file has
    // the attribute "user.com.apple.metadata:_kMDItemUserTags", its property list alone decides;
    // otherwise "user.xdg.tags" (comma-separated names, no colours). Empty when there are none or
    // they cannot be read. Reads only; never throws.
    std::vector<FinderTag> read(const QString& path);
    // The tags of that attribute's value, a binary or XML property list: empty unless it is an
    // array of strings; strings that make no tag are skipped.
    std::vector<FinderTag> decodeAttribute(const QByteArray& value);
} // namespace FinderTags

} // namespace Branwick

template <>
struct std::hash<Branwick::FinderTag> {
    size_t operator()(const Branwick::FinderTag& tag) const noexcept { return Branwick::qHash(tag); }
};
