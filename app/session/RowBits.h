#pragma once

// A set of library rows as one bit per row: the form in which filters combine (a word-wise AND or
// OR of 64 rows at a time) and in which rows are visited in row order, front to back through the
// packed columns. A plain value; rows past size() read as absent.

#include "ItemRow.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <span>
#include <vector>

namespace Trovella {

// Bits set in words, and in both of a and b, over words words. With the popcnt instruction where
// the processor has it: the build's baseline lacks it, and the library call standing in costs a
// dozen instructions a word, most of a count over a million rows.
std::size_t countRowBits(const std::uint64_t* words, std::size_t count);
std::size_t countSharedRowBits(const std::uint64_t* a, const std::uint64_t* b, std::size_t count);

class RowBits {
public:
    RowBits() = default;
    // rows rows, all absent (or all present with filled).
    explicit RowBits(std::size_t rows, bool filled = false)
        : m_words((rows + 63) / 64, filled ? ~std::uint64_t(0) : 0)
        , m_size(rows)
    {
        if (filled)
            clearTail();
    }

    // rows rows, those of ascending present. The bits of one word are gathered first, so each word
    // is written once.
    static RowBits ofAscending(std::span<const Row> ascending, std::size_t rows)
    {
        RowBits bits(rows);
        std::size_t word = 0;
        std::uint64_t mask = 0;
        for (Row row : ascending) {
            if (row / 64 != word) {
                bits.m_words[word] |= mask;
                word = row / 64;
                mask = 0;
            }
            mask |= std::uint64_t(1) << (row % 64);
        }
        if (!bits.m_words.empty())
            bits.m_words[word] |= mask;
        return bits;
    }

    // rows rows, those of the words (64 a word, rows past them absent) present.
    static RowBits ofWords(std::vector<std::uint64_t> words, std::size_t rows)
    {
        RowBits bits;
        bits.m_words = std::move(words);
        bits.resize(rows);
        return bits;
    }

    std::size_t size() const { return m_size; }
    bool test(Row row) const { return row < m_size && (m_words[row / 64] >> (row % 64) & 1u) != 0; }
    void set(Row row) { m_words[row / 64] |= std::uint64_t(1) << (row % 64); }
    void reset(Row row) { m_words[row / 64] &= ~(std::uint64_t(1) << (row % 64)); }
    void assign(Row row, bool present) { present ? set(row) : reset(row); }
    // Grows or shrinks to rows; new rows are absent.
    void resize(std::size_t rows)
    {
        m_words.resize((rows + 63) / 64, 0);
        m_size = rows;
        clearTail();
    }

    // Room for rows rows without moving.
    void reserve(std::size_t rows) { m_words.reserve((rows + 63) / 64); }

    std::size_t count() const { return countRowBits(m_words.data(), m_words.size()); }
    // Rows in both, counted without making the intersection.
    std::size_t countShared(const RowBits& other) const
    {
        return countSharedRowBits(m_words.data(), other.m_words.data(), std::min(m_words.size(), other.m_words.size()));
    }
    // Whether a row of this set is absent from other.
    bool anyOutside(const RowBits& other) const
    {
        for (std::size_t i = 0; i < m_words.size(); ++i) {
            if ((m_words[i] & ~(i < other.m_words.size() ? other.m_words[i] : 0)) != 0)
                return true;
        }
        return false;
    }
    bool none() const
    {
        return std::all_of(m_words.begin(), m_words.end(), [](std::uint64_t word) { return word == 0; });
    }

    // Rows in both; other's rows past its size count as absent.
    RowBits& operator&=(const RowBits& other)
    {
        const std::size_t shared = std::min(m_words.size(), other.m_words.size());
        for (std::size_t i = 0; i < shared; ++i)
            m_words[i] &= other.m_words[i];
        std::fill(m_words.begin() + std::ptrdiff_t(shared), m_words.end(), 0);
        return *this;
    }
    RowBits& operator|=(const RowBits& other)
    {
        const std::size_t shared = std::min(m_words.size(), other.m_words.size());
        for (std::size_t i = 0; i < shared; ++i)
            m_words[i] |= other.m_words[i];
        clearTail();
        return *this;
    }
    // Rows of this set that other lacks.
    RowBits& subtract(const RowBits& other)
    {
        const std::size_t shared = std::min(m_words.size(), other.m_words.size());
        for (std::size_t i = 0; i < shared; ++i)
            m_words[i] &= ~other.m_words[i];
        return *this;
    }

    // Calls visit(row) for each present row, ascending. visit may reset the row it is given.
    template <class Visit> void forEach(Visit visit) const
    {
        for (std::size_t i = 0; i < m_words.size(); ++i) {
            for (std::uint64_t word = m_words[i]; word != 0; word &= word - 1)
                visit(Row(i * 64 + std::size_t(std::countr_zero(word))));
        }
    }
    // Keeps the present rows for which keep(row) holds.
    template <class Keep> void retain(Keep keep)
    {
        for (std::size_t i = 0; i < m_words.size(); ++i) {
            std::uint64_t kept = m_words[i];
            for (std::uint64_t word = m_words[i]; word != 0; word &= word - 1) {
                const int bit = std::countr_zero(word);
                if (!keep(Row(i * 64 + std::size_t(bit))))
                    kept &= ~(std::uint64_t(1) << bit);
            }
            m_words[i] = kept;
        }
    }

    const std::vector<std::uint64_t>& words() const { return m_words; }
    bool operator==(const RowBits&) const = default;

private:
    void clearTail()
    {
        if (m_size % 64 != 0 && !m_words.empty())
            m_words.back() &= (std::uint64_t(1) << (m_size % 64)) - 1;
    }

    std::vector<std::uint64_t> m_words;
    std::size_t m_size = 0;
};

} // namespace Trovella
