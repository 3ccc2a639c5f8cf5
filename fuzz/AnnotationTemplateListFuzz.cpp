// Feeds arbitrary bytes to the reader of the stored annotation templates (the preference
// "annotationTemplates"), whose annotations share their coding with the catalogue's.

#include "app/model/AnnotationTemplate.h"

#include <QByteArray>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace Trovella;

// Accepted input must satisfy two rules: decoded values lie in their valid ranges, and encoding
// the list and decoding it again changes nothing compared here. A breach aborts, which the fuzzer
// records as a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Wraps the fuzzer's buffer without copying it, so the bytes must not be used after this call
    // returns.
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto templates = AnnotationTemplate::decodeList(bytes);
    for (const AnnotationTemplate& item : templates) {
        const ItemAnnotations& annotations = item.annotations;
        if (annotations.eventDate && !Branwick::Date::inRange(annotations.eventDate->secondsSince1970))
            std::abort();
        if (annotations.posterTime && !std::isfinite(*annotations.posterTime))
            std::abort();
    }
    const auto again = AnnotationTemplate::decodeList(AnnotationTemplate::encodeList(templates));
    if (again.size() != templates.size())
        std::abort();
    // Indexing both lists together relies on the size check above.
    for (size_t i = 0; i < again.size(); ++i) {
        if (again[i].name != templates[i].name || again[i].terms != templates[i].terms
            || again[i].fillEmptyOnly != templates[i].fillEmptyOnly)
            std::abort();
    }
    return 0;
}
