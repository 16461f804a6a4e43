// Large blocks mapped from the system, with transparent huge pages where
// the system offers them on request.
#include "platform/largearray.h"

#include <sys/mman.h>

namespace qel {

void* mapLargeBlock(std::size_t bytes)
{
    void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED)
        throw std::bad_alloc();
    // only a hint: without huge pages the block works the same
    madvise(block, bytes, MADV_HUGEPAGE);
    return block;
}

void unmapLargeBlock(void* block, std::size_t bytes) noexcept
{
    munmap(block, bytes);
}

} // namespace qel
