#include "CaseFold.h"

#include <QChar>

namespace Branwick::CaseFold {

char32_t foldNonAscii(char32_t scalar)
{
    // Qt's lowercase is the simple mapping, which agrees with the full mapping wherever the full
    // one is a single scalar. The one capital whose full lowercase is two scalars (i and a
    // combining dot) maps to a plain i there, so it is kept as it is instead.
    if (scalar == 0x0130)
        return scalar;
    return QChar::toLower(scalar);
}

namespace {
// Reads the folded scalars of one text forwards or backwards.
class ViewReader {
public:
    explicit ViewReader(QStringView text)
        : m_begin(text.utf16())
        , m_at(text.utf16())
        , m_end(text.utf16() + text.size())
    {
    }
    bool atEnd() const { return m_at == m_end; }
    bool atStart() const { return m_at == m_begin; }
    // Code units left: at least the number of scalars left.
    qsizetype unitsLeft() const { return m_end - m_at; }
    char32_t next()
    {
        char32_t unit = *m_at++;
        if (QChar::isHighSurrogate(unit) && m_at != m_end && QChar::isLowSurrogate(*m_at))
            unit = QChar::surrogateToUcs4(char16_t(unit), *m_at++);
        return foldScalar(unit);
    }
    char32_t previous()
    {
        char32_t unit = *--m_at;
        if (QChar::isLowSurrogate(unit) && m_at != m_begin && QChar::isHighSurrogate(m_at[-1])) {
            --m_at;
            unit = QChar::surrogateToUcs4(*m_at, char16_t(unit));
        }
        return foldScalar(unit);
    }
    void toEnd() { m_at = m_end; }

private:
    const char16_t* m_begin;
    const char16_t* m_at;
    const char16_t* m_end;
};

// Reads the parts one after the other. A surrogate pair split across two parts reads as two
// unpaired surrogates, as no path piece ends inside a scalar.
class PartsReader {
public:
    explicit PartsReader(const TextParts& text)
        : m_text(&text)
        , m_reader(text.part(0))
    {
        settleForward();
    }
    bool atEnd() const { return m_reader.atEnd(); }
    bool atStart() const { return m_reader.atStart(); }
    qsizetype unitsLeft() const
    {
        qsizetype left = m_reader.unitsLeft();
        for (int index = m_part + 1; index < m_text->count(); ++index)
            left += m_text->part(index).size();
        return left;
    }
    char32_t next()
    {
        const char32_t scalar = m_reader.next();
        settleForward();
        return scalar;
    }
    char32_t previous()
    {
        const char32_t scalar = m_reader.previous();
        settleBackward();
        return scalar;
    }
    void toEnd()
    {
        m_part = m_text->count() - 1;
        m_reader = ViewReader(m_text->part(m_part));
        m_reader.toEnd();
        settleBackward();
    }

private:
    // Steps over ended and empty parts so that atEnd() means the whole text has ended.
    void settleForward()
    {
        while (m_reader.atEnd() && m_part + 1 < m_text->count())
            m_reader = ViewReader(m_text->part(++m_part));
    }
    void settleBackward()
    {
        while (m_reader.atStart() && m_part > 0) {
            m_reader = ViewReader(m_text->part(--m_part));
            m_reader.toEnd();
        }
    }

    const TextParts* m_text;
    ViewReader m_reader;
    int m_part = 0;
};

template <class Reader> bool containsIn(Reader reader, std::u32string_view folded)
{
    if (folded.empty())
        return true;
    const qsizetype needed = qsizetype(folded.size());
    while (reader.unitsLeft() >= needed) {
        Reader probe = reader;
        if (probe.next() == folded[0]) {
            size_t matched = 1;
            while (matched < folded.size() && !probe.atEnd() && probe.next() == folded[matched])
                ++matched;
            if (matched == folded.size())
                return true;
        }
        reader.next();
    }
    return false;
}

// Reads the folded operand against the start of the text; true when it is used up first.
// With whole set, the text must end together with it.
template <class Reader> bool prefixIn(Reader reader, std::u32string_view folded, bool whole)
{
    for (char32_t scalar : folded) {
        if (reader.atEnd() || reader.next() != scalar)
            return false;
    }
    return !whole || reader.atEnd();
}

template <class Reader> bool suffixIn(Reader reader, std::u32string_view folded)
{
    reader.toEnd();
    for (auto scalar = folded.rbegin(); scalar != folded.rend(); ++scalar) {
        if (reader.atStart() || reader.previous() != *scalar)
            return false;
    }
    return true;
}
} // namespace

void appendUtf8(std::string& out, char32_t scalar)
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

std::string foldedUtf8(std::u32string_view folded)
{
    std::string out;
    out.reserve(folded.size());
    for (char32_t scalar : folded)
        appendUtf8(out, scalar);
    return out;
}

std::u32string fold(QStringView text)
{
    std::u32string folded;
    folded.reserve(size_t(text.size()));
    ViewReader reader(text);
    while (!reader.atEnd())
        folded.push_back(reader.next());
    return folded;
}

bool contains(QStringView text, QStringView operand)
{
    return containsFolded(text, fold(operand));
}
bool equals(QStringView text, QStringView operand)
{
    return equalsFolded(text, fold(operand));
}
bool hasPrefix(QStringView text, QStringView operand)
{
    return hasPrefixFolded(text, fold(operand));
}
bool hasSuffix(QStringView text, QStringView operand)
{
    return hasSuffixFolded(text, fold(operand));
}

bool containsFolded(QStringView text, std::u32string_view folded)
{
    return containsIn(ViewReader(text), folded);
}
bool equalsFolded(QStringView text, std::u32string_view folded)
{
    return prefixIn(ViewReader(text), folded, true);
}
bool hasPrefixFolded(QStringView text, std::u32string_view folded)
{
    return prefixIn(ViewReader(text), folded, false);
}
bool hasSuffixFolded(QStringView text, std::u32string_view folded)
{
    return suffixIn(ViewReader(text), folded);
}

bool containsFolded(const TextParts& text, std::u32string_view folded)
{
    return containsIn(PartsReader(text), folded);
}
bool equalsFolded(const TextParts& text, std::u32string_view folded)
{
    return prefixIn(PartsReader(text), folded, true);
}
bool hasPrefixFolded(const TextParts& text, std::u32string_view folded)
{
    return prefixIn(PartsReader(text), folded, false);
}
bool hasSuffixFolded(const TextParts& text, std::u32string_view folded)
{
    return suffixIn(PartsReader(text), folded);
}

} // namespace Branwick::CaseFold
