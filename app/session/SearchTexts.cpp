#include "SearchTexts.h"

#include "Branwick/CaseFold.h"

#include <QChar>

#include <cstring>

namespace Trovella {

namespace {
constexpr char separator = char(0xFF);

void appendScalar(std::string& out, char32_t scalar)
{
    if (scalar < 0x80) {
        out.push_back(char(scalar));
    } else if (scalar < 0x800) {
        out.push_back(char(0xC0 | (scalar >> 6)));
        out.push_back(char(0x80 | (scalar & 0x3F)));
    } else if (scalar < 0x10000) {
        out.push_back(char(0xE0 | (scalar >> 12)));
        out.push_back(char(0x80 | ((scalar >> 6) & 0x3F)));
        out.push_back(char(0x80 | (scalar & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (scalar >> 18)));
        out.push_back(char(0x80 | ((scalar >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((scalar >> 6) & 0x3F)));
        out.push_back(char(0x80 | (scalar & 0x3F)));
    }
}

void appendText(std::string& out, QStringView text)
{
    appendFoldedUtf8(out, text);
    out.push_back(separator);
}
} // namespace

std::string foldedUtf8(std::u32string_view folded)
{
    std::string out;
    out.reserve(folded.size());
    for (char32_t scalar : folded)
        appendScalar(out, scalar);
    return out;
}

void appendFoldedUtf8(std::string& out, QStringView text)
{
    const char16_t* at = text.utf16();
    const char16_t* const end = at + text.size();
    while (at != end) {
        char32_t unit = *at++;
        if (unit < 0x80) {
            out.push_back(char(unit >= u'A' && unit <= u'Z' ? unit + 32 : unit));
            continue;
        }
        if (QChar::isHighSurrogate(unit) && at != end && QChar::isLowSurrogate(*at))
            unit = QChar::surrogateToUcs4(char16_t(unit), *at++);
        appendScalar(out, Branwick::CaseFold::foldScalar(unit));
    }
}

std::shared_ptr<const SearchTexts> SearchTexts::build(const TermsByID& terms, const AnnotationsByID& annotations)
{
    auto texts = std::make_shared<SearchTexts>();
    // Both maps are ordered by id: walk them together, one entry per item.
    auto term = terms.begin();
    auto annotation = annotations.begin();
    while (term != terms.end() || annotation != annotations.end()) {
        const ItemID id = annotation == annotations.end() || (term != terms.end() && term->first < annotation->first)
            ? term->first
            : annotation->first;
        const std::size_t start = texts->m_text.size();
        if (term != terms.end() && term->first == id) {
            for (const auto& [field, values] : term->second) {
                for (const QString& value : values)
                    appendText(texts->m_text, value);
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
    if (at >= m_text.size())
        return std::string::npos;
    const void* hit = ::memmem(m_text.data() + at, m_text.size() - at, operand.data(), operand.size());
    return hit ? std::size_t(static_cast<const char*>(hit) - m_text.data()) : std::string::npos;
}

std::size_t SearchTexts::byteSize() const
{
    return sizeof(*this) + m_text.capacity() + m_ids.capacity() * sizeof(ItemID)
        + m_ends.capacity() * sizeof(std::size_t);
}

} // namespace Trovella
