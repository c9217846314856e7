#pragma once
// Lenient readers of one field of a JSON object (a command's arguments, a hub
// reply, a stored item): a missing or mistyped field takes the caller's
// default instead of failing. A value that is not an object has no fields.
//
// Thread rules: plain functions, safe on any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace format {

// The one number rule of every JSON reader here (the vault file, items, page
// messages, hub replies and pushes): a number is an integer when it is
// integral and within 64 bits, written as 30 or 30.0 alike. Fractions,
// numbers out of range, and anything that is not a number are not integers.
// Every writer of these texts writes integers as such; the page's numbers
// carry no integer type, so a whole float counts.
std::optional<int64_t> integerValue(const nlohmann::json& value);
// The same rule for a number as a streaming reader meets it.
std::optional<int64_t> integerValue(uint64_t value);
std::optional<int64_t> integerValue(double value);

// The value when it is text, otherwise "".
std::string textField(const nlohmann::json& object, std::string_view key);

// integerValue of the value, otherwise the fallback: 2.5, "20", true and null
// all give the fallback.
int64_t integerField(const nlohmann::json& object, std::string_view key, int64_t fallback);

// The value when it is a boolean, otherwise the fallback.
bool booleanField(const nlohmann::json& object, std::string_view key, bool fallback);

// The value when it is an object, otherwise an empty object.
nlohmann::json objectField(const nlohmann::json& object, std::string_view key);

}  // namespace format
