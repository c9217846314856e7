#include "format/outside_json.h"

namespace format {

OutsideJson readOutsideJson(std::string_view text) {
    using nlohmann::json;
    OutsideJson result;
    // nlohmann's parser is iterative; the callback only keeps values within
    // the bound, so the value built is never deeper than that.
    result.value = json::parse(
        text,
        [&result](int depth, json::parse_event_t event, json&) {
            bool opens = event == json::parse_event_t::object_start ||
                         event == json::parse_event_t::array_start;
            if (opens && depth >= maximumJsonDepth) {
                result.tooDeep = true;
                return false;
            }
            return true;
        },
        false);
    return result;
}

nlohmann::json parseOutsideJson(std::string_view text) {
    OutsideJson read = readOutsideJson(text);
    return read.ok() ? std::move(read.value) : nlohmann::json(nlohmann::json::value_t::discarded);
}

}  // namespace format
