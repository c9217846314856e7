#pragma once
// The short escapes of JSON strings, shared by the readers that walk string
// text themselves.
//
// Thread rules: a plain function, safe on any thread.

#include <optional>

namespace format {

// The character that the escape "\" + `c` stands for ('\n' for 'n'), or none
// when `c` opens no short escape ('u' opens a long one).
constexpr std::optional<char> shortEscape(char c) {
    switch (c) {
        case '"':
        case '\\':
        case '/':
            return c;
        case 'b':
            return '\b';
        case 'f':
            return '\f';
        case 'n':
            return '\n';
        case 'r':
            return '\r';
        case 't':
            return '\t';
        default:
            return std::nullopt;
    }
}

}  // namespace format
