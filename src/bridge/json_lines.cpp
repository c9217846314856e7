#include "bridge/json_lines.h"

#include "format/outside_json.h"

using nlohmann::json;

namespace {

// Output lines must always be complete JSON: text that is not valid UTF-8
// (it can only come from the vault's own data) is replaced, never thrown on.
std::string dumped(const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// `head` (an object's text up to its last key and colon), the value, "}" and the line break.
format::JsonText line(std::string head, const format::JsonText& value) {
    auto out = format::JsonText::of(std::move(head));
    out.append(value);
    out.append(std::string("}\n"));
    return out;
}

}  // namespace

LineRequest readRequestLine(std::string_view text) {
    LineRequest request;
    format::OutsideJson read = format::readOutsideJson(text);
    request.message = std::move(read.value);
    if (request.message.is_discarded()) {
        request.message = nullptr;
    } else if (request.message.is_object() && request.message.contains("id")) {
        request.id = request.message["id"];
    }
    if (read.tooDeep) {
        request.message = nullptr;
        request.refusal = Message::messageTooDeep;
    }
    return request;
}

format::JsonText replyLine(const std::optional<json>& id, const Answer& answer) {
    std::string idMember = id ? "\"id\":" + dumped(*id) : std::string();
    if (!answer.ok) {
        // "error" sorts before "id".
        std::string text = "{\"error\":" + dumped(answer.error);
        return format::JsonText::of(text + (id ? "," + idMember : std::string()) + "}\n");
    }
    return line("{" + (id ? idMember + "," : std::string()) + "\"value\":", answer.valueText());
}

format::JsonText eventLine(std::string_view name, const format::JsonText& value) {
    return line("{\"event\":" + dumped(std::string(name)) + ",\"value\":", value);
}

format::JsonText eventLine(std::string_view name, const json& value) {
    return eventLine(name, format::JsonText::of(dumped(value)));
}
