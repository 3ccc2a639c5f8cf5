#pragma once

// Reading a file's extended attributes (symbolic links followed) and decoding the property lists
// other systems store in them. Read only; any thread; never throws.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace Branwick::ExtendedAttributes {

// The kernel's own limit on a value (XATTR_SIZE_MAX): a larger reported size is not allocated.
inline constexpr qsizetype maxAttributeSize = 64 * 1024;

enum class AttributeRead { absent, failed, read };

// path: the file's name in the file system's encoding.
AttributeRead read(const QByteArray& path, const char* name, QByteArray& value);

// A property list (any format) holding one text; none for anything else.
std::optional<QString> decodeText(const QByteArray& value);
// A property list holding an array of texts only; none for anything else.
std::optional<QStringList> decodeTexts(const QByteArray& value);

} // namespace Branwick::ExtendedAttributes
