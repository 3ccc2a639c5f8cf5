#include "AdvancedMetadata.h"

#include <nlohmann/json.hpp>

namespace Branwick::AdvancedMetadata {

namespace {
QString text(const std::string& utf8)
{
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

std::optional<MetadataFieldValue> value(const nlohmann::json& json)
{
    if (json.is_boolean())
        return MetadataFieldValue { json.get<bool>() };
    if (json.is_number())
        return MetadataFieldValue { json.get<double>() };
    if (json.is_string())
        return MetadataFieldValue { text(json.get_ref<const std::string&>()) };
    if (json.is_array()) {
        QStringList texts;
        for (const nlohmann::json& element : json) {
            if (element.is_string())
                texts.append(text(element.get_ref<const std::string&>()));
            else if (element.is_number())
                texts.append(QString::number(element.get<double>(), 'g', 17));
            else
                return std::nullopt;
        }
        return MetadataFieldValue { texts };
    }
    return std::nullopt;
}
} // namespace

MetadataValues flatten(const QString& json)
{
    MetadataValues values;
    const QByteArray utf8 = json.toUtf8();
    const nlohmann::json object = nlohmann::json::parse(utf8.begin(), utf8.end(), nullptr, false);
    if (!object.is_object())
        return values;
    for (const auto& [key, member] : object.items()) {
        if (member.is_object()) {
            QString group = text(key);
            if (group.startsWith(u'{') && group.endsWith(u'}'))
                group = group.mid(1, group.size() - 2);
            for (const auto& [innerKey, inner] : member.items()) {
                if (auto flattened = value(inner))
                    values.insert(group + u'.' + text(innerKey), std::move(*flattened));
            }
        } else if (auto flattened = value(member)) {
            values.insert(text(key), std::move(*flattened));
        }
    }
    return values;
}

std::map<std::int64_t, MetadataValues> flattenAll(const std::map<std::int64_t, QString>& jsonByItem)
{
    std::map<std::int64_t, MetadataValues> result;
    for (const auto& [id, json] : jsonByItem)
        result.emplace(id, flatten(json));
    return result;
}

} // namespace Branwick::AdvancedMetadata
