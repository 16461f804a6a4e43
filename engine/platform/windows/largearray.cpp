// Large blocks reserved and committed from the system at once, which hands
// them back zero-filled.
#include "platform/largearray.h"

#include <windows.h>

namespace qel {

void* mapLargeBlock(std::size_t bytes)
{
    void* block = VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (!block)
        throw std::bad_alloc();
    return block;
}

void unmapLargeBlock(void* block, std::size_t) noexcept
{
    VirtualFree(block, 0, MEM_RELEASE);
}

} // namespace qel
