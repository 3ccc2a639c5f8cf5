#pragma once

// The text comparison of searches and rule queries: letter case is ignored, everything else
// (accents and other marks, the normalisation form, the locale) is significant. Works on Unicode
// scalars: ASCII letters by themselves, every other scalar by its full lowercase mapping when that
// mapping is a single scalar; a scalar whose lowercase is several scalars (the capital I with dot
// above) stays as it is. Stateless; any thread.
//
// The item's text is never folded as a whole: its scalars are folded one at a time while
// comparing, and a comparison stops at the first decision. Callers that compare many texts with
// one operand fold the operand once (fold) and use the ...Folded forms.

#include <QStringView>

#include <array>
#include <string>
#include <string_view>

namespace Branwick {

// A text made of up to three consecutive pieces, read as one text: a full path is the source path,
// "/" and the relative path, compared without joining them.
class TextParts {
public:
    TextParts(QStringView text)
        : m_parts { text }
        , m_count(1)
    {
    }
    TextParts(QStringView first, QStringView second, QStringView third = {})
        : m_parts { first, second, third }
        , m_count(3)
    {
    }
    int count() const { return m_count; }
    QStringView part(int index) const { return m_parts[size_t(index)]; }
    bool isEmpty() const { return m_parts[0].isEmpty() && m_parts[1].isEmpty() && m_parts[2].isEmpty(); }

private:
    std::array<QStringView, 3> m_parts;
    int m_count;
};

namespace CaseFold {
char32_t foldNonAscii(char32_t scalar);

inline char32_t foldScalar(char32_t scalar)
{
    if (scalar < 128)
        return scalar >= U'A' && scalar <= U'Z' ? scalar + 32 : scalar;
    return foldNonAscii(scalar);
}

// The folded scalars of the text in order (an unpaired surrogate counts as one scalar).
std::u32string fold(QStringView text);

// Appends the scalar as UTF-8 (a surrogate in its three-byte form). Folded texts written this way
// compare as their scalars do: containment, equality, prefix and suffix of the bytes are those of
// the scalars.
void appendUtf8(std::string& out, char32_t scalar);
// The folded scalars as UTF-8.
std::string foldedUtf8(std::u32string_view folded);

// The first argument is the item's text, the second the operand the user typed.
bool contains(QStringView text, QStringView operand);
bool equals(QStringView text, QStringView operand);
bool hasPrefix(QStringView text, QStringView operand);
bool hasSuffix(QStringView text, QStringView operand);

// The same with an operand already folded. An empty operand is contained in, a prefix of and
// a suffix of every text.
bool containsFolded(QStringView text, std::u32string_view folded);
bool equalsFolded(QStringView text, std::u32string_view folded);
bool hasPrefixFolded(QStringView text, std::u32string_view folded);
bool hasSuffixFolded(QStringView text, std::u32string_view folded);
bool containsFolded(const TextParts& text, std::u32string_view folded);
bool equalsFolded(const TextParts& text, std::u32string_view folded);
bool hasPrefixFolded(const TextParts& text, std::u32string_view folded);
bool hasSuffixFolded(const TextParts& text, std::u32string_view folded);
} // namespace CaseFold

} // namespace Branwick
