/*
 * Converts tags to and from the text kept in storage: one text for a tag, a JSON array of such
 * texts for a list. The list functions hand each element to storageText() or fromStorageText(), so
 * the split between name and colour is settled in those two alone. Equality and hash are defined
 * together on the name's canonical form and the colour.
 */
#include "FinderTag.h"

#include "DecimalInteger.h"
#include "PathForm.h"

#include <QHash>

#include <nlohmann/json.hpp>

namespace Branwick {

std::optional<FinderTag> FinderTag::fromStorageText(const QString& text)
{
    const qsizetype lineFeed = text.indexOf(QLatin1Char('\n'));
    const QString name = lineFeed < 0 ? text : text.left(lineFeed);
    if (name.isEmpty())
        return std::nullopt;
    std::int64_t color = 0;
    if (lineFeed >= 0) {
        const qsizetype next = text.indexOf(QLatin1Char('\n'), lineFeed + 1);
        // A second line feed ends the colour: "Work\n6\nx" has lineFeed 4 and next 6, so mid(5, 1)
        // gives "6".
        const QString second = text.mid(lineFeed + 1, next < 0 ? -1 : next - lineFeed - 1);
        color = parseDecimalInteger(second).value_or(0);
    }
    return FinderTag { name, color };
}

QString FinderTag::storageText() const
{
    if (colorIndex <= 0)
        return name;
    return name + QLatin1Char('\n') + QString::number(colorIndex);
}

bool FinderTag::operator==(const FinderTag& other) const
{
    return colorIndex == other.colorIndex && PathForm::equivalent(name, other.name);
}

size_t qHash(const FinderTag& tag, size_t seed)
{
    // Has to hash the form that operator==() compares, or equal tags spelled differently would
    // miss each other in a hash container.
    return qHashMulti(seed, PathForm::nfc(tag.name), tag.colorIndex);
}

namespace FinderTags {

    std::optional<QString> encodeJSON(const std::vector<FinderTag>& tags)
    {
        if (tags.empty())
            return std::nullopt;
        nlohmann::json array = nlohmann::json::array();
        for (const FinderTag& tag : tags)
            array.push_back(tag.storageText().toStdString());
        return QString::fromStdString(array.dump());
    }

    std::vector<FinderTag> decodeJSON(const std::optional<QString>& text)
    {
        if (!text)
            return {};
        // With exceptions off, malformed text gives a discarded value, which fails the array test.
        const nlohmann::json value = nlohmann::json::parse(text->toStdString(), nullptr, false);
        if (!value.is_array())
            return {};
        for (const auto& element : value) {
            // One element of another type rejects the whole list, while a string with an empty
            // name is merely dropped below.
            if (!element.is_string())
                return {};
        }
        std::vector<FinderTag> tags;
        tags.reserve(value.size());
        for (const auto& element : value) {
            if (auto tag = FinderTag::fromStorageText(QString::fromStdString(element.get<std::string>())))
                tags.push_back(std::move(*tag));
        }
        return tags;
    }

} // namespace FinderTags

} // namespace Branwick
