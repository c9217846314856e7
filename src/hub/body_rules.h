#pragma once
// What the hub accepts of any request body, shared by the whole-body reader
// of small requests and the streaming reader of pushes.

#include <algorithm>
#include <string_view>

namespace hub {

// True when `text` holds an ASCII control character (names, ids and codes
// never do).
inline bool hasControl(std::string_view text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

}  // namespace hub
