#pragma once
// Reading a whole file into memory in one buffer sized from the file, without
// the copies of a stream: the vault file of a large vault is read at every
// start, before anything can be shown.
// Thread rules: safe from any thread.

#include <filesystem>
#include <optional>
#include <string>

namespace platform {

// The file's bytes; none when it cannot be opened or read to its end.
std::optional<std::string> readWholeFile(const std::filesystem::path& path);

}  // namespace platform
