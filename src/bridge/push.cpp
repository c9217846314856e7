/*
 * Joins an event name and an already written JSON value into one array text, copying the value
 * piece by piece without parsing it; the json overload dumps its value first.
 */
#include "bridge/push.h"

#include <nlohmann/json.hpp>

std::string pushEvent(std::string_view name, const format::JsonText& value) {
    std::string event = "[";
    const std::string quoted = nlohmann::json(std::string(name)).dump();
    // The 3 covers both brackets and the comma.
    event.reserve(quoted.size() + value.size() + 3);
    event += quoted;
    event += ',';
    value.forEachPiece([&](std::string_view piece) {
        event += piece;
        return true;
    });
    event += ']';
    return event;
}

std::optional<std::string> pushEvent(std::string_view name, const nlohmann::json& value) {
    try {
        return pushEvent(name, format::JsonText::of(value.dump()));
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}
