/*
 * Converts between bytes and Base64 text, three bytes to four characters at a time, with a short
 * last group handled after the full ones in both directions. The decoder's reverse table is built
 * at compile time from the encoder's alphabet, so the two cannot drift apart. Decoding gives the
 * whole result or none.
 */
#include "format/base64.h"

#include <array>

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Characters outside the alphabet, "=" included, map to -1, which is why the element type is
// signed.
constexpr std::array<int8_t, 256> decodeTable = [] {
    std::array<int8_t, 256> table{};
    table.fill(-1);
    for (int i = 0; i < 64; ++i) {
        table[static_cast<uint8_t>(alphabet[i])] = static_cast<int8_t>(i);
    }
    return table;
}();

}  // namespace

std::string base64Encode(std::span<const uint8_t> bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        uint32_t n = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
        out += alphabet[n >> 18];
        out += alphabet[(n >> 12) & 63];
        out += alphabet[(n >> 6) & 63];
        out += alphabet[n & 63];
    }
    size_t rest = bytes.size() - i;
    if (rest > 0) {
        // Missing bytes count as zero bits: "M" alone gives "TQ==" and "Ma" gives "TWE=". The
        // second byte is read only when there is one.
        uint32_t n = bytes[i] << 16 | (rest == 2 ? bytes[i + 1] << 8 : 0);
        out += alphabet[n >> 18];
        out += alphabet[(n >> 12) & 63];
        out += rest == 2 ? alphabet[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::optional<std::vector<uint8_t>> base64Decode(std::string_view text) {
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    size_t padding = 0;
    if (!text.empty() && text.back() == '=') {
        // The length is a non-zero multiple of four here, so the index cannot wrap.
        padding = text[text.size() - 2] == '=' ? 2 : 1;
    }
    std::vector<uint8_t> out(text.size() / 4 * 3 - padding);
    auto digit = [&](size_t at) { return decodeTable[static_cast<uint8_t>(text[at])]; };
    size_t full = padding == 0 ? text.size() : text.size() - 4;
    size_t o = 0;
    for (size_t i = 0; i < full; i += 4) {
        int8_t a = digit(i), b = digit(i + 1), c = digit(i + 2), d = digit(i + 3);
        // A -1 in any of the four keeps the OR negative, so one test covers the group. It must
        // precede the casts to unsigned.
        if ((a | b | c | d) < 0) {
            return std::nullopt;
        }
        uint32_t n = uint32_t(a) << 18 | uint32_t(b) << 12 | uint32_t(c) << 6 | uint32_t(d);
        out[o++] = static_cast<uint8_t>(n >> 16);
        out[o++] = static_cast<uint8_t>(n >> 8);
        out[o++] = static_cast<uint8_t>(n);
    }
    if (padding > 0) {
        size_t i = full;
        // With two "=" the third digit counts as 0. The first two are still looked up, so "===="
        // is refused.
        int8_t a = digit(i), b = digit(i + 1), c = padding == 1 ? digit(i + 2) : 0;
        if ((a | b | c) < 0) {
            return std::nullopt;
        }
        uint32_t n = uint32_t(a) << 18 | uint32_t(b) << 12 | uint32_t(c) << 6;
        out[o++] = static_cast<uint8_t>(n >> 16);
        if (padding == 1) {
            out[o++] = static_cast<uint8_t>(n >> 8);
        }
    }
    return out;
}
