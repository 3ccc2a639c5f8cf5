#pragma once

// Items' flattened metadata as a rule query reads it: one value by item and key, read in place.
// A source answers for many items without handing out a map per item; the keys it is asked for
// are worked out once per pass (keyRef) and then looked up for every item (find).
//
// Thread affinity: a source is immutable once built and may be read from several threads at once.
// Views stay valid while the source that gave them lives.

#include "MetadataFieldValue.h"

#include <QStringView>

#include <cstdint>
#include <optional>

namespace Branwick {

// One value as it is held: a number or a Boolean, or a text or list of texts kept by the source.
class MetadataValueView {
public:
    enum class Kind : std::uint8_t { number, text, boolean, list };

    static MetadataValueView ofNumber(double number)
    {
        MetadataValueView view(Kind::number);
        view.m_number = number;
        return view;
    }
    static MetadataValueView ofBoolean(bool flag)
    {
        MetadataValueView view(Kind::boolean);
        view.m_number = flag ? 1 : 0;
        return view;
    }
    // index: the text's place among its source's texts, the same for equal texts.
    static MetadataValueView ofText(QStringView text, std::uint32_t index)
    {
        MetadataValueView view(Kind::text);
        view.m_chars = text.utf16();
        view.m_size = std::uint32_t(text.size());
        view.m_index = index;
        return view;
    }
    // A list of texts held end to end: element i is chars[starts[elements[i]], starts[elements[i] + 1]).
    static MetadataValueView ofList(
        const char16_t* chars, const std::uint32_t* starts, const std::uint32_t* elements, std::uint32_t count)
    {
        MetadataValueView view(Kind::list);
        view.m_chars = chars;
        view.m_starts = starts;
        view.m_elements = elements;
        view.m_size = count;
        return view;
    }

    Kind kind() const { return m_kind; }
    // Requires: the kind that names them.
    double number() const { return m_number; }
    bool boolean() const { return m_number != 0; }
    QStringView text() const { return QStringView(m_chars, qsizetype(m_size)); }
    std::uint32_t textIndex() const { return m_index; }
    qsizetype listSize() const { return qsizetype(m_size); }
    QStringView listElement(qsizetype at) const
    {
        const std::uint32_t element = m_elements[at];
        return QStringView(m_chars + m_starts[element], qsizetype(m_starts[element + 1] - m_starts[element]));
    }

    // The value copied out of the source.
    MetadataFieldValue copy() const;

private:
    explicit MetadataValueView(Kind kind)
        : m_kind(kind)
    {
    }

    Kind m_kind;
    std::uint32_t m_size = 0; // the text's length or the list's element count
    std::uint32_t m_index = 0;
    double m_number = 0;
    const char16_t* m_chars = nullptr;
    const std::uint32_t* m_starts = nullptr;
    const std::uint32_t* m_elements = nullptr;
};

// A key as one source looks it up; opaque to everyone else.
using MetadataKeyRef = std::uint64_t;

struct MetadataLookup {
    // False when the source holds nothing for the item, which is a different answer from an item
    // without a value under the key.
    bool known = false;
    std::optional<MetadataValueView> value;
};

class MetadataSource {
public:
    virtual ~MetadataSource() = default;
    virtual MetadataKeyRef keyRef(QStringView key) const = 0;
    // Requires: key came from this source's keyRef.
    virtual MetadataLookup find(std::int64_t itemID, MetadataKeyRef key) const = 0;
};

} // namespace Branwick
