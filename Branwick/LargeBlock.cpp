#include "LargeBlock.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace Branwick {

namespace {

constexpr std::size_t hugePage = std::size_t(2) << 20;

std::size_t mappedSize(std::size_t bytes)
{
    return (bytes + hugePage - 1) & ~(hugePage - 1);
}

} // namespace

void* LargeBlock::allocate(std::size_t bytes)
{
    const std::size_t size = mappedSize(bytes);
    if (size < bytes)
        throw std::bad_alloc();
    // One huge page more than needed, then the unaligned ends are given back.
    void* mapped = mmap(nullptr, size + hugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + hugePage - 1) & ~std::uintptr_t(hugePage - 1);
    if (aligned > start)
        munmap(mapped, aligned - start);
    if (const std::size_t tail = hugePage - (aligned - start); tail > 0)
        munmap(reinterpret_cast<void*>(aligned + size), tail);
    // Only a hint: without huge pages the block works the same, with more faults.
    madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(aligned);
}

void LargeBlock::preferSmallPages(void* begin, std::size_t bytes) noexcept
{
    const auto start = reinterpret_cast<std::uintptr_t>(begin);
    const std::uintptr_t first = (start + hugePage - 1) & ~std::uintptr_t(hugePage - 1);
    const std::uintptr_t end = (start + bytes) & ~std::uintptr_t(hugePage - 1);
    if (end > first)
        madvise(reinterpret_cast<void*>(first), end - first, MADV_NOHUGEPAGE);
}

void LargeBlock::release(void* block, std::size_t bytes) noexcept
{
    if (block)
        munmap(block, mappedSize(bytes));
}

void* SmallPageBlock::allocate(std::size_t bytes)
{
    void* mapped = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    // Only a hint: where huge pages are always given, a block that holds one would take it.
    madvise(mapped, bytes, MADV_NOHUGEPAGE);
    return mapped;
}

void SmallPageBlock::release(void* block, std::size_t bytes) noexcept
{
    if (block)
        munmap(block, bytes);
}

} // namespace Branwick
