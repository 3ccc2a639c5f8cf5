/*
 * Converts annotations, templates and label definitions to and from JSON, and supplies the titles,
 * stored keys, equality and hashes of the fields they use. Writing leaves out absent annotations,
 * and reading takes a missing key as absent, so the two agree. ItemAnnotations::fromJSON reports
 * bad input by throwing the JSON library's exceptions; the list decoders catch those and return an
 * empty list or nullopt for the whole input.
 */
#include "AnnotationField.h"
#include "AnnotationTemplate.h"
#include "ItemAnnotations.h"
#include "JsonNumbers.h"
#include "LabelDefinition.h"

#include <QHash>

#include <nlohmann/json.hpp>

#include <climits>
#include <cmath>

namespace Trovella {

using nlohmann::json;
using nlohmann::ordered_json;

namespace {
// A missing key and an explicit null both mean absent, while an empty string counts as present. A
// value of another type makes get() throw, which is left to the caller.
std::optional<QString> optionalText(const json& object, const char* key)
{
    if (!object.contains(key) || object.at(key).is_null())
        return std::nullopt;
    return QString::fromStdString(object.at(key).get<std::string>());
}

std::optional<double> optionalNumber(const json& object, const char* key)
{
    if (!object.contains(key) || object.at(key).is_null())
        return std::nullopt;
    const auto& value = object.at(key);
    // Throwing the library's own exception types lets AnnotationTemplate::decodeList handle these
    // checks and the library's errors in one catch.
    if (!value.is_number())
        throw json::type_error::create(302, "number expected", &value);
    // The parser reads a number too large for a double as infinity; no writer produces one.
    if (!std::isfinite(value.get<double>()))
        throw json::out_of_range::create(406, "number out of range", &value);
    return value.get<double>();
}
} // namespace

bool ItemAnnotations::isEmpty() const
{
    return !event && !eventDate && !creator && !copyright && !location && !city && !country && !posterTime;
}

// Returns the member itself, so a caller can write or clear the field through the reference.
// Country is returned after the switch so that each path yields a reference; a new enumerator
// without its own case would end up there too.
std::optional<QString>& ItemAnnotations::text(AnnotationField field)
{
    switch (field) {
    case AnnotationField::event:
        return event;
    case AnnotationField::creator:
        return creator;
    case AnnotationField::copyright:
        return copyright;
    case AnnotationField::location:
        return location;
    case AnnotationField::city:
        return city;
    case AnnotationField::country:
        break;
    }
    return country;
}

const std::optional<QString>& ItemAnnotations::text(AnnotationField field) const
{
    // The cast is sound because the other overload only picks a member and writes nothing; the
    // result becomes const again on return.
    return const_cast<ItemAnnotations&>(*this).text(field);
}

ordered_json ItemAnnotations::toJSON() const
{
    // A default-constructed value is null, not an object. Without this, annotations with no fields
    // would be written as null, which fromJSON rejects, instead of {}.
    ordered_json object = ordered_json::object();
    auto text = [&](const char* key, const std::optional<QString>& value) {
        if (value)
            object[key] = value->toStdString();
    };
    text("event", event);
    if (eventDate)
        object["eventDate"] = eventDate->secondsSinceReferenceDate();
    text("creator", creator);
    text("copyright", copyright);
    text("location", location);
    text("city", city);
    text("country", country);
    if (posterTime)
        object["posterTime"] = *posterTime;
    return object;
}

ItemAnnotations ItemAnnotations::fromJSON(const json& object)
{
    if (!object.is_object())
        throw json::type_error::create(302, "object expected", &object);
    ItemAnnotations annotations;
    annotations.event = optionalText(object, "event");
    if (auto seconds = optionalNumber(object, "eventDate")) {
        annotations.eventDate = Branwick::Date::fromSecondsSinceReferenceDate(*seconds);
        // The JSON number counts from the reference date, but the range check works on seconds
        // since 1970, so the conversion has to come first.
        if (!Branwick::Date::inRange(annotations.eventDate->secondsSince1970))
            throw json::out_of_range::create(406, "date out of range", &object.at("eventDate"));
    }
    annotations.creator = optionalText(object, "creator");
    annotations.copyright = optionalText(object, "copyright");
    annotations.location = optionalText(object, "location");
    annotations.city = optionalText(object, "city");
    annotations.country = optionalText(object, "country");
    annotations.posterTime = optionalNumber(object, "posterTime");
    return annotations;
}

QString title(AnnotationField field)
{
    switch (field) {
    case AnnotationField::event:
        return QStringLiteral("Event");
    case AnnotationField::creator:
        return QStringLiteral("Creator");
    case AnnotationField::copyright:
        return QStringLiteral("Copyright");
    case AnnotationField::location:
        return QStringLiteral("Location");
    case AnnotationField::city:
        return QStringLiteral("City");
    case AnnotationField::country:
        return QStringLiteral("Country");
    }
    return {};
}

QString rawValue(TermField field)
{
    switch (field) {
    case TermField::keywords:
        return QStringLiteral("keywords");
    case TermField::people:
        return QStringLiteral("people");
    case TermField::categories:
        return QStringLiteral("categories");
    }
    return {};
}

// Searches through rawValue(), so the spellings are kept in one place. The match is exact:
// "people" is found, "People" is not.
std::optional<TermField> termFieldFromRaw(const QString& raw)
{
    for (TermField field : allTermFields) {
        if (rawValue(field) == raw)
            return field;
    }
    return std::nullopt;
}

QString title(TermField field)
{
    switch (field) {
    case TermField::keywords:
        return QStringLiteral("Keywords");
    case TermField::people:
        return QStringLiteral("People");
    case TermField::categories:
        return QStringLiteral("Categories");
    }
    return {};
}

QString singularTitle(TermField field)
{
    switch (field) {
    case TermField::keywords:
        return QStringLiteral("Keyword");
    case TermField::people:
        return QStringLiteral("Person");
    case TermField::categories:
        return QStringLiteral("Category");
    }
    return {};
}

// Term fields come first, then annotation fields: 3 + 6 = 9. A new field needs an entry here and a
// larger array size, here and in the header.
std::array<VocabularyField, 9> VocabularyField::allCases()
{
    return { of(TermField::keywords), of(TermField::people), of(TermField::categories), of(AnnotationField::event),
        of(AnnotationField::creator), of(AnnotationField::copyright), of(AnnotationField::location),
        of(AnnotationField::city), of(AnnotationField::country) };
}

QString VocabularyField::title() const
{
    return kind == Kind::term ? Trovella::title(term) : Trovella::title(annotation);
}

QString VocabularyField::singularTitle() const
{
    // Annotation titles are already singular, so they serve for both forms.
    return kind == Kind::term ? Trovella::singularTitle(term) : Trovella::title(annotation);
}

QString VocabularyField::identity() const
{
    // The key is built from the display title, so people gives "Annotation.People". Rewording or
    // translating a title changes the key, and queries saved with the old one no longer match it.
    return QStringLiteral("Annotation.") + title();
}

bool VocabularyField::operator==(const VocabularyField& other) const
{
    if (kind != other.kind)
        return false;
    // Only the member chosen by kind counts; the other is filler and may differ between equal
    // values. qHash below reads the same members, as equal values must hash alike.
    return kind == Kind::term ? term == other.term : annotation == other.annotation;
}

size_t qHash(const VocabularyField& field, size_t seed)
{
    // The leading 0 or 1 mixes the kind into the hash, so the two groups of fields do not depend
    // on their values alone to differ.
    if (field.kind == VocabularyField::Kind::term)
        return qHashMulti(seed, 0, rawValue(field.term));
    return qHashMulti(seed, 1, int(field.annotation));
}

QByteArray AnnotationTemplate::encodeList(const std::vector<AnnotationTemplate>& templates)
{
    ordered_json list = ordered_json::array();
    for (const auto& item : templates) {
        ordered_json object;
        object["name"] = item.name.toStdString();
        object["annotations"] = item.annotations.toJSON();
        ordered_json terms = ordered_json::array();
        // Keywords a and b with person c become ["keywords",["a","b"],"people",["c"]]. Fields
        // follow the enum's order, but a QSet has no fixed order, so equal templates may give
        // different bytes; compare the values, not the encoded text.
        for (const auto& [field, values] : item.terms) {
            terms.push_back(rawValue(field).toStdString());
            ordered_json strings = ordered_json::array();
            for (const QString& value : values)
                strings.push_back(value.toStdString());
            terms.push_back(strings);
        }
        object["terms"] = terms;
        object["fillEmptyOnly"] = item.fillEmptyOnly;
        list.push_back(object);
    }
    return QByteArray::fromStdString(list.dump());
}

std::vector<AnnotationTemplate> AnnotationTemplate::decodeList(const QByteArray& data)
{
    if (data.isEmpty())
        return {};
    // Malformed text gives a discarded value instead of an exception, and the array test below
    // then refuses it.
    const json list = json::parse(data.constData(), data.constData() + data.size(), nullptr, false);
    if (!list.is_array())
        return {};
    std::vector<AnnotationTemplate> templates;
    try {
        for (const auto& object : list) {
            AnnotationTemplate item;
            item.name = QString::fromStdString(object.at("name").get<std::string>());
            item.annotations = ItemAnnotations::fromJSON(object.at("annotations"));
            const auto& terms = object.at("terms");
            // Fields and value arrays come in pairs, so an odd length would leave the last field
            // without values and make terms[i + 1] run past the end.
            if (!terms.is_array() || terms.size() % 2 != 0)
                return {};
            for (size_t i = 0; i < terms.size(); i += 2) {
                const auto field = termFieldFromRaw(QString::fromStdString(terms[i].get<std::string>()));
                if (!field || !terms[i + 1].is_array())
                    return {};
                // Creates the set even when the array is empty, so a field with no values survives
                // a round trip. A field listed twice has its values merged.
                auto& values = item.terms[*field];
                for (const auto& value : terms[i + 1])
                    values.insert(QString::fromStdString(value.get<std::string>()));
            }
            item.fillEmptyOnly = object.at("fillEmptyOnly").get<bool>();
            templates.push_back(std::move(item));
        }
    } catch (const json::exception&) {
        // Missing keys, wrong types and the errors thrown by fromJSON all arrive here; templates
        // already read are dropped.
        return {};
    }
    return templates;
}

// Stored definitions refer to these colours by position, so reordering the entries would recolour
// existing labels. The static array is built once, and the returned reference stays valid while
// the program runs.
const std::array<LabelColor, 9>& LabelDefinition::palette()
{
    static const std::array<LabelColor, 9> colors { {
        { "red", 0xFF3B30, 0xFF453A },
        { "orange", 0xFF9500, 0xFF9F0A },
        { "yellow", 0xFFCC00, 0xFFD60A },
        { "green", 0x34C759, 0x30D158 },
        { "teal", 0x30B0C7, 0x40C8E0 },
        { "blue", 0x007AFF, 0x0A84FF },
        { "purple", 0xAF52DE, 0xBF5AF2 },
        { "pink", 0xFF2D55, 0xFF375F },
        { "brown", 0xA2845E, 0xAC8E68 },
    } };
    return colors;
}

std::optional<LabelColor> LabelDefinition::paletteColor(int index)
{
    // With nine colours, 0 to 8 are accepted; -1 and 9 give nullopt.
    if (index < 0 || index >= int(palette().size()))
        return std::nullopt;
    return palette()[size_t(index)];
}

const std::vector<LabelDefinition>& LabelDefinition::defaults()
{
    // Each number is a position in palette(): Teal has 4, the fifth entry there. Both lists have
    // to be changed together.
    static const std::vector<LabelDefinition> list {
        { QStringLiteral("Red"), 0 },
        { QStringLiteral("Orange"), 1 },
        { QStringLiteral("Yellow"), 2 },
        { QStringLiteral("Green"), 3 },
        { QStringLiteral("Teal"), 4 },
        { QStringLiteral("Blue"), 5 },
        { QStringLiteral("Purple"), 6 },
        { QStringLiteral("Pink"), 7 },
        { QStringLiteral("Brown"), 8 },
    };
    return list;
}

QString LabelDefinition::encodeList(const std::vector<LabelDefinition>& definitions)
{
    ordered_json list = ordered_json::array();
    for (const auto& definition : definitions) {
        ordered_json object;
        object["name"] = definition.name.toStdString();
        object["paletteIndex"] = definition.paletteIndex;
        list.push_back(object);
    }
    return QString::fromStdString(list.dump());
}

std::optional<std::vector<LabelDefinition>> LabelDefinition::decodeList(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    const json list = json::parse(text->toStdString(), nullptr, false);
    // The list must have exactly count entries; a shorter or longer one is refused whole, not
    // padded or cut. Empty text fails here as well, since it does not parse to an array.
    if (!list.is_array() || list.size() != size_t(count))
        return std::nullopt;
    std::vector<LabelDefinition> definitions;
    try {
        for (const auto& object : list) {
            // Any int is a valid index (one outside the palette shows the neutral colour); a number
            // beyond int is damaged input.
            const auto index = JsonNumbers::integerIn(object.at("paletteIndex"), INT_MIN, INT_MAX);
            if (!index)
                return std::nullopt;
            definitions.push_back({ QString::fromStdString(object.at("name").get<std::string>()), int(*index) });
        }
    } catch (const json::exception&) {
        return std::nullopt;
    }
    return definitions;
}

} // namespace Trovella
