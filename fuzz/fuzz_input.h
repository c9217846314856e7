#pragma once
// The bytes libFuzzer hands a target, seen as text.

#include <cstddef>
#include <cstdint>
#include <string_view>

inline std::string_view textOf(const uint8_t* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}
