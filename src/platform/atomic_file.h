#pragma once
// Durable replacement of a whole file: readers see the old content or the
// new, never a mix, even after a crash or power loss.
// Thread rules: safe from any thread; concurrent writers of one path leave
// one of their contents.

#include <sys/types.h>
#include <filesystem>
#include <string_view>

namespace platform {

// Writes `content` to a temporary file beside `path`, syncs it, renames it
// over `path` and syncs the folder. Missing folders are created with mode
// 0700; the file gets `mode`. Throws std::system_error on failure, leaving
// `path` as it was.
void writeFileAtomically(const std::filesystem::path& path, std::string_view content,
                         mode_t mode = 0600);

}  // namespace platform
