#pragma once
// How the process heap treats large blocks. A page the process touches for
// the first time costs a page fault, which on virtual machines takes 10-20 us:
// with glibc's defaults, a short command that reads a large vault maps fresh
// pages for the file's text and gives them back when it is decoded, then
// faults in fresh pages again for the decrypted items. Kept in the heap, the
// freed blocks serve the next allocations instead.
//
// Thread rules: call once at the start of main, before other threads exist.

namespace platform {

// Large blocks come from the heap and freed memory stays in it, up to a few
// tens of megabytes.
void keepLargeBlocksInHeap();

}  // namespace platform
