#pragma once

// Every item name of a library folded once (CaseFold) into one block of UTF-8, entry by entry in
// row order, so that a search scans the block at memory speed, or reads one row's entry, instead
// of decoding and folding each name again on every keystroke.
//
// The block holds each row's folded scalars as UTF-8 followed by 0xFF; a byte of a name that is
// no part of a well-formed sequence is written as 0xFE. Neither byte occurs in a folded operand
// (CaseFold::foldedUtf8), so a match found here is exactly a match of CaseFold on the name, and none spans
// two entries. A row appended later gets its entry at the end; a row whose name changes has its
// old entry blanked with 0xFE and the new one kept aside.
//
// Thread affinity: built and changed by the item library, which owns it, under its locks; read by
// whoever reads the library. Memory: the folded bytes plus 4 bytes per row.

#include "ItemRow.h"
#include "RowBits.h"

#include <QStringView>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Trovella {

// Appends the UTF-8 text folded as FoldedNames holds it.
void appendFoldedNameUtf8(std::string& out, std::string_view utf8);

// The first place at or after from where operand occurs in text; npos when none. Requires:
// operand not empty.
std::size_t findBytes(std::string_view text, std::string_view operand, std::size_t from = 0);

class FoldedNames {
public:
    // Names of rows 0 ..< names.size(), in order.
    template <class NameOfRow> static FoldedNames build(Row rows, NameOfRow nameOfRow);

    Row rowCount() const { return Row(m_starts.size() - 1); }
    // Sets row's name. Requires: row <= rowCount() (the next row is appended).
    void set(Row row, std::string_view utf8);

    // Whether row's name holds the folded operand (CaseFold::foldedUtf8, not empty).
    bool contains(Row row, std::string_view operand) const;
    // Row's folded name when the name is well-formed UTF-8 as Qt decodes it (no byte order mark
    // first), so that comparing these bytes answers as comparing the decoded name; none otherwise.
    std::optional<std::string_view> regularEntry(Row row) const
    {
        if (row >= rowCount() || m_irregular.test(row))
            return std::nullopt;
        return entry(row);
    }
    // Marks in rows every row whose name holds the operand, or with atEnd, ends with it.
    // Requires: rows.size() >= rowCount().
    void find(std::string_view operand, RowBits& rows, bool atEnd = false) const;
    // Keeps in rows the rows whose name holds the operand or for which keep(row) holds, looking at
    // each row's entry: for few rows, quicker than find(). Entries are fetched from memory well
    // ahead of their test.
    template <class Keep> void retainContaining(RowBits& rows, std::string_view operand, Keep keep) const;
    // Rows that regularEntry() has no entry for.
    const RowBits& irregularRows() const { return m_irregular; }

    std::size_t byteSize() const;

private:
    std::string_view entry(Row row) const
    {
        if (!m_renamed.empty()) {
            const auto renamed = m_renamed.find(row);
            if (renamed != m_renamed.end())
                return std::string_view(renamed->second).substr(0, renamed->second.size() - 1);
        }
        return std::string_view(m_block).substr(m_starts[row], m_starts[row + 1] - 1 - m_starts[row]);
    }

    std::string m_block;
    std::vector<std::uint32_t> m_starts { 0 }; // entry of row r: [starts[r], starts[r + 1] - 1)
    std::unordered_map<Row, std::string> m_renamed; // each with its 0xFF
    RowBits m_irregular;
};

template <class Keep> void FoldedNames::retainContaining(RowBits& rows, std::string_view operand, Keep keep) const
{
    std::vector<Row> candidates;
    candidates.reserve(rows.count());
    rows.forEach([&](Row row) { candidates.push_back(row); });
    constexpr std::size_t ahead = 16;
    RowBits kept(rows.size());
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (i + ahead < candidates.size() && candidates[i + ahead] < rowCount())
            __builtin_prefetch(m_block.data() + m_starts[candidates[i + ahead]]);
        const Row row = candidates[i];
        if (keep(row) || contains(row, operand))
            kept.set(row);
    }
    rows = std::move(kept);
}

template <class NameOfRow> FoldedNames FoldedNames::build(Row rows, NameOfRow nameOfRow)
{
    FoldedNames names;
    names.m_starts.reserve(std::size_t(rows) + 1);
    names.m_irregular = RowBits(rows);
    for (Row row = 0; row < rows; ++row)
        names.set(row, nameOfRow(row));
    return names;
}

} // namespace Trovella
