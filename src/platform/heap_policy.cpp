#include "platform/heap_policy.h"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

namespace platform {

void tuneHeapForLargeVaults() {
    // glibc's largest threshold for 64-bit heaps; a 10,000-item vault file is about 4 MB.
    constexpr size_t largeBlock = size_t{32} << 20;
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(largeBlock));
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(2 * largeBlock));
    mallopt(M_ARENA_MAX, 1);

    // Grows the heap by one step (below the threshold, so it is not a
    // mapping of its own) and marks its whole huge pages; freed, the block
    // stays in the heap as the space later allocations are carved from.
    constexpr size_t reserve = largeBlock / 2;
    constexpr uintptr_t hugePage = uintptr_t{2} << 20;
    void* block = std::malloc(reserve);
    if (block == nullptr) {
        return;
    }
    const auto begin = reinterpret_cast<uintptr_t>(block);
    const uintptr_t first = (begin + hugePage - 1) & ~(hugePage - 1);
    const uintptr_t last = (begin + reserve) & ~(hugePage - 1);
    if (last > first) {
        madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    }
    std::free(block);
}

}  // namespace platform
