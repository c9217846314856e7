#pragma once
// Standard Base64 (RFC 4648 alphabet, "=" padded, no line breaks). Decoding is
// strict: anything but canonical padded Base64 is refused.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

std::string base64Encode(std::span<const uint8_t> bytes);
inline std::string base64Encode(std::string_view bytes) {
    return base64Encode({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
}

// None for text that is not strict Base64: a character outside the alphabet
// (whitespace included), a length that is not a multiple of four, or a misplaced "=".
std::optional<std::vector<uint8_t>> base64Decode(std::string_view text);
