#pragma once
// UTF-8 well-formedness as RFC 3629 defines it (no overlong forms, no
// surrogates, nothing above U+10FFFF), shared by the link reader and the
// vault's JSON reader and writer.

#include <cstddef>
#include <string_view>

// Length of the multi-byte sequence starting at `p` (whose first byte is
// 0x80 or above), or 0 when it is not well-formed within `left` bytes.
inline size_t utf8SequenceLength(const unsigned char* p, size_t left) {
    auto in = [](unsigned char c, unsigned char low, unsigned char high) {
        return c >= low && c <= high;
    };
    unsigned char c = p[0];
    if (in(c, 0xC2, 0xDF)) {
        return left >= 2 && in(p[1], 0x80, 0xBF) ? 2 : 0;
    }
    if (in(c, 0xE0, 0xEF)) {
        unsigned char low = c == 0xE0 ? 0xA0 : 0x80;
        unsigned char high = c == 0xED ? 0x9F : 0xBF;
        return left >= 3 && in(p[1], low, high) && in(p[2], 0x80, 0xBF) ? 3 : 0;
    }
    if (in(c, 0xF0, 0xF4)) {
        unsigned char low = c == 0xF0 ? 0x90 : 0x80;
        unsigned char high = c == 0xF4 ? 0x8F : 0xBF;
        return left >= 4 && in(p[1], low, high) && in(p[2], 0x80, 0xBF) && in(p[3], 0x80, 0xBF) ? 4
                                                                                                : 0;
    }
    return 0;
}

inline bool validUtf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    size_t left = text.size();
    while (left > 0) {
        size_t length = *p < 0x80 ? 1 : utf8SequenceLength(p, left);
        if (length == 0) {
            return false;
        }
        p += length;
        left -= length;
    }
    return true;
}
