/*
 * Reads a file's tags from its extended attributes. read() lists the attribute names first to drop
 * files that have neither, then asks for the property list and turns to the comma-separated names
 * only when that is absent. Property list strings pass through FinderTag::fromStorageText() and so
 * may carry a colour; the comma-separated names get colour 0.
 */
#include "FinderTag.h"

#include "ExtendedAttributes.h"

#include <QFile>
#include <QStringList>

#include <plist/plist.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <sys/xattr.h>

namespace Branwick::FinderTags {

namespace {

// The attribute name other systems use, under Linux's namespace for user attributes.
constexpr const char* plistAttribute = "user.com.apple.metadata:_kMDItemUserTags";
constexpr const char* xdgAttribute = "user.xdg.tags";
using ExtendedAttributes::AttributeRead;
using ExtendedAttributes::maxAttributeSize;

// names: the NUL-separated names listxattr() wrote.
bool lists(const char* names, ssize_t size, const char* name)
{
    const char* end = names + size;
    // Steps over a name and its NUL: "a\0bc\0" with size 5 is compared at offsets 0 and 2, and the
    // loop ends at 5.
    for (const char* next = names; next < end; next += strnlen(next, size_t(end - next)) + 1) {
        if (std::strcmp(next, name) == 0)
            return true;
    }
    return false;
}

// Frees the tree from its root; elements fetched from an array belong to it and must not be freed
// on their own.
struct PlistFree {
    void operator()(void* node) const { plist_free(node); }
};

std::vector<FinderTag> decodeXdgTags(const QByteArray& value)
{
    std::vector<FinderTag> tags;
    for (const QString& part : QString::fromUtf8(value).split(QLatin1Char(','))) {
        // A line feed would read back from the stored form as a colour: the name ends there.
        QString name = part.trimmed();
        const qsizetype lineFeed = name.indexOf(QLatin1Char('\n'));
        // Needs the second trim: " Red \n6" is first trimmed to "Red \n6", then cut to "Red ".
        if (lineFeed >= 0)
            name = name.left(lineFeed).trimmed();
        if (!name.isEmpty())
            tags.push_back(FinderTag { name, 0 });
    }
    return tags;
}

} // namespace

std::vector<FinderTag> decodeAttribute(const QByteArray& value)
{
    if (value.isEmpty() || value.size() > maxAttributeSize)
        return {};
    plist_t parsed = nullptr;
    plist_from_memory(value.constData(), std::uint32_t(value.size()), &parsed);
    const std::unique_ptr<void, PlistFree> root(parsed);
    if (!root || plist_get_node_type(root.get()) != PLIST_ARRAY)
        return {};
    const std::uint32_t count = plist_array_get_size(root.get());
    // Types are checked in a pass of their own, before any tag is built, so a wrong element cannot
    // leave a partial list.
    for (std::uint32_t i = 0; i < count; ++i) {
        const plist_t element = plist_array_get_item(root.get(), i);
        if (!element || plist_get_node_type(element) != PLIST_STRING)
            return {};
    }
    std::vector<FinderTag> tags;
    tags.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint64_t length = 0;
        // The pointer is into the node, which root owns, so the text is copied into a QString
        // here.
        const char* text = plist_get_string_ptr(plist_array_get_item(root.get(), i), &length);
        if (!text)
            continue;
        if (auto tag = FinderTag::fromStorageText(QString::fromUtf8(text, qsizetype(length))))
            tags.push_back(std::move(*tag));
    }
    return tags;
}

std::vector<FinderTag> read(const QString& path)
{
    const QByteArray nativePath = QFile::encodeName(path);
    // Most files have neither attribute: one call tells, where asking for each would take two.
    char names[4096];
    const ssize_t listed = listxattr(nativePath.constData(), names, sizeof names);
    // ERANGE only says that the names overflow the buffer: the name test is then skipped and the
    // attributes are asked for directly.
    if (listed < 0 && errno != ERANGE)
        return {};
    if (listed >= 0 && !lists(names, listed, plistAttribute) && !lists(names, listed, xdgAttribute))
        return {};
    QByteArray value;
    switch (ExtendedAttributes::read(nativePath, plistAttribute, value)) {
    case AttributeRead::read:
        return decodeAttribute(value);
    // A failed read ends here without trying the other attribute, whose names could differ from
    // the ones that could not be read.
    case AttributeRead::failed:
        return {};
    case AttributeRead::absent:
        break;
    }
    if (ExtendedAttributes::read(nativePath, xdgAttribute, value) == AttributeRead::read)
        return decodeXdgTags(value);
    return {};
}

} // namespace Branwick::FinderTags
