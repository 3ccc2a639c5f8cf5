// Feeds arbitrary bytes to the reader of dragged album tiles: a drop may come from any program.

#include "app/model/AlbumIDsTransfer.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace Trovella;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto transfer = AlbumIDsTransfer::fromJSON(bytes);
    if (!transfer)
        return 0;
    if (transfer->sourceCatalogue.isNull() || AlbumIDsTransfer::fromJSON(transfer->toJSON()) != transfer)
        std::abort();
    return 0;
}
