#pragma once
// One event for the page: the JSON text ["name", value] that the page's
// window.__vault(name, value) takes, and the function the web view runs with
// that text as its argument "event".

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "format/json_text.h"

// The body of the function the page runs for each event: it parses the text
// (a value, never script) and calls the page's hook when the page has defined
// it, and does nothing before. Handing the event over as an argument rather
// than as a script keeps the web process from compiling, and caching, a
// program as large as the item list.
inline constexpr std::string_view pushFunction =
    "window.__vault && window.__vault(...JSON.parse(event))";

// The event for a value already written as JSON (valid UTF-8).
std::string pushEvent(std::string_view name, const format::JsonText& value);

// Returns none when the value cannot be written as JSON (text that is not
// valid UTF-8); the caller then drops the push, and the next change sends a
// complete snapshot again.
std::optional<std::string> pushEvent(std::string_view name, const nlohmann::json& value);
