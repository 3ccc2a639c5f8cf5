#include "AdvancedMetadata.h"

#include "DoubleText.h"
#include "FinderCollator.h"

#include <QSet>
#include <QStringList>

#include <algorithm>
#include <iterator>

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
QString sharedKey(QSet<QString>& keys, const QString& key)
{
    const auto found = keys.constFind(key);
    if (found != keys.constEnd())
        return *found;
    keys.insert(key);
    return key;
}

MetadataValues flattened(const QString& json, QSet<QString>& keys)
{
    MetadataValues values;
    const QByteArray utf8 = json.toUtf8();
    const nlohmann::json object = nlohmann::json::parse(utf8.begin(), utf8.end(), nullptr, false);
    if (!object.is_object())
        return values;
    const auto store = [&](const QString& key, const nlohmann::json& member) {
        if (std::optional<MetadataFieldValue> converted = value(member))
            values.insert(sharedKey(keys, key), std::move(*converted));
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

namespace {
QString displayText(const nlohmann::json& json, const QLocale& locale)
{
    if (json.is_array()) {
        QStringList parts;
        for (const nlohmann::json& element : json)
            parts.append(displayText(element, locale));
        return parts.join(QStringLiteral(", "));
    }
    if (json.is_boolean())
        return json.get<bool>() ? QStringLiteral("Yes") : QStringLiteral("No");
    if (json.is_number_integer())
        return json.is_number_unsigned() ? QString::number(json.get<std::uint64_t>())
                                         : QString::number(json.get<std::int64_t>());
    if (json.is_number()) {
        QLocale plain = locale;
        plain.setNumberOptions(QLocale::OmitGroupSeparator);
        QString number = plain.toString(json.get<double>(), 'f', 6);
        const QString point = plain.decimalPoint();
        if (number.contains(point)) {
            while (number.endsWith(plain.zeroDigit()))
                number.chop(plain.zeroDigit().size());
            if (number.endsWith(point))
                number.chop(point.size());
        }
        return number;
    }
    if (json.is_string())
        return text(json.get_ref<const std::string&>());
    return text(json.dump());
}

void sortEntries(std::vector<AdvancedMetadataEntry>& entries)
{
    const FinderCollator& collator = FinderCollator::forThisThread();
    std::stable_sort(entries.begin(), entries.end(),
        [&](const auto& left, const auto& right) { return collator.compare(left.key, right.key) < 0; });
}
} // namespace

std::vector<AdvancedMetadataGroup> groups(const QString& json, const QLocale& locale)
{
    const QByteArray utf8 = json.toUtf8();
    const nlohmann::json object = nlohmann::json::parse(utf8.begin(), utf8.end(), nullptr, false);
    if (!object.is_object())
        return {};
    AdvancedMetadataGroup general { QStringLiteral("General"), {} };
    std::vector<AdvancedMetadataGroup> named;
    for (const auto& [key, member] : object.items()) {
        if (!member.is_object()) {
            general.entries.push_back({ text(key), displayText(member, locale) });
            continue;
        }
        AdvancedMetadataGroup group { groupName(key), {} };
        for (const auto& [innerKey, inner] : member.items()) {
            if (!inner.is_object()) {
                group.entries.push_back({ text(innerKey), displayText(inner, locale) });
                continue;
            }
            for (const auto& [deepKey, deep] : inner.items())
                group.entries.push_back({ text(innerKey) + u'.' + text(deepKey), displayText(deep, locale) });
        }
        if (group.entries.empty())
            continue;
        sortEntries(group.entries);
        named.push_back(std::move(group));
    }
    const FinderCollator& collator = FinderCollator::forThisThread();
    std::stable_sort(named.begin(), named.end(),
        [&](const auto& left, const auto& right) { return collator.compare(left.title, right.title) < 0; });
    std::vector<AdvancedMetadataGroup> result;
    if (!general.entries.empty()) {
        sortEntries(general.entries);
        result.push_back(std::move(general));
    }
    std::move(named.begin(), named.end(), std::back_inserter(result));
    return result;
}

MetadataValues flatten(const QString& json)
{
    QSet<QString> keys;
    return flattened(json, keys);
}

std::map<std::int64_t, MetadataValues> flattenAll(const std::map<std::int64_t, QString>& jsonByItem)
{
    Flattener flattener;
    flattener.add(jsonByItem);
    return flattener.take();
}

void Flattener::add(const std::map<std::int64_t, QString>& jsonByItem)
{
    for (const auto& [id, json] : jsonByItem) {
        MetadataValues values = flattened(json, m_keys);
        if (!values.isEmpty())
            m_values.emplace_hint(m_values.end(), id, std::move(values));
    }
}

} // namespace Branwick::AdvancedMetadata
