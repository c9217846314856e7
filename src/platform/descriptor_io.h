#pragma once
// Reads and writes on a file descriptor that carry on through signals: a call
// interrupted before it moved a byte (EINTR) is made again.
//
// Thread rules: any thread; each call blocks as the descriptor does.

#include <sys/types.h>

#include <cstddef>
#include <string_view>

namespace platform {

// One read of at most `size` bytes into `buffer`: how many were read, 0 at
// the end of the input, -1 on failure (errno says why).
ssize_t readSome(int fd, void* buffer, std::size_t size);

// Writes every byte of `bytes`; false when a write fails or writes nothing.
bool writeAll(int fd, std::string_view bytes);

}  // namespace platform
