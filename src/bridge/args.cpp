/*
 * Each reader looks its key up through one shared helper and copies the value out, so a missing
 * key and a wrong type both end in the default without an exception.
 */
#include "bridge/args.h"

#include <cmath>

#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

// The pointer leads into args itself, so it holds only while args lives unchanged.
const json* find(const json& args, std::string_view key) {
    if (!args.is_object()) {
        return nullptr;
    }
    auto it = args.find(key);
    return it == args.end() ? nullptr : &*it;
}

}  // namespace

std::string textArg(const json& args, std::string_view key) {
    const json* v = find(args, key);
    return v && v->is_string() ? v->get<std::string>() : std::string();
}

int64_t intArg(const json& args, std::string_view key, int64_t fallback) {
    const json* v = find(args, key);
    if (!v) {
        return fallback;
    }
    // The library counts unsigned values as integers too; they are left for the range check below.
    if (v->is_number_integer() && !v->is_number_unsigned()) {
        return v->get<int64_t>();
    }
    if (v->is_number_unsigned()) {
        uint64_t u = v->get<uint64_t>();
        // 9223372036854775808, one above INT64_MAX, gives the fallback instead of wrapping to a
        // negative number.
        return u <= uint64_t(INT64_MAX) ? int64_t(u) : fallback;
    }
    if (v->is_number_float()) {
        // Page numbers carry no integer type: a whole 30.0 is the integer 30.
        double d = v->get<double>();
        // Casting a double outside the int64_t range is undefined, so the bounds stop just short
        // of it.
        if (std::isfinite(d) && d == std::trunc(d) && d >= -9.2e18 && d <= 9.2e18) {
            return int64_t(d);
        }
    }
    return fallback;
}

bool boolArg(const json& args, std::string_view key, bool fallback) {
    const json* v = find(args, key);
    return v && v->is_boolean() ? v->get<bool>() : fallback;
}

json objectArg(const json& args, std::string_view key) {
    const json* v = find(args, key);
    return v && v->is_object() ? *v : json::object();
}
