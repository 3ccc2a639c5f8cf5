#pragma once

// The texts the search field reads besides names and tag names, folded once: every term
// (keywords, people, categories) and the six text annotations of each item that has any, held by
// item id in one block of UTF-8. A search then scans that block at memory speed instead of
// walking the maps and folding every text again on every keystroke. Beside them, the items of
// each term value as it stands, which the facet test of the term kinds reads.
//
// Folded text is stored as UTF-8 of the folded scalars, each text followed by a byte (0xFF) that
// UTF-8 never holds, so a folded operand in the same form is found exactly where CaseFold finds
// it: UTF-8 sequences are self-delimiting and no match can run from one text into the next.
//
// Thread affinity: immutable once built; any thread. Owner: shared by the display list's cache and
// the predicates built from it. Memory: the folded bytes plus 16 bytes per item that has texts.

#include "app/model/AnnotationField.h"
#include "app/model/ItemAnnotations.h"

#include "ItemRow.h"
#include "TermsByID.h"

#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace Trovella {

using AnnotationsByID = std::map<ItemID, ItemAnnotations>;

// The text folded (CaseFold) and written as Branwick::CaseFold::foldedUtf8 does (the form
// SearchTexts holds and searches with), appended to out.
void appendFoldedUtf8(std::string& out, QStringView text);

class SearchTexts {
public:
    // Throws std::bad_alloc only.
    static std::shared_ptr<const SearchTexts> build(const TermsByID& terms, const AnnotationsByID& annotations);

    // Calls found(ItemID) once for each item with a term or an annotation that holds the operand
    // (folded, in the form of CaseFold::foldedUtf8), in ascending id order. Requires: operand not empty.
    template <class Found> void forEachMatch(std::string_view operand, Found&& found) const;

    // The items that have the term value in the field, ascending; empty for a value nobody has.
    const std::vector<ItemID>& itemsWithTerm(TermField field, const QString& value) const;

    // Items with any text.
    std::size_t itemCount() const { return m_ids.size(); }
    // Bytes held.
    std::size_t byteSize() const;

private:
    std::size_t findFrom(std::size_t at, std::string_view operand) const;

    std::string m_text;
    std::vector<ItemID> m_ids; // ascending
    std::vector<std::size_t> m_ends; // end of each item's texts in m_text
    std::map<std::pair<TermField, QString>, std::vector<ItemID>> m_termItems;
};

template <class Found> void SearchTexts::forEachMatch(std::string_view operand, Found&& found) const
{
    std::size_t item = 0;
    for (std::size_t at = findFrom(0, operand); at != std::string::npos; at = findFrom(m_ends[item++], operand)) {
        // The first item whose texts end past the hit holds it.
        while (m_ends[item] <= at)
            ++item;
        found(m_ids[item]);
    }
}

} // namespace Trovella
