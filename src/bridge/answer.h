#pragma once
// The one answer to a page command: a value (null when the command has no
// result) or a failure text, never both.

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

struct Answer {
    bool ok = true;
    nlohmann::json value;  // null on failure
    std::string error;     // empty on success

    static Answer success(nlohmann::json v = nullptr) { return {true, std::move(v), {}}; }
    static Answer failure(std::string text) { return {false, nullptr, std::move(text)}; }
};

// The failure text for a page message whose JSON nests deeper than
// platform::maximumJsonDepth: it is answered without being run.
inline constexpr const char* messageTooDeep = "Слишком глубокая вложенность в сообщении";

// Called exactly once per message, on the main thread.
using Reply = std::function<void(Answer)>;
