#pragma once
// The bytes libFuzzer hands a target, seen as text, and where a target keeps
// the files it writes.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

inline std::string_view textOf(const uint8_t* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// In memory (/dev/shm) where the machine has it, since every saved vault is
// synced to disk.
inline std::filesystem::path scratchBase() {
    const std::filesystem::path memory = "/dev/shm";
    return std::filesystem::is_directory(memory) ? memory : std::filesystem::temp_directory_path();
}
