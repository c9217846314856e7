/*
 * Reads single fields out of parsed JSON in two steps: find looks the key up without inserting it
 * or throwing, and each reader then checks the stored type before it converts. The JSON overload
 * of integerValue chooses among the unsigned, signed and double rules by how the number is stored,
 * and integerField goes through it.
 */
#include "format/json_fields.h"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

using nlohmann::json;

namespace format {
namespace {

const json* find(const json& object, std::string_view key) {
    if (!object.is_object()) {
        return nullptr;
    }
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

}  // namespace

std::optional<int64_t> integerValue(uint64_t value) {
    if (value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        return std::nullopt;
    }
    return static_cast<int64_t>(value);
}

std::optional<int64_t> integerValue(double value) {
    // 2^63 is exact as a double; every integral double below it in magnitude
    // converts without loss.
    constexpr double limit = 9223372036854775808.0;
    // NaN fails the equality and the infinities fail the range test, so the cast gets only values
    // it can hold. The upper bound is exclusive because int64_t holds -2^63 but not 2^63.
    if (std::trunc(value) == value && value >= -limit && value < limit) {
        return static_cast<int64_t>(value);
    }
    return std::nullopt;
}

std::optional<int64_t> integerValue(const json& value) {
    // Tested first because is_number_integer is also true for unsigned values: in the other order
    // 2^63 would come out negative instead of being refused.
    if (value.is_number_unsigned()) {
        return integerValue(value.get<uint64_t>());
    }
    if (value.is_number_integer()) {
        return value.get<int64_t>();
    }
    if (value.is_number_float()) {
        return integerValue(value.get<double>());
    }
    return std::nullopt;
}

std::string textField(const json& object, std::string_view key) {
    const json* v = find(object, key);
    return v && v->is_string() ? v->get<std::string>() : std::string();
}

int64_t integerField(const json& object, std::string_view key, int64_t fallback) {
    const json* v = find(object, key);
    return v ? integerValue(*v).value_or(fallback) : fallback;
}

bool booleanField(const json& object, std::string_view key, bool fallback) {
    const json* v = find(object, key);
    return v && v->is_boolean() ? v->get<bool>() : fallback;
}

json objectField(const json& object, std::string_view key) {
    const json* v = find(object, key);
    return v && v->is_object() ? *v : json::object();
}

}  // namespace format
