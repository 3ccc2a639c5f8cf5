#include "ItemSelection.h"

#include "ItemLibrary.h"

#include <algorithm>

namespace Trovella {

ItemSelection::ItemSelection() = default;

ItemSelection::ItemSelection(std::shared_ptr<const ItemLibrary> library)
    : m_library(std::move(library))
{
}

ItemSelection::ItemSelection(std::shared_ptr<const ItemLibrary> library, const ItemIDSet& ids)
    : m_library(std::move(library))
{
    for (ItemID id : ids)
        insert(id);
}

ItemSelection::~ItemSelection() = default;
ItemSelection::ItemSelection(const ItemSelection&) = default;
ItemSelection& ItemSelection::operator=(const ItemSelection&) = default;
ItemSelection::ItemSelection(ItemSelection&& other) noexcept
    : m_library(std::move(other.m_library))
    , m_words(std::move(other.m_words))
    , m_count(std::exchange(other.m_count, 0))
    , m_strays(std::move(other.m_strays))
    , m_ids(std::move(other.m_ids))
{
    other.m_words.clear();
    other.m_strays.clear();
}

ItemSelection& ItemSelection::operator=(ItemSelection&& other) noexcept
{
    if (this != &other) {
        m_library = std::move(other.m_library);
        m_words = std::move(other.m_words);
        m_count = std::exchange(other.m_count, 0);
        m_strays = std::move(other.m_strays);
        m_ids = std::move(other.m_ids);
        other.m_words.clear();
        other.m_strays.clear();
    }
    return *this;
}

bool ItemSelection::contains(ItemID id) const
{
    if (!m_strays.empty() && m_strays.contains(id))
        return true;
    if (m_count == 0 || !m_library)
        return false;
    const Row row = m_library->rowOf(id);
    return row != noRow && containsRow(row);
}

void ItemSelection::grow(Row row)
{
    const std::size_t word = row / 64;
    if (word >= m_words.size()) {
        // Sized for the whole library at once, so marking many rows allocates once.
        const std::size_t rows = m_library ? std::max<std::size_t>(m_library->rowCount(), std::size_t(row) + 1) : 0;
        m_words.resize(std::max(word + 1, (rows + 63) / 64), 0);
    }
}

bool ItemSelection::insertRow(Row row)
{
    grow(row);
    std::uint64_t& word = m_words[row / 64];
    const std::uint64_t bit = std::uint64_t(1) << (row % 64);
    if (word & bit)
        return false;
    word |= bit;
    ++m_count;
    changed();
    return true;
}

bool ItemSelection::eraseRow(Row row)
{
    if (!containsRow(row))
        return false;
    m_words[row / 64] &= ~(std::uint64_t(1) << (row % 64));
    --m_count;
    changed();
    return true;
}

bool ItemSelection::insert(ItemID id)
{
    const Row row = m_library ? m_library->rowOf(id) : noRow;
    if (row != noRow)
        return !m_strays.contains(id) && insertRow(row);
    if (!m_strays.insert(id).second)
        return false;
    changed();
    return true;
}

bool ItemSelection::erase(ItemID id)
{
    if (m_strays.erase(id) > 0) {
        changed();
        return true;
    }
    if (m_count == 0 || !m_library)
        return false;
    const Row row = m_library->rowOf(id);
    return row != noRow && eraseRow(row);
}

void ItemSelection::insertRows(std::span<const Row> rows)
{
    if (rows.empty())
        return;
    grow(*std::max_element(rows.begin(), rows.end()));
    std::size_t added = 0;
    for (Row row : rows) {
        std::uint64_t& word = m_words[row / 64];
        const std::uint64_t bit = std::uint64_t(1) << (row % 64);
        added += (word & bit) == 0;
        word |= bit;
    }
    if (added > 0) {
        m_count += added;
        changed();
    }
}

void ItemSelection::clear()
{
    if (empty())
        return;
    std::fill(m_words.begin(), m_words.end(), 0);
    m_count = 0;
    m_strays.clear();
    changed();
}

std::size_t ItemSelection::nextRow(std::size_t from) const
{
    const std::size_t end = m_words.size() * 64;
    if (m_count == 0 || from >= end)
        return end;
    std::size_t word = from / 64;
    std::uint64_t bits = m_words[word] & (~std::uint64_t(0) << (from % 64));
    while (bits == 0) {
        if (++word == m_words.size())
            return end;
        bits = m_words[word];
    }
    return word * 64 + std::size_t(std::countr_zero(bits));
}

std::optional<ItemID> ItemSelection::first() const
{
    const auto it = begin();
    return it == end() ? std::nullopt : std::optional<ItemID>(*it);
}

std::optional<ItemID> ItemSelection::firstOutside(const ItemSelection& other) const
{
    if (m_library && m_library == other.m_library) {
        for (std::size_t word = 0; word < m_words.size(); ++word) {
            const std::uint64_t outside = m_words[word] & ~(word < other.m_words.size() ? other.m_words[word] : 0);
            if (outside != 0)
                return m_library->ids()[word * 64 + std::size_t(std::countr_zero(outside))];
        }
        for (ItemID id : m_strays) {
            if (!other.contains(id))
                return id;
        }
        return std::nullopt;
    }
    for (ItemID id : *this) {
        if (!other.contains(id))
            return id;
    }
    return std::nullopt;
}

std::vector<Row> ItemSelection::rows() const
{
    std::vector<Row> rows;
    rows.reserve(m_count);
    for (std::size_t row = nextRow(0); row < m_words.size() * 64; row = nextRow(row + 1))
        rows.push_back(Row(row));
    return rows;
}

ItemSelection ItemSelection::reboundTo(std::shared_ptr<const ItemLibrary> library, bool keepUnknown) const
{
    ItemSelection rebound(std::move(library));
    if (!rebound.m_library)
        return rebound;
    if (rebound.m_library == m_library) {
        rebound.m_words = m_words;
        rebound.m_count = m_count;
        if (keepUnknown) {
            rebound.m_strays = m_strays;
            rebound.m_ids = m_ids;
        }
        return rebound;
    }
    if (!keepUnknown && rebound.m_library->empty())
        return rebound;
    for (ItemID id : *this) {
        if (keepUnknown) {
            rebound.insert(id);
        } else if (const Row row = rebound.m_library->rowOf(id); row != noRow) {
            rebound.insertRow(row);
        }
    }
    return rebound;
}

const ItemIDSet& ItemSelection::ids() const
{
    if (!m_ids) {
        auto ids = std::make_shared<ItemIDSet>();
        if (m_count > 0) {
            // Rows mostly follow id order: hinting at the end makes those insertions constant.
            const auto& column = m_library->ids();
            for (std::size_t row = nextRow(0); row < m_words.size() * 64; row = nextRow(row + 1))
                ids->insert(ids->end(), column[row]);
        }
        ids->insert(m_strays.begin(), m_strays.end());
        m_ids = std::move(ids);
    }
    return *m_ids;
}

bool ItemSelection::operator==(const ItemSelection& other) const
{
    if (size() != other.size())
        return false;
    if (empty())
        return true;
    // An id kept aside may have joined the library since: only the ids tell then.
    if (m_library != other.m_library || !m_strays.empty() || !other.m_strays.empty())
        return ids() == other.ids();
    const std::size_t common = std::min(m_words.size(), other.m_words.size());
    if (!std::equal(m_words.begin(), m_words.begin() + std::ptrdiff_t(common), other.m_words.begin()))
        return false;
    // Equal counts and equal common words leave nothing selected past them on either side.
    return true;
}

bool operator==(const ItemSelection& selection, const ItemIDSet& ids)
{
    if (selection.size() != ids.size())
        return false;
    return std::all_of(ids.begin(), ids.end(), [&](ItemID id) { return selection.contains(id); });
}

ItemID ItemSelection::const_iterator::operator*() const
{
    if (m_row < m_selection->m_words.size() * 64)
        return m_selection->m_library->ids()[m_row];
    return *m_stray;
}

ItemSelection::const_iterator& ItemSelection::const_iterator::operator++()
{
    if (m_row < m_selection->m_words.size() * 64)
        m_row = m_selection->nextRow(m_row + 1);
    else
        ++m_stray;
    return *this;
}

} // namespace Trovella
