#include "platform/heap_policy.h"

#include <malloc.h>

namespace platform {

void keepLargeBlocksInHeap() {
    // The largest threshold glibc allows for 64-bit heaps; a 10,000-item
    // vault file is about 4 MB.
    constexpr int largeBlock = 32 << 20;
    mallopt(M_MMAP_THRESHOLD, largeBlock);
    mallopt(M_TRIM_THRESHOLD, 2 * largeBlock);
}

}  // namespace platform
