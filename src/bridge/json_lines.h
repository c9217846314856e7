#pragma once
// JSON-lines framing of the command channel: one request object per input
// line, one reply or event object per output line.

#include <optional>
#include <string>
#include <string_view>

#include "bridge/answer.h"
#include "format/json_text.h"

struct LineRequest {
    std::optional<nlohmann::json> id;  // echoed in the reply when the line had one
    nlohmann::json message;            // the parsed line; null when it is not JSON
    // Set for a line that must be answered with this failure instead of run
    // (JSON nested too deep); the id is still read when the line has one.
    std::optional<Message> refusal;
};

LineRequest readRequestLine(std::string_view line);

// The lines below are compact JSON that ends in a line break, with keys in
// order; text that is not valid UTF-8 is replaced. A value already written as
// JSON text goes into the line as it is, without a copy.

// {"id": ..., "value": ...} or {"id": ..., "error": "..."}; no "id" when the request had none.
format::JsonText replyLine(const std::optional<nlohmann::json>& id, const Answer& answer);

// {"event": name, "value": value}
format::JsonText eventLine(std::string_view name, const format::JsonText& value);
format::JsonText eventLine(std::string_view name, const nlohmann::json& value);
