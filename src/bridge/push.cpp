#include "bridge/push.h"

#include <nlohmann/json.hpp>

namespace {

// JSON allows U+2028 and U+2029 raw inside strings, but older script engines
// end a string literal there; escaping them keeps the text a valid script.
// Both start with the byte E2, rare enough to jump between.
void appendEscapingLineSeparators(std::string& out, std::string_view json) {
    size_t run = 0;
    for (size_t i = json.find('\xE2'); i != std::string_view::npos; i = json.find('\xE2', i + 1)) {
        if (i + 2 < json.size() && json[i + 1] == '\x80' &&
            (json[i + 2] == '\xA8' || json[i + 2] == '\xA9')) {
            out.append(json, run, i - run);
            out += json[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            run = i + 3;
        }
    }
    out.append(json, run);
}

}  // namespace

std::string pushScript(std::string_view name, const format::JsonText& value) {
    std::string script = "window.__vault && window.__vault(...[";
    script.reserve(script.size() + name.size() + value.size() + 8);
    appendEscapingLineSeparators(script, nlohmann::json(std::string(name)).dump());
    script += ',';
    value.forEachPiece([&](std::string_view piece) {
        appendEscapingLineSeparators(script, piece);
        return true;
    });
    script += "])";
    return script;
}

std::optional<std::string> pushScript(std::string_view name, const nlohmann::json& value) {
    try {
        return pushScript(name, format::JsonText::of(value.dump()));
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}
