#pragma once
// Lenient readers of one field of a JSON object (a command's arguments, a hub
// reply, a stored item): a missing or mistyped field takes the caller's
// default instead of failing. A value that is not an object has no fields.
//
// Thread rules: plain functions, safe on any thread.

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace format {

// The value when it is text, otherwise "".
std::string textField(const nlohmann::json& object, std::string_view key);

// The value when it is an integral number within 64 bits (30 and 30.0 alike),
// otherwise the fallback: 2.5, "20", true and null all give the fallback.
int64_t integerField(const nlohmann::json& object, std::string_view key, int64_t fallback);

// The value when it is a boolean, otherwise the fallback.
bool booleanField(const nlohmann::json& object, std::string_view key, bool fallback);

// The value when it is an object, otherwise an empty object.
nlohmann::json objectField(const nlohmann::json& object, std::string_view key);

}  // namespace format
