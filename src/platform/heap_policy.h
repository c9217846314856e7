#pragma once
// How a short-lived process that reads a large vault uses its heap. Every
// page touched for the first time costs a page fault, and on virtual machines
// (our test machines among them) a fault can take 10-20 us: with glibc's
// defaults, reading and opening a 10,000-item vault faults in about 2,500
// fresh pages (the file's text, then the sealed and the decrypted items),
// which costs more than everything else but the key derivation. So:
// - large blocks come from the heap, and freed memory stays there, so that
//   the file's buffer, once decoded, serves the decrypted items;
// - every thread allocates from the one heap (the decryption helper too);
// - the heap's first megabytes are offered to the kernel for huge pages
//   (transparent huge pages in "madvise" mode, the Debian default), which
//   take one fault per 2 MB. Where the kernel offers none, nothing changes.
//
// Thread rules: call once at the start of main, before other threads exist.

namespace platform {

void tuneHeapForLargeVaults();

}  // namespace platform
