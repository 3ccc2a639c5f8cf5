/*
 * Turns dragged ids and the catalogue they came from into JSON bytes and back. Reading is all or
 * nothing: a missing key, a wrong type, one unusable id or a null UUID gives nullopt, so the
 * receiver gets no partial list.
 */
#include "AlbumIDsTransfer.h"

#include "JsonNumbers.h"

#include <nlohmann/json.hpp>

namespace Trovella {

QByteArray AlbumIDsTransfer::toJSON() const
{
    nlohmann::ordered_json object;
    object["ids"] = ids;
    object["sourceCatalogue"] = sourceCatalogue.toString(QUuid::WithoutBraces).toUpper().toStdString();
    return QByteArray::fromStdString(object.dump());
}

std::optional<AlbumIDsTransfer> AlbumIDsTransfer::fromJSON(const QByteArray& json)
{
    // The last argument turns exceptions off, so malformed text gives a discarded value that fails
    // is_object() below.
    const auto value = nlohmann::json::parse(json.constData(), json.constData() + json.size(), nullptr, false);
    if (!value.is_object() || !value.contains("ids") || !value.contains("sourceCatalogue"))
        return std::nullopt;
    const auto& ids = value.at("ids");
    const auto& source = value.at("sourceCatalogue");
    if (!ids.is_array() || !source.is_string())
        return std::nullopt;
    AlbumIDsTransfer transfer;
    for (const auto& id : ids) {
        // An id beyond 64 bits is no row of any catalogue.
        const auto value = JsonNumbers::integerIn(id, INT64_MIN, INT64_MAX);
        if (!value)
            return std::nullopt;
        transfer.ids.push_back(*value);
    }
    // Text that is no UUID becomes the null UUID.
    transfer.sourceCatalogue = QUuid::fromString(QString::fromStdString(source.get<std::string>()));
    if (transfer.sourceCatalogue.isNull())
        return std::nullopt;
    return transfer;
}

} // namespace Trovella
