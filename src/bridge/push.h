#pragma once
// The script that hands one event to the page: it calls the page's global
// window.__vault(name, value) when the page has defined it, and does nothing before.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "format/json_text.h"

// The script for a value already written as JSON (valid UTF-8).
std::string pushScript(std::string_view name, const format::JsonText& value);

// Returns none when the value cannot be written as JSON (text that is not
// valid UTF-8); the caller then drops the push, and the next change sends a
// complete snapshot again.
std::optional<std::string> pushScript(std::string_view name, const nlohmann::json& value);
