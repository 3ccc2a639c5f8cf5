/*
 * Counts set bits over whole words, so a caller whose last word is partly used must have zeroed
 * its spare bits, as RowBits::clearTail does; a count of 0 gives 0.
 */
#include "RowBits.h"

namespace Trovella {

__attribute__((target_clones("popcnt", "default"))) std::size_t countRowBits(
    const std::uint64_t* words, std::size_t count)
{
    std::size_t total = 0;
    for (std::size_t i = 0; i < count; ++i)
        total += std::size_t(std::popcount(words[i]));
    return total;
}

__attribute__((target_clones("popcnt", "default"))) std::size_t countSharedRowBits(
    const std::uint64_t* a, const std::uint64_t* b, std::size_t count)
{
    std::size_t total = 0;
    for (std::size_t i = 0; i < count; ++i)
        total += std::size_t(std::popcount(a[i] & b[i]));
    return total;
}

} // namespace Trovella
