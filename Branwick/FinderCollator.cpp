/*
 * Wraps one ICU collator per thread, set up once in the constructor and then used either to
 * compare two texts directly or to write sort keys. Both use the same collator settings, which is
 * why their orders agree. UTF-8 text is first converted into a buffer held by the object and then
 * takes the same path as UTF-16 text.
 */
#include "FinderCollator.h"

#include <QLocale>

#include <unicode/ucol.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <stdexcept>

namespace Branwick {

FinderCollator& FinderCollator::forThisThread()
{
    thread_local FinderCollator collator;
    return collator;
}

FinderCollator::FinderCollator()
{
    const QLocale locale;
    const QByteArray name = locale.language() == QLocale::C ? QByteArray() : locale.name().toLatin1();
    UErrorCode status = U_ZERO_ERROR;
    m_collator = ucol_open(name.constData(), &status);
    if (U_FAILURE(status)) {
        // ICU calls do nothing when handed a status that already holds a failure, so it is cleared
        // before the second try.
        status = U_ZERO_ERROR;
        m_collator = ucol_open("", &status);
    }
    if (U_FAILURE(status) || !m_collator)
        throw std::runtime_error("no collation available");
    ucol_setAttribute(m_collator, UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
    // Secondary strength: accents count, letter case does not.
    ucol_setStrength(m_collator, UCOL_SECONDARY);
    // Digits compare as numbers: "img9" comes before "img10".
    ucol_setAttribute(m_collator, UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
    // Spaces and punctuation count as characters of their own instead of being skipped.
    ucol_setAttribute(m_collator, UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
}

FinderCollator::~FinderCollator()
{
    ucol_close(m_collator);
}

int FinderCollator::compare(QStringView left, QStringView right) const
{
    const UCollationResult result = ucol_strcoll(m_collator, reinterpret_cast<const UChar*>(left.utf16()),
        int32_t(left.size()), reinterpret_cast<const UChar*>(right.utf16()), int32_t(right.size()));
    return result == UCOL_LESS ? -1 : (result == UCOL_GREATER ? 1 : 0);
}

void FinderCollator::appendSortKey(QStringView text, std::string& key) const
{
    const auto* characters = reinterpret_cast<const UChar*>(text.utf16());
    // The key may already hold other data, which is kept; only the part from start on is written.
    const std::size_t start = key.size();
    // Most keys fit in twice the text length plus a few separators; ICU says how much it needs.
    std::size_t room = std::size_t(text.size()) * 2 + 16;
    for (;;) {
        key.resize(start + room);
        const int32_t needed = ucol_getSortKey(m_collator, characters, int32_t(text.size()),
            reinterpret_cast<uint8_t*>(key.data() + start), int32_t(room));
        // No key could be made: the string goes back to the length it had.
        if (needed <= 0) {
            key.resize(start);
            return;
        }
        if (std::size_t(needed) <= room) {
            key.resize(start + std::size_t(needed) - 1); // without the terminating NUL
            return;
        }
        // The buffer was too small. For 10 characters room is 36; if ICU asks for 50, the next
        // round has 50 and keeps 49 bytes.
        room = std::size_t(needed);
    }
}

void FinderCollator::appendSortKeyUtf8(std::string_view text, std::string& key)
{
    // UTF-16 never needs more units than UTF-8 has bytes, even with substitutions, so this always
    // fits, with one unit for the terminator.
    m_buffer.resize(text.size() + 1);
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(reinterpret_cast<UChar*>(m_buffer.data()), int32_t(m_buffer.size()), &length, text.data(),
        int32_t(text.size()), 0xFFFD, nullptr, &status);
    // A failed conversion is keyed as an empty text.
    if (U_FAILURE(status))
        length = 0;
    appendSortKey(QStringView(m_buffer.data(), std::min<qsizetype>(length, qsizetype(m_buffer.size()))), key);
}

} // namespace Branwick
