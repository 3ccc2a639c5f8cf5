/*
 * Reads one attribute in two getxattr calls, first for the length and then for the bytes, and
 * turns property list bytes into Qt texts. Both decoders go through the same parse step, whose
 * result owns the node tree for the length of the call; texts are copied out of it before it is
 * freed.
 */
#include "ExtendedAttributes.h"

#include <plist/plist.h>

#include <cstdint>
#include <memory>
#include <sys/xattr.h>

namespace Branwick::ExtendedAttributes {

namespace {
struct PlistFree {
    void operator()(void* node) const { plist_free(node); }
};
using Plist = std::unique_ptr<void, PlistFree>;

Plist parse(const QByteArray& value)
{
    if (value.isEmpty() || value.size() > maxAttributeSize)
        return nullptr;
    plist_t parsed = nullptr;
    plist_from_memory(value.constData(), std::uint32_t(value.size()), &parsed);
    return Plist(parsed);
}

std::optional<QString> textOf(plist_t node)
{
    if (!node || plist_get_node_type(node) != PLIST_STRING)
        return std::nullopt;
    std::uint64_t length = 0;
    const char* text = plist_get_string_ptr(node, &length);
    if (!text)
        return std::nullopt;
    return QString::fromUtf8(text, qsizetype(length));
}
} // namespace

AttributeRead read(const QByteArray& path, const char* name, QByteArray& value)
{
    // A null buffer asks for the length alone. An error and an empty value both end as absent,
    // like a missing attribute.
    const ssize_t size = getxattr(path.constData(), name, nullptr, 0);
    if (size <= 0)
        return AttributeRead::absent;
    if (size > maxAttributeSize)
        return AttributeRead::failed;
    // From here on value is overwritten, so after a failed result its content means nothing.
    value.resize(qsizetype(size));
    // A different length means the value changed between the two calls.
    if (getxattr(path.constData(), name, value.data(), size_t(size)) != size)
        return AttributeRead::failed;
    return AttributeRead::read;
}

std::optional<QString> decodeText(const QByteArray& value)
{
    const Plist root = parse(value);
    return textOf(root.get());
}

std::optional<QStringList> decodeTexts(const QByteArray& value)
{
    const Plist root = parse(value);
    if (!root || plist_get_node_type(root.get()) != PLIST_ARRAY)
        return std::nullopt;
    QStringList texts;
    const std::uint32_t count = plist_array_get_size(root.get());
    for (std::uint32_t i = 0; i < count; ++i) {
        // The item is borrowed from root, which alone is freed. One item that is not a text
        // rejects the whole array.
        std::optional<QString> text = textOf(plist_array_get_item(root.get(), i));
        if (!text)
            return std::nullopt;
        texts.append(std::move(*text));
    }
    return texts;
}

} // namespace Branwick::ExtendedAttributes
