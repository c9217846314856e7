#pragma once
// The one answer to a page command: a value (null when the command has no
// result) or a failure text, never both.

#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/json_text.h"

struct Answer {
    bool ok = true;
    nlohmann::json value;  // null on failure, and when `text` holds the value
    std::string error;     // empty on success
    // A large value already written as JSON (the snapshot), which front ends
    // write out as it is.
    std::optional<platform::JsonText> text;

    static Answer success(nlohmann::json v = nullptr) { return {true, std::move(v), {}, {}}; }
    static Answer successText(platform::JsonText t) { return {true, nullptr, {}, std::move(t)}; }
    static Answer failure(std::string text) { return {false, nullptr, std::move(text), {}}; }

    // The value as JSON text; text that is not valid UTF-8 is replaced.
    platform::JsonText valueText() const {
        return text ? *text
                    : platform::JsonText::of(
                          value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    }
};

// The failure text for a page message whose JSON nests deeper than
// platform::maximumJsonDepth: it is answered without being run.
inline constexpr const char* messageTooDeep = "Слишком глубокая вложенность в сообщении";

// Called exactly once per message, on the main thread.
using Reply = std::function<void(Answer)>;
