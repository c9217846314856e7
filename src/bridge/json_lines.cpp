#include "bridge/json_lines.h"

#include "platform/outside_json.h"

using nlohmann::json;

namespace {

// Output lines must always be complete JSON: text that is not valid UTF-8
// (it can only come from the vault's own data) is replaced, never thrown on.
std::string line(const json& object) {
    return object.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

}  // namespace

LineRequest readRequestLine(std::string_view text) {
    LineRequest request;
    platform::OutsideJson read = platform::readOutsideJson(text);
    request.message = std::move(read.value);
    if (request.message.is_discarded()) {
        request.message = nullptr;
    } else if (request.message.is_object() && request.message.contains("id")) {
        request.id = request.message["id"];
    }
    if (read.tooDeep) {
        request.message = nullptr;
        request.refusal = Message::MessageTooDeep;
    }
    return request;
}

std::string replyLine(const std::optional<json>& id, const Answer& answer) {
    json out = json::object();
    if (id) {
        out["id"] = *id;
    }
    if (answer.ok) {
        out["value"] = answer.value;
    } else {
        out["error"] = answer.error;
    }
    return line(out);
}

std::string eventLine(std::string_view name, const json& value) {
    return line({{"event", std::string(name)}, {"value", value}});
}
