#pragma once
// Lenient readers for a command's arguments: a missing or mistyped argument
// takes the command's default instead of failing the command.

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

// The value when it is text, otherwise "".
std::string textArg(const nlohmann::json& args, std::string_view key);

// The value when it is an integral number (30 and 30.0 alike, within 64 bits),
// otherwise the fallback: 2.5, "20", true and null all give the fallback.
int64_t intArg(const nlohmann::json& args, std::string_view key, int64_t fallback);

// The value when it is a boolean, otherwise the fallback.
bool boolArg(const nlohmann::json& args, std::string_view key, bool fallback);

// The value when it is an object, otherwise an empty object.
nlohmann::json objectArg(const nlohmann::json& args, std::string_view key);
