/*
 * Translates between the sync routes' JSON and plain structs. The small field readers check a
 * value's type before taking it and fall back to a default, and the record and reply readers are
 * built on them, so odd input gives default values or skipped elements. The writers build the
 * objects that a push sends.
 */
#include "sync/wire.h"
#include "format/json_fields.h"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

namespace wire {
namespace {

using nlohmann::json;

// Only a JSON integer counts: 5.0 is stored as a float and gives the fallback.
int64_t integer(const json& object, const char* key, int64_t fallback) {
    auto it = object.find(key);
    return it != object.end() && it->is_number_integer() ? it->get<int64_t>() : fallback;
}

// Any JSON number, a fraction cut toward zero and kept within 64 bits.
int64_t number(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_number()) {
        return 0;
    }
    if (!it->is_number_float()) {
        return it->get<int64_t>();
    }
    const double value = it->get<double>();
    if (std::isnan(value)) {
        return 0;
    }
    // This constant is 2^63, one more than the largest int64_t, hence >=. Casting a double outside
    // the range is undefined behaviour, so both ends are caught before the cast; 1700000000.9
    // passes and becomes 1700000000.
    if (value >= 9.2233720368547758e18) {
        return std::numeric_limits<int64_t>::max();
    }
    if (value <= -9.2233720368547758e18) {
        return std::numeric_limits<int64_t>::min();
    }
    return static_cast<int64_t>(value);
}

bool boolean(const json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace

RemoteItem readRecord(const json& object) {
    if (!object.is_object()) {
        return {};
    }
    return {format::textField(object, "id"), integer(object, "seq", 0), number(object, "updated"),
            boolean(object, "deleted"), format::textField(object, "blob")};
}

json pushedEntry(const std::string& id, const std::string& blob, int64_t updated, bool deleted) {
    return {{"id", id}, {"blob", blob}, {"updated", updated}, {"deleted", deleted}};
}

// The header travels as a record under one fixed id, and without a "deleted" field.
json pushedHeader(const std::string& headerJson, int64_t updated) {
    return {{"id", headerId}, {"blob", headerJson}, {"updated", updated}};
}

PullReply readPullReply(const json& reply, int64_t since) {
    PullReply result;
    if (!reply.is_object()) {
        // Keeping the caller's cursor means that an unusable reply neither skips records nor
        // restarts from 0.
        result.cursor = since;
        return result;
    }
    if (auto items = reply.find("items"); items != reply.end() && items->is_array()) {
        result.items.reserve(items->size());
        for (const auto& object : *items) {
            // An element that is not an object is dropped alone; the records around it are kept.
            if (object.is_object()) {
                result.items.push_back(readRecord(object));
            }
        }
    }
    // A missing or non-integer cursor also leaves the position at `since`.
    result.cursor = integer(reply, "cursor", since);
    result.more = boolean(reply, "more");
    result.reset = boolean(reply, "reset");
    return result;
}

// The list can be shorter than what was pushed, since malformed elements are skipped: match
// results by id, not by position. A missing "seq" reads as 0.
std::vector<PushResult> readPushReply(const json& reply) {
    std::vector<PushResult> results;
    if (!reply.is_object()) {
        return results;
    }
    auto list = reply.find("results");
    if (list == reply.end() || !list->is_array()) {
        return results;
    }
    for (const auto& object : *list) {
        if (object.is_object()) {
            results.push_back({format::textField(object, "id"), integer(object, "seq", 0)});
        }
    }
    return results;
}

}  // namespace wire
