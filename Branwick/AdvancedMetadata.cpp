#include "AdvancedMetadata.h"

#include "DoubleText.h"

#include <QSet>

#include <nlohmann/json.hpp>

namespace Branwick::AdvancedMetadata {

namespace {
QString text(const std::string& utf8)
{
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

QString textOf(const MetadataFieldValue& value)
{
    if (const double* number = std::get_if<double>(&value.value))
        return doubleText(*number);
    if (const bool* flag = std::get_if<bool>(&value.value))
        return *flag ? QStringLiteral("Yes") : QStringLiteral("No");
    if (const QStringList* texts = std::get_if<QStringList>(&value.value))
        return texts->join(QStringLiteral(", "));
    return std::get<QString>(value.value);
}

// Booleans are tested before numbers so that they never become 1 and 0. An array of one element
// is that element (ISO [400] is the number 400, for rules that compare numbers); a longer one is
// the texts of its elements, leaving out those that give nothing.
std::optional<MetadataFieldValue> value(const nlohmann::json& json)
{
    if (json.is_boolean())
        return MetadataFieldValue { json.get<bool>() };
    if (json.is_number())
        return MetadataFieldValue { json.get<double>() };
    if (json.is_string())
        return MetadataFieldValue { text(json.get_ref<const std::string&>()) };
    if (!json.is_array() || json.empty())
        return std::nullopt;
    if (json.size() == 1)
        return value(json.front());
    QStringList texts;
    for (const nlohmann::json& element : json) {
        if (const std::optional<MetadataFieldValue> converted = value(element))
            texts.append(textOf(*converted));
    }
    if (texts.isEmpty())
        return std::nullopt;
    return MetadataFieldValue { texts };
}

QString groupName(const std::string& key)
{
    QString name = text(key);
    qsizetype begin = 0;
    qsizetype end = name.size();
    while (begin < end && (name[begin] == u'{' || name[begin] == u'}'))
        ++begin;
    while (end > begin && (name[end - 1] == u'{' || name[end - 1] == u'}'))
        --end;
    return name.mid(begin, end - begin);
}

// Every item's maps share one copy of each key text.
class KeyTable {
public:
    QString shared(const QString& key)
    {
        const auto found = m_keys.constFind(key);
        if (found != m_keys.constEnd())
            return *found;
        m_keys.insert(key);
        return key;
    }

private:
    QSet<QString> m_keys;
};

MetadataValues flattened(const QString& json, KeyTable& keys)
{
    MetadataValues values;
    const QByteArray utf8 = json.toUtf8();
    const nlohmann::json object = nlohmann::json::parse(utf8.begin(), utf8.end(), nullptr, false);
    if (!object.is_object())
        return values;
    const auto store = [&](const QString& key, const nlohmann::json& member) {
        if (std::optional<MetadataFieldValue> converted = value(member))
            values.insert(keys.shared(key), std::move(*converted));
    };
    for (const auto& [key, member] : object.items()) {
        if (!member.is_object()) {
            store(text(key), member);
            continue;
        }
        const QString prefix = groupName(key) + u'.';
        for (const auto& [innerKey, inner] : member.items()) {
            if (!inner.is_object()) {
                store(prefix + text(innerKey), inner);
                continue;
            }
            // One level further ("IPTC.Contact.City"); objects below that are left out.
            const QString innerPrefix = prefix + text(innerKey) + u'.';
            for (const auto& [deepKey, deep] : inner.items())
                store(innerPrefix + text(deepKey), deep);
        }
    }
    return values;
}
} // namespace

MetadataValues flatten(const QString& json)
{
    KeyTable keys;
    return flattened(json, keys);
}

std::map<std::int64_t, MetadataValues> flattenAll(const std::map<std::int64_t, QString>& jsonByItem)
{
    std::map<std::int64_t, MetadataValues> result;
    KeyTable keys;
    for (const auto& [id, json] : jsonByItem) {
        MetadataValues values = flattened(json, keys);
        if (!values.isEmpty())
            result.emplace_hint(result.end(), id, std::move(values));
    }
    return result;
}

} // namespace Branwick::AdvancedMetadata
