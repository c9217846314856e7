#pragma once
// Bytes as lower-case hexadecimal text, two digits per byte, high digit first:
// the form of certificate pins, hub authentication keys and item ids.

#include <cstdint>
#include <span>
#include <string>

namespace format {

inline std::string lowerHex(std::span<const uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (uint8_t byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 0x0f];
    }
    return text;
}

}  // namespace format
