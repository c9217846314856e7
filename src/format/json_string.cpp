#include "format/json_string.h"

#include <algorithm>
#include <nlohmann/json.hpp>

void appendJsonString(std::string& out, std::string_view text) {
    // Ids, codes and collection names are printable ASCII: written as they are.
    bool plain = std::all_of(text.begin(), text.end(),
                             [](char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\\'; });
    if (plain) {
        out += '"';
        out.append(text);
        out += '"';
        return;
    }
    out += nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
