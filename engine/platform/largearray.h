// Memory for the directory's largest per-entry arrays: names and paths take
// 256 bytes an entry, so an archive of many entries needs tens of
// megabytes of them at once. Blocks of LargeBlockBytes and more are mapped
// straight from the system, zero-filled; smaller blocks come from operator
// new.
//
// POSIX: an anonymous mmap, offered transparent huge pages (madvise), so
// that filling it takes a few page faults instead of one for every 4 KiB.
//
// Windows: VirtualAlloc reserves and commits the block at once; no large
// pages are asked for.
#pragma once

#include <cstddef>
#include <memory>
#include <new>

namespace qel {

constexpr std::size_t LargeBlockBytes = std::size_t(2) << 20;

// A block of bytes (at least LargeBlockBytes) mapped for reading and
// writing, zero-filled; throws std::bad_alloc when the system has none.
void* mapLargeBlock(std::size_t bytes);
// Gives back a block mapLargeBlock made, of the same size.
void unmapLargeBlock(void* block, std::size_t bytes) noexcept;

template <class T>
struct LargeArrayAllocator {
    using value_type = T;

    LargeArrayAllocator() = default;
    template <class U>
    LargeArrayAllocator(const LargeArrayAllocator<U>&) noexcept
    {
    }

    T* allocate(std::size_t count)
    {
        if (count > static_cast<std::size_t>(-1) / sizeof(T))
            throw std::bad_alloc();
        if (count * sizeof(T) >= LargeBlockBytes)
            return static_cast<T*>(mapLargeBlock(count * sizeof(T)));
        return std::allocator<T>().allocate(count);
    }
    void deallocate(T* block, std::size_t count) noexcept
    {
        if (count * sizeof(T) >= LargeBlockBytes)
            unmapLargeBlock(block, count * sizeof(T));
        else
            std::allocator<T>().deallocate(block, count);
    }

    template <class U>
    bool operator==(const LargeArrayAllocator<U>&) const noexcept
    {
        return true;
    }
    template <class U>
    bool operator!=(const LargeArrayAllocator<U>&) const noexcept
    {
        return false;
    }
};

} // namespace qel
