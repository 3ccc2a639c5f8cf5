/*
 * Builds the flat arrays that hold a catalogue's metadata and answers lookups from them. On the
 * way in, keys, texts and lists pass through hash tables that give repeats the index of the first
 * occurrence, and each value becomes a small entry that waits in a pending list until its item
 * ends. Ending the item sorts these entries by key, drops replaced ones and appends the rest;
 * take() then orders the keys by text and moves the table out. On the way back, an item id gives a
 * position and a key text an index, and a binary search in the item's slice finds the entry, which
 * view() turns into a value pointing into the arrays.
 */
#include "MetadataTable.h"

#include <QHashFunctions>

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace Branwick {

namespace {
// The four kinds fit in two bits above the key index. A text (kind 1) under key 5 is stored as (1
// << 30) | 5 = 1073741829.
constexpr int kindShift = 30;
constexpr std::uint32_t keyMask = (std::uint32_t(1) << kindShift) - 1;
// Lies above keyMask, and the Builder refuses key indexes above that mask, so it cannot collide
// with a real key.
constexpr std::uint32_t noKey = std::numeric_limits<std::uint32_t>::max();

// Narrows an array size to the 32 bits an offset has; throwing keeps a table that grew too large
// from wrapping round and pointing at other texts.
std::uint32_t checkedOffset(std::size_t offset)
{
    if (offset > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("The metadata index outgrew its offsets");
    return std::uint32_t(offset);
}

// The starts hold one element more than there are texts, so index + 1 is valid for the last text
// too. With starts { 0, 5, 8 }, text 1 is characters 5 to 7.
QStringView textIn(const char16_t* chars, const std::uint32_t* starts, std::uint32_t index)
{
    return QStringView(chars + starts[index], qsizetype(starts[index + 1] - starts[index]));
}

// Open addressing over indexes into a pool. A slot holds the index + 1 (0: free) in its low half
// and 32 bits of the hash in its high half, so growing needs no content.
class SlotTable {
public:
    // Returns the index of the equal item in the pool, or the one insert() gives after appending a
    // new item. equals() is asked only about indexes whose 32 hash bits already agree.
    template <class Equals, class Insert>
    std::uint32_t findOrInsert(std::size_t hash, const Equals& equals, const Insert& insert)
    {
        // At most half the slots are ever taken, so a probe is bound to meet a free one and the
        // loop below ends. An empty table grows at once to 64 slots, and the 33rd insertion (66 >
        // 64) doubles it.
        if ((m_count + 1) * 2 > m_slots.size())
            grow();
        const std::uint32_t hash32 = std::uint32_t(hash ^ (hash >> 32));
        // The slot count is 64 doubled some number of times, a power of two, so the mask takes the
        // place of a remainder.
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t at = hash32 & mask;; at = (at + 1) & mask) {
            const std::uint64_t slot = m_slots[at];
            // Nothing is ever removed, so a probe chain has no gaps: the first free slot proves
            // that the item is new.
            if (slot == 0) {
                const std::uint32_t index = insert();
                // Written after insert() has returned, so if that throws the slot stays free. The
                // + 1 keeps index 0 with hash 0 from looking like a free slot.
                m_slots[at] = (std::uint64_t(hash32) << 32) | (std::uint64_t(index) + 1);
                ++m_count;
                return index;
            }
            if (std::uint32_t(slot >> 32) == hash32 && equals(std::uint32_t(slot) - 1))
                return std::uint32_t(slot) - 1;
        }
    }

private:
    // Moves the slots into a table twice as large. They stand for distinct items, so each just
    // takes the next free place, with no comparison.
    void grow()
    {
        std::vector<std::uint64_t> slots(std::max<std::size_t>(64, m_slots.size() * 2), 0);
        const std::size_t mask = slots.size() - 1;
        for (const std::uint64_t slot : m_slots) {
            if (slot == 0)
                continue;
            std::size_t at = (slot >> 32) & mask;
            while (slots[at] != 0)
                at = (at + 1) & mask;
            slots[at] = slot;
        }
        m_slots = std::move(slots);
    }

    std::vector<std::uint64_t> m_slots;
    std::size_t m_count = 0;
};

// Appends the text to a pool of texts held end to end.
template <class Chars, class Starts> std::uint32_t appendText(Chars& chars, Starts& starts, QStringView text)
{
    // The leading 0 makes the number of starts one more than the number of texts, so this is the
    // index the new text will get.
    const auto index = checkedOffset(starts.size() - 1);
    chars.insert(chars.end(), text.utf16(), text.utf16() + text.size());
    starts.push_back(checkedOffset(chars.size()));
    return index;
}
} // namespace

// Texts and list elements become strings of their own, so the result may outlive the source that
// the view points into.
MetadataFieldValue MetadataValueView::copy() const
{
    switch (m_kind) {
    case Kind::number:
        return { number() };
    case Kind::boolean:
        return { boolean() };
    case Kind::text:
        return { text().toString() };
    case Kind::list: {
        QStringList texts;
        texts.reserve(listSize());
        for (qsizetype at = 0; at < listSize(); ++at)
            texts.append(listElement(at).toString());
        return { texts };
    }
    }
    return {};
}

MetadataTable::MetadataTable() = default;

std::optional<std::size_t> MetadataTable::positionOf(std::int64_t id) const
{
    // Also ensures that the distance below is not negative.
    if (m_ids.empty() || id < m_ids.front() || id > m_ids.back())
        return std::nullopt;
    // Ids rise by at least one per item, so the item is no further than its distance from the
    // first id; where no item was left out, that is exactly where it is.
    const std::uint64_t distance = std::uint64_t(id) - std::uint64_t(m_ids.front());
    // For ids { 10, 12, 13, 20 } and id 13 the distance is 3, so the bound is 3. That place holds
    // 20, and the search goes on in the three places before it, finding 13 at position 2.
    const std::size_t bound = std::size_t(std::min<std::uint64_t>(distance, m_ids.size() - 1));
    if (m_ids[bound] == id)
        return bound;
    // The place at the bound has just been compared, so it is left out and reaching it means the
    // id is absent.
    const auto found = std::lower_bound(m_ids.begin(), m_ids.begin() + std::ptrdiff_t(bound), id);
    if (found == m_ids.begin() + std::ptrdiff_t(bound) || *found != id)
        return std::nullopt;
    return std::size_t(found - m_ids.begin());
}

QStringView MetadataTable::key(std::uint32_t index) const
{
    return textIn(m_keyChars.data(), m_keyStarts.data(), index);
}

// Binary search through the key indexes in text order. That order is set up only in
// Builder::take(); it must come from the same comparison as here.
std::optional<std::uint32_t> MetadataTable::keyIndex(QStringView key) const
{
    const auto found = std::lower_bound(m_keyOrder.begin(), m_keyOrder.end(), key,
        [this](std::uint32_t index, QStringView text) { return this->key(index) < text; });
    if (found == m_keyOrder.end() || this->key(*found) != key)
        return std::nullopt;
    return *found;
}

MetadataValueView MetadataTable::view(const Entry& entry) const
{
    switch (MetadataValueView::Kind(entry.keyAndKind >> kindShift)) {
    case MetadataValueView::Kind::number: {
        // Joins the two halves that addNumber() split, giving back the double bit for bit.
        const std::uint64_t bits = (std::uint64_t(entry.high) << 32) | entry.low;
        double number;
        std::memcpy(&number, &bits, sizeof number);
        return MetadataValueView::ofNumber(number);
    }
    case MetadataValueView::Kind::boolean:
        return MetadataValueView::ofBoolean(entry.low != 0);
    case MetadataValueView::Kind::text:
        return MetadataValueView::ofText(textIn(m_chars.data(), m_textStarts.data(), entry.low), entry.low);
    case MetadataValueView::Kind::list:
        break;
    }
    // Two levels of indexes: m_listStarts delimits a stretch of m_listElements, whose elements are
    // in turn text indexes into m_textStarts.
    const std::uint32_t first = m_listStarts[entry.low];
    return MetadataValueView::ofList(
        m_chars.data(), m_textStarts.data(), m_listElements.data() + first, m_listStarts[entry.low + 1] - first);
}

std::optional<MetadataValueView> MetadataTable::valueAt(std::size_t position, std::uint32_t key) const
{
    // An item's entries run from its own start to that of the next item; an item without values
    // has both equal.
    const Entry* begin = m_entries.data() + m_entryStarts[position];
    const Entry* end = m_entries.data() + m_entryStarts[position + 1];
    // Entries are sorted by key index alone, so the kind bits must be masked off before comparing.
    const Entry* found = std::lower_bound(begin, end, key,
        [](const Entry& entry, std::uint32_t wanted) { return (entry.keyAndKind & keyMask) < wanted; });
    if (found == end || (found->keyAndKind & keyMask) != key)
        return std::nullopt;
    return view(*found);
}

// Gives the same empty answer for an unknown item and for a missing key; find() tells the two
// apart.
std::optional<MetadataValueView> MetadataTable::value(std::int64_t id, QStringView key) const
{
    const std::optional<std::size_t> position = positionOf(id);
    const std::optional<std::uint32_t> index = keyIndex(key);
    if (!position || !index)
        return std::nullopt;
    return valueAt(*position, *index);
}

MetadataValues MetadataTable::values(std::int64_t id) const
{
    MetadataValues values;
    const std::optional<std::size_t> position = positionOf(id);
    if (!position)
        return values;
    for (std::uint32_t at = m_entryStarts[*position]; at < m_entryStarts[*position + 1]; ++at) {
        const Entry& entry = m_entries[at];
        values.insert(key(entry.keyAndKind & keyMask).toString(), view(entry).copy());
    }
    return values;
}

// Does the text search once per pass, so that find() compares numbers only. A key the table lacks
// becomes noKey rather than an error.
MetadataKeyRef MetadataTable::keyRef(QStringView key) const
{
    return keyIndex(key).value_or(noKey);
}

MetadataLookup MetadataTable::find(std::int64_t itemID, MetadataKeyRef key) const
{
    const std::optional<std::size_t> position = positionOf(itemID);
    // A default lookup has known = false: the table holds nothing for this item.
    if (!position)
        return {};
    // The item exists but no item has this key, so there is nothing to search for.
    if (key == noKey)
        return { true, std::nullopt };
    return { true, valueAt(*position, std::uint32_t(key)) };
}

// ---- Builder ----

struct MetadataTable::Builder::Interning {
    // Keys, texts and lists are numbered separately, each by its place in its own pool, hence one
    // table for each.
    SlotTable keys;
    SlotTable texts;
    SlotTable lists;
    // Reused from one addList() call to the next to spare an allocation per list.
    std::vector<std::uint32_t> listScratch;
};

MetadataTable::Builder::Builder()
    : m_interning(std::make_unique<Interning>())
{
}

MetadataTable::Builder::~Builder() = default;

// Hands out the key's number, appending the key when it is first met. The table's own keyIndex()
// cannot serve here, as its key order does not exist until take().
std::uint32_t MetadataTable::Builder::keyIndex(QStringView key)
{
    MetadataTable& table = m_table;
    return m_interning->keys.findOrInsert(
        qHash(key), [&](std::uint32_t index) { return table.key(index) == key; },
        [&] {
            const std::uint32_t index = appendText(table.m_keyChars, table.m_keyStarts, key);
            // A larger index would spill into the kind bits of an entry.
            if (index > keyMask)
                throw std::length_error("The metadata index has too many keys");
            // Keeps one flag per key, in step with the indexes; endItem() sets it when a number is
            // stored.
            table.m_numericKeys.push_back(false);
            return index;
        });
}

void MetadataTable::Builder::beginItem(std::int64_t id)
{
    if (m_inItem)
        endItem();
    // positionOf() relies on strictly rising ids, both for its distance bound and for its binary
    // search.
    if (!m_table.m_ids.empty() && id <= m_table.m_ids.back())
        throw std::invalid_argument("Metadata items must be added in rising id order");
    m_table.m_ids.push_back(id);
    m_inItem = true;
}

void MetadataTable::Builder::addNumber(QStringView key, double number)
{
    std::uint64_t bits;
    std::memcpy(&bits, &number, sizeof bits);
    // Kind::number is 0, so the key index needs no kind bits added. The double 1.0
    // (0x3FF0000000000000) gives low 0 and high 0x3FF00000.
    m_pending.push_back({ keyIndex(key), std::uint32_t(bits), std::uint32_t(bits >> 32) });
}

void MetadataTable::Builder::addBoolean(QStringView key, bool flag)
{
    const auto kind = std::uint32_t(MetadataValueView::Kind::boolean) << kindShift;
    m_pending.push_back({ keyIndex(key) | kind, flag ? 1u : 0u, 0 });
}

void MetadataTable::Builder::addText(QStringView key, QStringView text)
{
    MetadataTable& table = m_table;
    // Equal texts get one index, which lets readers compare texts by textIndex() within a table.
    const std::uint32_t index = m_interning->texts.findOrInsert(
        qHash(text),
        [&](std::uint32_t index) { return textIn(table.m_chars.data(), table.m_textStarts.data(), index) == text; },
        [&] { return appendText(table.m_chars, table.m_textStarts, text); });
    const auto kind = std::uint32_t(MetadataValueView::Kind::text) << kindShift;
    m_pending.push_back({ keyIndex(key) | kind, index, 0 });
}

void MetadataTable::Builder::addList(QStringView key, const QStringList& texts)
{
    MetadataTable& table = m_table;
    std::vector<std::uint32_t>& elements = m_interning->listScratch;
    elements.clear();
    for (const QString& text : texts) {
        elements.push_back(m_interning->texts.findOrInsert(
            qHash(text),
            [&](std::uint32_t index) { return textIn(table.m_chars.data(), table.m_textStarts.data(), index) == text; },
            [&] { return appendText(table.m_chars, table.m_textStarts, text); }));
    }
    // Equal texts have equal indexes, so two lists match exactly when their index sequences do;
    // the characters need not be read again. The order counts: { 4, 7 } and { 7, 4 } are two
    // lists.
    const std::size_t hash = qHashRange(elements.begin(), elements.end());
    const std::uint32_t index = m_interning->lists.findOrInsert(
        hash,
        [&](std::uint32_t index) {
            const std::uint32_t* first = table.m_listElements.data() + table.m_listStarts[index];
            const std::uint32_t* last = table.m_listElements.data() + table.m_listStarts[index + 1];
            // Takes both ends of both ranges, so lists of different length compare unequal.
            return std::equal(first, last, elements.begin(), elements.end());
        },
        [&] {
            const auto index = checkedOffset(table.m_listStarts.size() - 1);
            table.m_listElements.insert(table.m_listElements.end(), elements.begin(), elements.end());
            table.m_listStarts.push_back(checkedOffset(table.m_listElements.size()));
            return index;
        });
    const auto kind = std::uint32_t(MetadataValueView::Kind::list) << kindShift;
    m_pending.push_back({ keyIndex(key) | kind, index, 0 });
}

void MetadataTable::Builder::add(QStringView key, const MetadataFieldValue& value)
{
    if (const double* number = std::get_if<double>(&value.value))
        addNumber(key, *number);
    else if (const QString* text = std::get_if<QString>(&value.value))
        addText(key, *text);
    else if (const bool* flag = std::get_if<bool>(&value.value))
        addBoolean(key, *flag);
    else
        addList(key, std::get<QStringList>(value.value));
}

// Leaves the item open: values added afterwards still belong to it until the next beginItem() or
// take().
void MetadataTable::Builder::addItem(std::int64_t id, const MetadataValues& values)
{
    beginItem(id);
    for (auto value = values.constBegin(); value != values.constEnd(); ++value)
        add(value.key(), value.value());
}

void MetadataTable::Builder::endItem()
{
    const auto keyOf = [](const Entry& entry) { return entry.keyAndKind & keyMask; };
    // Stable, so that of two values under one key the later comes last; items hold few values.
    if (m_pending.size() <= 32) {
        // Insertion sort for the short case. Only a strictly greater key is moved up, so values
        // under the same key keep the order in which they were added.
        for (std::size_t at = 1; at < m_pending.size(); ++at) {
            const Entry entry = m_pending[at];
            std::size_t to = at;
            for (; to > 0 && keyOf(m_pending[to - 1]) > keyOf(entry); --to)
                m_pending[to] = m_pending[to - 1];
            m_pending[to] = entry;
        }
    } else {
        std::stable_sort(m_pending.begin(), m_pending.end(),
            [&](const Entry& left, const Entry& right) { return keyOf(left) < keyOf(right); });
    }
    for (std::size_t at = 0; at < m_pending.size(); ++at) {
        // Skips all but the last of a run of equal keys: with keys 3, 5, 5 the first 5 is dropped
        // and the later value stays.
        if (at + 1 < m_pending.size() && keyOf(m_pending[at + 1]) == keyOf(m_pending[at]))
            continue;
        const Entry& entry = m_pending[at];
        // Marks only values that are kept, so a number replaced by a text within the item does not
        // count for its key.
        if (MetadataValueView::Kind(entry.keyAndKind >> kindShift) == MetadataValueView::Kind::number)
            m_table.m_numericKeys[keyOf(entry)] = true;
        m_table.m_entries.push_back(entry);
    }
    // Pushed even when the item has no values, which keeps the starts in step with m_ids.
    m_table.m_entryStarts.push_back(checkedOffset(m_table.m_entries.size()));
    m_pending.clear();
    m_inItem = false;
}

MetadataTable MetadataTable::Builder::take()
{
    if (m_inItem)
        endItem();
    MetadataTable& table = m_table;
    table.m_keyOrder.resize(table.keyCount());
    for (std::uint32_t index = 0; index < table.keyCount(); ++index)
        table.m_keyOrder[index] = index;
    // Sorts the indexes and not the keys themselves, since the entries refer to keys by index.
    std::sort(table.m_keyOrder.begin(), table.m_keyOrder.end(),
        [&](std::uint32_t left, std::uint32_t right) { return table.key(left) < table.key(right); });
    table.m_ids.shrink_to_fit();
    table.m_entryStarts.shrink_to_fit();
    table.m_entries.shrink_to_fit();
    table.m_chars.shrink_to_fit();
    table.m_textStarts.shrink_to_fit();
    table.m_listElements.shrink_to_fit();
    table.m_listStarts.shrink_to_fit();
    MetadataTable taken = std::move(m_table);
    // A moved-from table lacks the leading 0 in its start arrays; a fresh one brings it back, so
    // the builder can be filled again. The hash tables go too, as their indexes refer to the pools
    // that were moved away.
    m_table = MetadataTable();
    m_interning = std::make_unique<Interning>();
    m_pending.clear();
    return taken;
}

} // namespace Branwick
