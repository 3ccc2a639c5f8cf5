#pragma once

// Many items' flattened metadata in a few flat arrays, for a whole catalogue in memory: keys are
// small numbers, each distinct text and list of texts is held once however many items repeat it
// (makes, models, references), numbers and Booleans sit in the entry itself. Items are in id
// order, each with its entries in key order; an entry takes 12 bytes.
//
// Built once by a Builder (one thread), then immutable: any number of threads may read it.

#include "LargeBlock.h"
#include "MetadataSource.h"

#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace Branwick {

class MetadataTable final : public MetadataSource {
public:
    class Builder;

    MetadataTable();

    std::size_t itemCount() const { return m_ids.size(); }
    // Requires: position < itemCount(); ids grow with the position.
    std::int64_t itemID(std::size_t position) const { return m_ids[position]; }
    std::optional<std::size_t> positionOf(std::int64_t id) const;
    bool contains(std::int64_t id) const { return positionOf(id).has_value(); }

    // Keys by index, in the order they were first met.
    std::uint32_t keyCount() const { return std::uint32_t(m_keyStarts.size() - 1); }
    QStringView key(std::uint32_t index) const;
    // Whether some item holds a number under the key.
    bool holdsNumber(std::uint32_t index) const { return m_numericKeys[index]; }
    std::optional<std::uint32_t> keyIndex(QStringView key) const;

    // Requires: position < itemCount(), key < keyCount().
    std::optional<MetadataValueView> valueAt(std::size_t position, std::uint32_t key) const;
    std::optional<MetadataValueView> value(std::int64_t id, QStringView key) const;
    // Every value of the item, copied out; empty when the table has none for it.
    MetadataValues values(std::int64_t id) const;

    MetadataKeyRef keyRef(QStringView key) const override;
    MetadataLookup find(std::int64_t itemID, MetadataKeyRef key) const override;

private:
    // The kind sits in the key's top two bits; the payload is a double's bits, a Boolean, a text's
    // index or a list's index.
    struct Entry {
        std::uint32_t keyAndKind = 0;
        std::uint32_t low = 0;
        std::uint32_t high = 0;
    };
    template <class T> using Array = std::vector<T, LargeBlockAllocator<T>>;

    MetadataValueView view(const Entry& entry) const;

    Array<std::int64_t> m_ids;
    Array<std::uint32_t> m_entryStarts { 0 }; // per item, and one past the last
    Array<Entry> m_entries;
    Array<char16_t> m_chars; // every distinct text, end to end
    Array<std::uint32_t> m_textStarts { 0 };
    Array<std::uint32_t> m_listElements; // texts by index, list after list
    Array<std::uint32_t> m_listStarts { 0 };
    std::vector<char16_t> m_keyChars;
    std::vector<std::uint32_t> m_keyStarts { 0 };
    std::vector<bool> m_numericKeys;
    std::vector<std::uint32_t> m_keyOrder; // key indexes in the order of their texts
};

// Fills a table an item at a time. A value added under a key the item already holds replaces
// it. Throws std::length_error when the table would outgrow its 32-bit offsets, and
// std::invalid_argument for an item id not above the one before.
class MetadataTable::Builder {
public:
    Builder();
    ~Builder();
    Builder(const Builder&) = delete;
    Builder& operator=(const Builder&) = delete;

    // Starts the item's values; the item before is ended. An item is kept even without values (a
    // known item without metadata).
    void beginItem(std::int64_t id);
    void addNumber(QStringView key, double number);
    void addBoolean(QStringView key, bool flag);
    void addText(QStringView key, QStringView text);
    void addList(QStringView key, const QStringList& texts);
    void add(QStringView key, const MetadataFieldValue& value);
    // Adds an item and all its values.
    void addItem(std::int64_t id, const MetadataValues& values);

    // The table with what was added; the builder is left empty.
    MetadataTable take();

private:
    struct Interning;
    std::uint32_t keyIndex(QStringView key);
    void endItem();

    MetadataTable m_table;
    std::unique_ptr<Interning> m_interning;
    std::vector<Entry> m_pending; // the current item's, in the order added
    bool m_inItem = false;
};

} // namespace Branwick
