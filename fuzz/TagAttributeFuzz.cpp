// Feeds arbitrary bytes to the decoder of the tag attribute, the one place where a file's extended
// attributes (anyone's data) meet a property-list parser. libplist itself is not instrumented, so a
// custom mutator also hands over well-formed property lists built from the input, which raw
// mutation then damages.

#include "Branwick/FinderTag.h"

#include "FuzzMutation.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <plist/plist.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

using namespace Branwick;

namespace {

plist_t stringNode(const QByteArray& bytes)
{
    // plist_new_string wants UTF-8 without NULs.
    return plist_new_string(QString::fromUtf8(bytes).toUtf8().replace('\0', ' ').constData());
}

// An array of the input's comma-separated pieces, now and then with a stray node or the wrong
// root, in either form.
QByteArray wellFormed(const uint8_t* data, size_t size, std::minstd_rand& random)
{
    plist_t root = nullptr;
    const QList<QByteArray> pieces = QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)).split(',');
    switch (random() % 8) {
    case 0:
        root = plist_new_dict();
        for (const QByteArray& piece : pieces)
            plist_dict_set_item(
                root, QString::fromUtf8(piece).toUtf8().replace('\0', ' ').constData(), stringNode(piece));
        break;
    case 1:
        root = stringNode(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
        break;
    default:
        root = plist_new_array();
        for (const QByteArray& piece : pieces) {
            switch (random() % 16) {
            case 0:
                plist_array_append_item(root, plist_new_uint(std::uint64_t(piece.size())));
                break;
            case 1:
                plist_array_append_item(root, plist_new_data(piece.constData(), std::uint64_t(piece.size())));
                break;
            default:
                plist_array_append_item(root, stringNode(piece));
            }
        }
    }
    char* bytes = nullptr;
    std::uint32_t length = 0;
    QByteArray result;
    if (random() % 2) {
        plist_to_bin(root, &bytes, &length);
        result = QByteArray(bytes, qsizetype(length));
        plist_to_bin_free(bytes);
    } else {
        plist_to_xml(root, &bytes, &length);
        result = QByteArray(bytes, qsizetype(length));
        plist_to_xml_free(bytes);
    }
    plist_free(root);
    return result;
}

} // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed)
{
    std::minstd_rand random(seed);
    if (random() % 4 != 0)
        return LLVMFuzzerMutate(data, size, maxSize);
    return handOver(wellFormed(data, size, random), data, size, maxSize);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Not NUL-terminated, unlike what the reader passes: over-reads show here first.
    const QByteArray value = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::vector<FinderTag> tags = FinderTags::decodeAttribute(value);

    // Whatever is read must survive the catalogue's stored form unchanged, colours below 1 aside.
    std::vector<FinderTag> expected;
    for (const FinderTag& tag : tags) {
        if (tag.name.isEmpty() || tag.name.contains(QLatin1Char('\n')))
            std::abort();
        expected.push_back(FinderTag { tag.name, tag.colorIndex > 0 ? tag.colorIndex : 0 });
    }
    if (FinderTags::decodeJSON(FinderTags::encodeJSON(tags)) != expected)
        std::abort();
    return 0;
}
