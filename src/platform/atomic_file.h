#pragma once
// Durable replacement of a whole file: readers see the old content or the
// new, never a mix, even after a crash or power loss.
// Thread rules: safe from any thread; concurrent writers of one path leave
// one of their contents.

#include <sys/types.h>
#include <filesystem>
#include <string_view>

namespace platform {

// Writes `content` to a temporary file (".NAME.XXXXXX") beside `path`, syncs
// it, renames it over `path` and syncs the folder. Missing folders are
// created with mode 0700, each synced into its parent; the file gets `mode`.
// Throws std::system_error on failure: before the rename `path` is left as it
// was; when only the final folder sync fails, `path` has the new content but
// it may not survive a power loss.
void writeFileAtomically(const std::filesystem::path& path, std::string_view content,
                         mode_t mode = 0600);

// Creates `dir` and its missing parents with mode 0700, each synced into its
// parent so that it survives a power loss. Throws std::system_error.
void createPrivateFolders(const std::filesystem::path& dir);

// Removes the temporary files that writes of `path` left behind when the
// process was killed half-way. Only for a time when no write of `path` can be
// running (at start, under the folder's lock). Failures are ignored.
void removeLeftoverWrites(const std::filesystem::path& path);

}  // namespace platform
