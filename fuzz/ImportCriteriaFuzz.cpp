// Feeds arbitrary bytes to the reader of a source's stored import rules (roots.criteria, and the
// preference "lastImportCriteria"): text from a catalogue anyone may have written.

#include "app/model/ImportCriteria.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace Trovella;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto criteria = ImportCriteria::decode(bytes);
    if (!criteria)
        return 0;

    // Whatever is read is usable as it is and survives its own stored form.
    if (criteria->minFileSize && *criteria->minFileSize < 0)
        std::abort();
    if (criteria->modifiedAfter && !Branwick::Date::inRange(criteria->modifiedAfter->secondsSince1970))
        std::abort();
    const auto summary = criteria->summary();
    if (summary.has_value() == criteria->isUnrestricted())
        std::abort();
    Branwick::ScannedFile file;
    file.relativePath = QStringLiteral("a/b.jpg");
    file.name = QStringLiteral("b.jpg");
    file.fileSize = 1000;
    file.modifiedAt = Branwick::Date { 1e9 };
    (void)criteria->admits(file);
    (void)qHash(*criteria);

    const auto again = ImportCriteria::decode(criteria->toJSON().toUtf8());
    if (!again || again->nameContains != criteria->nameContains || again->kinds != criteria->kinds
        || again->minFileSize != criteria->minFileSize || again->includeSubfolders != criteria->includeSubfolders
        || again->modifiedAfter.has_value() != criteria->modifiedAfter.has_value())
        std::abort();
    (void)ImportCriteria::fromJSON(QString::fromUtf8(bytes));
    return 0;
}
