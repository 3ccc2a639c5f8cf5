#pragma once

// Memory for the large arrays filled at opening (the item library's columns and texts, the ids
// read first), mapped on its own and aligned to 2 MiB so that the kernel may back it with huge
// pages: filling a million rows then faults a few hundred pages instead of a hundred thousand
// (each fault is dear, more so in a virtual machine). Pages are only committed when first
// written, so room reserved for growth costs nothing.
//
// Thread affinity: any thread. Plain functions, a move-only owner of one block, and allocators
// that take large arrays from such blocks.

#include <cstddef>
#include <memory>
#include <new>
#include <utility>

namespace Branwick {

class LargeBlock {
public:
    // Smaller requests are better served by malloc: a huge page would commit more than they use.
    static constexpr std::size_t threshold = std::size_t(4) << 20;

    // Throws std::bad_alloc.
    static void* allocate(std::size_t bytes);
    static void release(void* block, std::size_t bytes) noexcept;
    // Asks for small pages over the whole huge pages inside [begin, begin + bytes) of a block. For
    // room that fills a few rows at a time (an import's or a restore's batches): a huge page is
    // zeroed in one fault, milliseconds at a time on the thread that writes, where small pages
    // spread the same cost over the batches. Only a hint, like the huge pages themselves.
    static void preferSmallPages(void* begin, std::size_t bytes) noexcept;

    explicit LargeBlock(std::size_t bytes)
        : m_data(static_cast<char*>(allocate(bytes)))
        , m_bytes(bytes)
    {
    }
    ~LargeBlock() { release(m_data, m_bytes); }
    LargeBlock(LargeBlock&& other) noexcept
        : m_data(std::exchange(other.m_data, nullptr))
        , m_bytes(std::exchange(other.m_bytes, 0))
    {
    }
    LargeBlock& operator=(LargeBlock&& other) noexcept
    {
        std::swap(m_data, other.m_data);
        std::swap(m_bytes, other.m_bytes);
        return *this;
    }
    LargeBlock(const LargeBlock&) = delete;
    LargeBlock& operator=(const LargeBlock&) = delete;

    char* data() const { return m_data; }

private:
    char* m_data = nullptr;
    std::size_t m_bytes = 0;
};

// Takes arrays of Block::threshold bytes or more from Block, smaller ones from the heap.
template <class T, class Block> struct BlockAllocator : std::allocator<T> {
    template <class U> struct rebind {
        using other = BlockAllocator<U, Block>;
    };
    BlockAllocator() = default;
    template <class U> BlockAllocator(const BlockAllocator<U, Block>&) noexcept { }
    T* allocate(std::size_t n)
    {
        if (n > std::size_t(-1) / sizeof(T))
            throw std::bad_alloc();
        if (n * sizeof(T) >= Block::threshold)
            return static_cast<T*>(Block::allocate(n * sizeof(T)));
        return std::allocator<T>::allocate(n);
    }
    void deallocate(T* p, std::size_t n) noexcept
    {
        if (n * sizeof(T) >= Block::threshold)
            Block::release(p, n * sizeof(T));
        else
            std::allocator<T>::deallocate(p, n);
    }
};

template <class T> using LargeBlockAllocator = BlockAllocator<T, LargeBlock>;

// The same for arrays of trivially copyable values whose growth leaves new elements unwritten:
// their fillers write every element themselves (a worker its rows, a decoder its pixels), so each
// page is first touched by the thread that fills it, and once.
template <class T> struct UninitializedAllocator : LargeBlockAllocator<T> {
    template <class U> struct rebind {
        using other = UninitializedAllocator<U>;
    };
    UninitializedAllocator() = default;
    template <class U> UninitializedAllocator(const UninitializedAllocator<U>&) noexcept { }
    template <class U> void construct(U* p) noexcept { ::new (static_cast<void*>(p)) U; }
    template <class U, class... Args> void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

// For arrays kept long after the thread that makes them has moved on (an undo record's values): a
// large one is mapped on its own with small pages rather than taken from the top of the heap,
// which each such array would grow for good, 2 MiB at a time faulted in at once, and on a busy
// machine after the kernel has compacted memory for it.
struct SmallPageBlock {
    static constexpr std::size_t threshold = std::size_t(64) << 10;
    // Throws std::bad_alloc.
    static void* allocate(std::size_t bytes);
    static void release(void* block, std::size_t bytes) noexcept;
};

template <class T> using SmallPageAllocator = BlockAllocator<T, SmallPageBlock>;

} // namespace Branwick
