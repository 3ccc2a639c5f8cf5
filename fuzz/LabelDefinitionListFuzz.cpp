// Feeds arbitrary bytes to the reader of a catalogue's label definitions (the info key
// "labelDefinitions" and the preference "defaultLabelDefinitions").

#include "app/model/LabelDefinition.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace Trovella;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto definitions = LabelDefinition::decodeList(text);
    if (!definitions)
        return 0;
    if (definitions->size() != size_t(LabelDefinition::count))
        std::abort();
    for (const LabelDefinition& definition : *definitions)
        (void)LabelDefinition::paletteColor(definition.paletteIndex);
    if (LabelDefinition::decodeList(LabelDefinition::encodeList(*definitions)) != definitions)
        std::abort();
    return 0;
}
