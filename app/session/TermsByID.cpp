/*
 * Packs each value into 32 bits, the field in the top two and the index of its text in the other
 * thirty, and keeps these references sorted per item. Changes intern the texts and order the
 * references in encode() or append(), then store() puts them inline or in a run in m_runs. Lookups
 * search the entries by id and hand out views on those references. Runs given up are only counted
 * in m_deadRuns until compactRuns() copies the live ones together.
 */
#include "TermsByID.h"

#include <algorithm>
#include <stdexcept>

namespace Trovella {

bool TermsByID::Values::contains(const QString& value) const
{
    // Works because the references are sorted by the text they lead to; the iterators compare
    // texts, not indexes.
    return std::binary_search(begin(), end(), value);
}

// A field's references stand side by side, so its run ends where the field bits change. Must not
// be called at the end position, as it reads *m_at first.
const std::uint32_t* TermsByID::Item::iterator::runEnd() const
{
    const TermField field = fieldOf(*m_at);
    const std::uint32_t* at = m_at + 1;
    while (at != m_end && fieldOf(*at) == field)
        ++at;
    return at;
}

TermsByID::Values TermsByID::Item::values(TermField field) const
{
    // When the field is missing, first and last both stop at the end and the view is empty.
    const auto first
        = std::find_if(m_refs.begin(), m_refs.end(), [&](std::uint32_t ref) { return fieldOf(ref) == field; });
    auto last = first;
    while (last != m_refs.end() && fieldOf(*last) == field)
        ++last;
    return { std::span<const std::uint32_t>(first, last), m_texts };
}

TermsByID::Values TermsByID::Item::at(TermField field) const
{
    Values found = values(field);
    if (found.empty())
        throw std::out_of_range("the item has no value in that term field");
    return found;
}

TermSets TermsByID::Item::toSets() const
{
    TermSets sets;
    // Fields come in ascending order, so the end is the right hint for each insertion.
    for (const auto& [field, values] : *this)
        sets.emplace_hint(sets.end(), field, values.toSet());
    return sets;
}

TermsByID::TermsByID(std::initializer_list<std::pair<const ItemID, TermSets>> items)
{
    // An id listed twice keeps the sets of its later pair.
    for (const auto& [id, sets] : items)
        assign(id, sets);
}

std::span<const std::uint32_t> TermsByID::refsOf(const Entry& entry) const
{
    // For a run, refs[0] holds the mark and the length, refs[1] the offset: 0xC0000003 and 10 mean
    // m_runs[10] to m_runs[12]. A field value of 3 would look like the mark, so fields must stay
    // within 0 to 2.
    if (inRuns(entry))
        return { m_runs.data() + entry.refs[1], entry.refs[0] & indexMask };
    return { entry.refs, entry.refs[1] == noRef ? 1u : 2u };
}

TermsByID::const_iterator TermsByID::lower_bound(ItemID id) const
{
    const auto found = std::lower_bound(
        m_entries.begin(), m_entries.end(), id, [](const Entry& entry, ItemID key) { return entry.id < key; });
    return { this, m_entries.data() + (found - m_entries.begin()) };
}

TermsByID::const_iterator TermsByID::find(ItemID id) const
{
    const const_iterator found = lower_bound(id);
    return found == end() || found.id() != id ? end() : found;
}

TermsByID::Item TermsByID::of(ItemID id) const
{
    const const_iterator found = find(id);
    return found == end() ? Item({}, m_texts.constData()) : itemAt(*found.m_entry);
}

TermsByID::Item TermsByID::at(ItemID id) const
{
    const const_iterator found = find(id);
    if (found == end())
        throw std::out_of_range("the item has no terms");
    return itemAt(*found.m_entry);
}

// A text gets one index per container, so equal references mean equal texts there. Erasing items
// leaves their texts in the table, which keeps the other indexes valid.
std::uint32_t TermsByID::intern(const QString& text)
{
    if (const auto found = m_textIndex.constFind(text); found != m_textIndex.constEnd())
        return *found;
    // Keeps the index within its thirty bits, clear of the field bits above.
    if (std::size_t(m_texts.size()) >= indexMask)
        throw std::length_error("too many distinct term texts");
    const auto index = std::uint32_t(m_texts.size());
    m_texts.append(text);
    m_textIndex.insert(text, index);
    return index;
}

std::vector<std::uint32_t> TermsByID::encode(const TermSets& sets)
{
    std::vector<std::uint32_t> refs;
    // The map and the sets already iterate in field and text order, which is the order the views
    // rely on. Empty sets add nothing.
    for (const auto& [field, values] : sets) {
        for (const QString& value : values)
            refs.push_back(std::uint32_t(field) << 30 | intern(value));
    }
    // A length equal to indexMask, joined with runMark, would read as erasedMark.
    if (refs.size() >= indexMask)
        throw std::length_error("too many term values on one item");
    return refs;
}

// Reads the length from refs[0], so it must run before that is overwritten, and once per run. An
// entry already marked as erased must not come here: its mark also passes inRuns().
void TermsByID::release(const Entry& entry)
{
    if (inRuns(entry))
        m_deadRuns += entry.refs[0] & indexMask;
}

void TermsByID::store(Entry& entry, std::span<const std::uint32_t> refs, bool replacing)
{
    // refs is never empty here, and never reads m_runs, which may move.
    if (refs.size() <= 2) {
        if (replacing)
            release(entry);
        entry.refs[0] = refs[0];
        entry.refs[1] = refs.size() == 2 ? refs[1] : noRef;
        return;
    }
    // A run as long is rewritten where it stands.
    if (replacing && inRuns(entry) && (entry.refs[0] & indexMask) >= refs.size()) {
        // Replacing five values by three leaves the offset alone and counts two references as
        // dead.
        m_deadRuns += (entry.refs[0] & indexMask) - refs.size();
        std::copy(refs.begin(), refs.end(), m_runs.begin() + entry.refs[1]);
        entry.refs[0] = runMark | std::uint32_t(refs.size());
        return;
    }
    if (m_runs.size() + refs.size() >= noRef)
        throw std::length_error("too many term values");
    // Inserted before the old run is released, so a failed allocation leaves the entry and the
    // dead count as they were.
    m_runs.insert(m_runs.end(), refs.begin(), refs.end());
    if (replacing)
        release(entry);
    entry.refs[1] = std::uint32_t(m_runs.size() - refs.size());
    entry.refs[0] = runMark | std::uint32_t(refs.size());
}

void TermsByID::compactRuns()
{
    // Runs left behind by replaced and erased values are dropped once they are half the array.
    if (m_deadRuns < 1024 || m_deadRuns * 2 < m_runs.size())
        return;
    std::vector<std::uint32_t> runs;
    // Room for all live references up front: the inserts below cannot reallocate and fail with
    // some offsets already rewritten.
    runs.reserve(m_runs.size() - m_deadRuns);
    for (Entry& entry : m_entries) {
        if (!inRuns(entry))
            continue;
        // Still points into the old m_runs, which stays in place until every run is copied. Runs
        // come out in id order, so the last one ends the array again.
        const auto refs = refsOf(entry);
        entry.refs[1] = std::uint32_t(runs.size());
        runs.insert(runs.end(), refs.begin(), refs.end());
    }
    m_runs = std::move(runs);
    m_deadRuns = 0;
}

void TermsByID::squeezeErased()
{
    // Must precede compactRuns(), which would take a marked entry for a run of 0x3FFFFFFF
    // references.
    std::erase_if(m_entries, [](const Entry& entry) { return entry.refs[0] == erasedMark; });
    compactRuns();
}

std::vector<TermsByID::Entry>::iterator TermsByID::lowerBound(std::vector<Entry>::iterator from, ItemID id)
{
    return std::lower_bound(from, m_entries.end(), id, [](const Entry& entry, ItemID key) { return entry.id < key; });
}

void TermsByID::assign(ItemID id, const TermSets& sets)
{
    // Encoded before any entry is touched, so a throw here leaves the items' values unchanged.
    const std::vector<std::uint32_t> refs = encode(sets);
    const auto at = lowerBound(m_entries.begin(), id);
    const bool present = at != m_entries.end() && at->id == id;
    if (refs.empty()) {
        if (present) {
            release(*at);
            m_entries.erase(at);
            compactRuns();
        }
        return;
    }
    if (present) {
        store(*at, refs, true);
        compactRuns();
        return;
    }
    Entry entry { id, {} };
    store(entry, refs, false);
    m_entries.insert(at, entry);
}

void TermsByID::assign(const std::map<ItemID, TermSets>& changes)
{
    if (changes.size() == 1) {
        assign(changes.begin()->first, changes.begin()->second);
        return;
    }
    // Replacements are made in place and removals marked; then the marked entries are squeezed
    // out and the new ones merged in from the back, so no entry moves more than once.
    std::vector<Entry> added;
    bool anyErased = false;
    // The side array is compacted only once the added entries are in: it keeps the runs of the
    // entries it walks.
    const auto finish = [&] {
        if (anyErased)
            std::erase_if(m_entries, [](const Entry& entry) { return entry.refs[0] == erasedMark; });
        if (added.empty())
            return;
        const std::size_t kept = m_entries.size();
        m_entries.resize(kept + added.size());
        auto from = m_entries.begin() + std::ptrdiff_t(kept);
        auto to = m_entries.end();
        auto next = added.end();
        // Fills from the back. Kept ids 1, 5, 9 and added 4, 7 are placed as 9, 7, 5, 4; then
        // nothing is left to add and 1 already stands right. The gap between from and to equals
        // the entries still to add, so no unread entry is overwritten. Ids cannot tie, as only
        // absent ones are added.
        while (next != added.begin()) {
            if (from != m_entries.begin() && std::prev(from)->id > std::prev(next)->id)
                *--to = *--from;
            else
                *--to = *--next;
        }
    };
    try {
        auto at = m_entries.begin();
        for (const auto& [id, sets] : changes) {
            const std::vector<std::uint32_t> refs = encode(sets);
            // Changes come in ascending id order, so the search resumes at the last position. The
            // entries are not resized in this loop, and marked ones keep their id, so the iterator
            // and the order hold.
            at = lowerBound(at, id);
            const bool present = at != m_entries.end() && at->id == id;
            if (present && refs.empty()) {
                release(*at);
                at->refs[0] = erasedMark;
                anyErased = true;
            } else if (present) {
                store(*at, refs, true);
            } else if (!refs.empty()) {
                Entry entry { id, {} };
                store(entry, refs, false);
                added.push_back(entry);
            }
        }
    } catch (...) {
        // What was changed so far stays, and no entry is left marked.
        finish();
        throw;
    }
    finish();
    compactRuns();
}

bool TermsByID::erase(ItemID id)
{
    const auto at = lowerBound(m_entries.begin(), id);
    if (at == m_entries.end() || at->id != id)
        return false;
    release(*at);
    m_entries.erase(at);
    compactRuns();
    return true;
}

// Unlike erasing every item, this also drops the table of texts.
void TermsByID::clear()
{
    *this = TermsByID();
}

void TermsByID::append(ItemID id, TermField field, const QString& value)
{
    const std::uint32_t ref = std::uint32_t(field) << 30 | intern(value);
    // Only the last entry is compared; ids must arrive in ascending order, or the binary searches
    // stop working.
    if (m_entries.empty() || m_entries.back().id != id) {
        m_entries.push_back(Entry { id, { ref, noRef } });
        return;
    }
    Entry& last = m_entries.back();
    const auto held = refsOf(last);
    // Values in field order, then in text order, as a std::set<QString> holds them.
    const auto before = [&](std::uint32_t a, std::uint32_t b) {
        // Indexes follow the order of interning, not of the alphabet, so the texts themselves are
        // compared.
        return fieldOf(a) != fieldOf(b) ? fieldOf(a) < fieldOf(b) : m_texts[a & indexMask] < m_texts[b & indexMask];
    };
    const auto place = std::lower_bound(held.begin(), held.end(), ref, before);
    if (place != held.end() && *place == ref)
        return;
    // Copied out first, because held looks into the entry or m_runs, and both change below.
    std::vector<std::uint32_t> refs(held.begin(), place);
    refs.push_back(ref);
    refs.insert(refs.end(), place, held.end());
    if (refs.size() >= indexMask)
        throw std::length_error("too many term values on one item");
    // The last entry's run is at the end of the array while the build goes on: it grows in place.
    if (inRuns(last) && last.refs[1] + (last.refs[0] & indexMask) == m_runs.size()) {
        // A run of three at offset 10 in an array of 13 grows to 14; the four sorted references
        // then overwrite 10 to 13.
        m_runs.push_back(0);
        std::copy(refs.begin(), refs.end(), m_runs.begin() + last.refs[1]);
        last.refs[0] = runMark | std::uint32_t(refs.size());
        return;
    }
    store(last, refs, true);
}

void TermsByID::append(ItemID id, const Item& item)
{
    if (item.empty())
        return;
    if (!m_entries.empty() && m_entries.back().id == id) {
        for (const auto& [field, values] : item) {
            for (const QString& value : values)
                append(id, field, value);
        }
        return;
    }
    std::vector<std::uint32_t> refs;
    refs.reserve(item.m_refs.size());
    // The same table, in this container or a copy still sharing it, means the references hold as
    // they are. Otherwise each text is interned here and only the field bits are carried over; the
    // order stays right, as it depends on the texts.
    if (item.m_texts == m_texts.constData()) {
        refs.assign(item.m_refs.begin(), item.m_refs.end());
    } else {
        for (std::uint32_t ref : item.m_refs)
            refs.push_back((ref & ~indexMask) | intern(item.m_texts[ref & indexMask]));
    }
    Entry entry { id, {} };
    store(entry, refs, false);
    m_entries.push_back(entry);
}

bool operator==(const TermsByID& a, const TermsByID& b)
{
    if (a.m_entries.size() != b.m_entries.size())
        return false;
    const bool sameTexts = a.m_texts.constData() == b.m_texts.constData();
    for (std::size_t i = 0; i < a.m_entries.size(); ++i) {
        if (a.m_entries[i].id != b.m_entries[i].id)
            return false;
        const auto left = a.refsOf(a.m_entries[i]);
        const auto right = b.refsOf(b.m_entries[i]);
        if (left.size() != right.size())
            return false;
        for (std::size_t j = 0; j < left.size(); ++j) {
            // Equal references prove equal values only with a shared table; in separate tables
            // index 5 may name different texts. Both sides are sorted alike, so comparing position
            // by position is enough.
            if (left[j] == right[j] && sameTexts)
                continue;
            if (TermsByID::fieldOf(left[j]) != TermsByID::fieldOf(right[j])
                || a.m_texts[left[j] & TermsByID::indexMask] != b.m_texts[right[j] & TermsByID::indexMask])
                return false;
        }
    }
    return true;
}

// Counts capacity, so unused room is included, and a text table shared between copies is counted
// in full by each.
std::size_t TermsByID::byteSize() const
{
    return sizeof(*this) + m_entries.capacity() * sizeof(Entry) + m_runs.capacity() * sizeof(std::uint32_t)
        + std::size_t(m_texts.capacity()) * sizeof(QString) + std::size_t(m_textIndex.capacity()) * 32;
}

} // namespace Trovella
