#include "FoldedNames.h"

#include "Branwick/CaseFold.h"

#include <QByteArrayView>

#include <cstring>
#include <limits>
#include <stdexcept>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace Trovella {

namespace {
constexpr char separator = char(0xFF);
constexpr char malformed = char(0xFE);
} // namespace

void appendFoldedNameUtf8(std::string& out, std::string_view utf8)
{
    // Decoded as ItemPredicate's name search decodes: a lead byte with too few or wrong
    // continuation bytes stands for itself, and decoding goes on at the next byte.
    const auto* at = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto* const end = at + utf8.size();
    while (at != end) {
        const unsigned char lead = *at++;
        if (lead < 0x80) {
            out.push_back(char(lead >= 'A' && lead <= 'Z' ? lead + 32 : lead));
            continue;
        }
        const int length = lead >= 0xF8 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
        bool wellFormed = length != 0 && end - at >= length;
        char32_t value = lead & (0x3Fu >> length);
        for (int i = 0; wellFormed && i < length; ++i) {
            wellFormed = (at[i] & 0xC0) == 0x80;
            value = (value << 6) | (at[i] & 0x3Fu);
        }
        if (!wellFormed) {
            out.push_back(malformed);
            continue;
        }
        at += length;
        Branwick::CaseFold::appendUtf8(out, Branwick::CaseFold::foldScalar(value));
    }
}

#if defined(__x86_64__)
namespace {
// Where the first and the last byte of the operand both match, 32 places at a time, compares the
// rest; the places left for the caller start at the returned position (npos: found at *hit).
__attribute__((target("avx2"))) std::size_t scanWide(
    const char* data, std::size_t at, std::size_t last, std::string_view operand, std::size_t& hit)
{
    const std::size_t size = operand.size();
    const __m256i first = _mm256_set1_epi8(operand.front());
    const __m256i final = _mm256_set1_epi8(operand.back());
    for (; at + 32 <= last + 1; at += 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at + size - 1));
        auto mask = unsigned(
            _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(a, first), _mm256_cmpeq_epi8(b, final))));
        for (; mask != 0; mask &= mask - 1) {
            const std::size_t candidate = at + std::size_t(__builtin_ctz(mask));
            if (std::memcmp(data + candidate + 1, operand.data() + 1, size - 2) == 0) {
                hit = candidate;
                return std::string_view::npos;
            }
        }
    }
    return at;
}

// The same, 16 places at a time, with the instructions every x86-64 processor has.
std::size_t scanNarrow(const char* data, std::size_t at, std::size_t last, std::string_view operand, std::size_t& hit)
{
    const std::size_t size = operand.size();
    const __m128i first = _mm_set1_epi8(operand.front());
    const __m128i final = _mm_set1_epi8(operand.back());
    for (; at + 16 <= last + 1; at += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + size - 1));
        auto mask = unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, final))));
        for (; mask != 0; mask &= mask - 1) {
            const std::size_t candidate = at + std::size_t(__builtin_ctz(mask));
            if (std::memcmp(data + candidate + 1, operand.data() + 1, size - 2) == 0) {
                hit = candidate;
                return std::string_view::npos;
            }
        }
    }
    return at;
}

const bool hasAvx2 = __builtin_cpu_supports("avx2");
} // namespace
#endif

std::size_t findBytes(std::string_view text, std::string_view operand, std::size_t from)
{
    const std::size_t size = operand.size();
    if (from >= text.size() || text.size() - from < size)
        return std::string_view::npos;
    const char* const data = text.data();
    // A short text, such as one name, is over before the sixteen-wide loop pays.
    if (text.size() - from < 64)
        return text.find(operand, from);
    if (size == 1) {
        const void* hit = std::memchr(data + from, operand[0], text.size() - from);
        return hit ? std::size_t(static_cast<const char*>(hit) - data) : std::string_view::npos;
    }
    std::size_t at = from;
    const std::size_t last = text.size() - size; // the last place a match can start
#if defined(__x86_64__)
    std::size_t found = 0;
    at = hasAvx2 ? scanWide(data, at, last, operand, found) : scanNarrow(data, at, last, operand, found);
    if (at == std::string_view::npos)
        return found;
#endif
    const void* hit = ::memmem(data + at, text.size() - at, operand.data(), size);
    return hit ? std::size_t(static_cast<const char*>(hit) - data) : std::string_view::npos;
}

void FoldedNames::set(Row row, std::string_view utf8)
{
    const bool irregular
        = !QByteArrayView(utf8.data(), qsizetype(utf8.size())).isValidUtf8() || utf8.starts_with("\xEF\xBB\xBF");
    if (row >= m_irregular.size())
        m_irregular.resize(std::size_t(row) + 1);
    m_irregular.assign(row, irregular);
    if (row == rowCount()) {
        appendFoldedNameUtf8(m_block, utf8);
        m_block.push_back(separator);
        if (m_block.size() > std::numeric_limits<std::uint32_t>::max())
            throw std::length_error("the folded names exceed 4 GiB");
        m_starts.push_back(std::uint32_t(m_block.size()));
        return;
    }
    std::string folded;
    appendFoldedNameUtf8(folded, utf8);
    if (folded == entry(row))
        return;
    folded.push_back(separator);
    // The old entry can no longer match; the new one is searched apart.
    const auto renamed = m_renamed.find(row);
    if (renamed == m_renamed.end()) {
        std::memset(m_block.data() + m_starts[row], malformed, m_starts[row + 1] - 1 - m_starts[row]);
        m_renamed.emplace(row, std::move(folded));
    } else {
        renamed->second = std::move(folded);
    }
}

bool FoldedNames::contains(Row row, std::string_view operand) const
{
    return row < rowCount() && findBytes(entry(row), operand) != std::string_view::npos;
}

void FoldedNames::find(std::string_view wanted, RowBits& rows, bool atEnd) const
{
    // Each entry ends with the separator, which no operand holds.
    std::string ending;
    if (atEnd)
        ending = std::string(wanted) + separator;
    const std::string_view operand = atEnd ? std::string_view(ending) : wanted;
    const std::string_view block(m_block);
    Row row = 0;
    const Row count = rowCount();
    for (std::size_t at = findBytes(block, operand); at != std::string_view::npos;) {
        // The entry holding the hit: galloping forward from the last one, as hits come in order.
        std::size_t step = 1;
        Row low = row;
        Row high = row;
        while (high < count && m_starts[high + 1] <= at) {
            low = high + 1;
            high = Row(std::min<std::size_t>(count, std::size_t(high) + step));
            step *= 2;
        }
        while (low < high) {
            const Row middle = low + (high - low) / 2;
            if (m_starts[middle + 1] <= at)
                low = middle + 1;
            else
                high = middle;
        }
        row = low;
        rows.set(row);
        // One hit is enough: go on after this entry.
        at = findBytes(block, operand, m_starts[row + 1]);
    }
    for (const auto& [renamedRow, text] : m_renamed) {
        if (findBytes(text, operand) != std::string_view::npos)
            rows.set(renamedRow);
    }
}

std::size_t FoldedNames::byteSize() const
{
    std::size_t bytes = m_block.capacity() + m_starts.capacity() * sizeof(std::uint32_t);
    for (const auto& [row, text] : m_renamed)
        bytes += text.capacity() + 32;
    return bytes;
}

} // namespace Trovella
