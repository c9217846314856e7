#include "bridge/push.h"

#include <nlohmann/json.hpp>

namespace {

// JSON allows U+2028 and U+2029 raw inside strings, but older script engines
// end a string literal there; escaping them keeps the text a valid script.
std::string escapeLineSeparators(const std::string& json) {
    std::string out;
    out.reserve(json.size());
    for (size_t i = 0; i < json.size(); ++i) {
        if (json.compare(i, 2, "\xE2\x80") == 0 && i + 2 < json.size() &&
            (json[i + 2] == '\xA8' || json[i + 2] == '\xA9')) {
            out += json[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            out += json[i];
        }
    }
    return out;
}

}  // namespace

std::optional<std::string> pushScript(std::string_view name, const nlohmann::json& value) {
    std::string text;
    try {
        text = nlohmann::json::array({std::string(name), value}).dump();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
    return "window.__vault && window.__vault(..." + escapeLineSeparators(text) + ")";
}
