/*
 * Folds the terms and annotations of the items into one searchable block and keeps an index back
 * to the items. The build walks both maps in step, appends each item's texts to m_text and records
 * where they end; a hit's byte position is later turned into an item through those ends. Term
 * values are also indexed unfolded, for exact lookup by field.
 */
#include "SearchTexts.h"

#include "FoldedNames.h"

#include "Branwick/CaseFold.h"

#include <QChar>

namespace Trovella {

namespace {
constexpr char textSeparator = char(0xFF);

void appendText(std::string& out, QStringView text)
{
    appendFoldedUtf8(out, text);
    out.push_back(textSeparator);
}
} // namespace

void appendFoldedUtf8(std::string& out, QStringView text)
{
    const char16_t* at = text.utf16();
    const char16_t* const end = at + text.size();
    while (at != end) {
        char32_t unit = *at++;
        if (unit < 0x80) {
            // ASCII needs no folding table: 'A' (65) plus 32 gives 'a' (97), and the result is a
            // single UTF-8 byte.
            out.push_back(char(unit >= u'A' && unit <= u'Z' ? unit + 32 : unit));
            continue;
        }
        // A valid pair is joined into one scalar before folding; an unpaired surrogate goes on
        // alone, and the end is checked before the second unit is read.
        if (QChar::isHighSurrogate(unit) && at != end && QChar::isLowSurrogate(*at))
            unit = QChar::surrogateToUcs4(char16_t(unit), *at++);
        Branwick::CaseFold::appendUtf8(out, Branwick::CaseFold::foldScalar(unit));
    }
}

std::shared_ptr<const SearchTexts> SearchTexts::build(const TermsByID& terms, const AnnotationsByID& annotations)
{
    auto texts = std::make_shared<SearchTexts>();
    // Both maps are ordered by id: walk them together, one entry per item.
    auto term = terms.begin();
    auto annotation = annotations.begin();
    while (term != terms.end() || annotation != annotations.end()) {
        // The smaller of the two current ids. With terms for 3 and 5 and annotations for 4 and 5,
        // the rounds are 3, 4, 5, and the last one takes from both maps.
        const ItemID id = annotation == annotations.end() || (term != terms.end() && term.id() < annotation->first)
            ? term.id()
            : annotation->first;
        const std::size_t start = texts->m_text.size();
        if (term != terms.end() && term.id() == id) {
            for (const auto& [field, values] : term.item()) {
                for (const QString& value : values) {
                    appendText(texts->m_text, value);
                    // Ids arrive in ascending order, so each list is ascending without a sort.
                    texts->m_termItems[{ field, value }].push_back(id);
                }
            }
            ++term;
        }
        if (annotation != annotations.end() && annotation->first == id) {
            const ItemAnnotations& a = annotation->second;
            for (const std::optional<QString>* text :
                { &a.event, &a.creator, &a.copyright, &a.location, &a.city, &a.country }) {
                if (*text)
                    appendText(texts->m_text, **text);
            }
            ++annotation;
        }
        // An item that added no bytes gets no entry. This keeps m_ids and m_ends parallel and the
        // ends strictly rising, which forEachMatch relies on to find the item of a hit.
        if (texts->m_text.size() != start) {
            texts->m_ids.push_back(id);
            texts->m_ends.push_back(texts->m_text.size());
        }
    }
    texts->m_text.shrink_to_fit();
    texts->m_ids.shrink_to_fit();
    texts->m_ends.shrink_to_fit();
    return texts;
}

std::size_t SearchTexts::findFrom(std::size_t at, std::string_view operand) const
{
    return findBytes(m_text, operand, at);
}

const std::vector<ItemID>& SearchTexts::itemsWithTerm(TermField field, const QString& value) const
{
    // Static, so that the reference returned for an unknown value stays valid after the call.
    static const std::vector<ItemID> none;
    const auto found = m_termItems.find({ field, value });
    return found == m_termItems.end() ? none : found->second;
}

std::size_t SearchTexts::byteSize() const
{
    std::size_t bytes = sizeof(*this) + m_text.capacity() + m_ids.capacity() * sizeof(ItemID)
        + m_ends.capacity() * sizeof(std::size_t);
    for (const auto& [term, items] : m_termItems)
        bytes += 64 + std::size_t(term.second.capacity()) * 2 + items.capacity() * sizeof(ItemID);
    return bytes;
}

} // namespace Trovella
