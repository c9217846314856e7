#pragma once
// The one answer to a page command: a value (null when the command has no
// result) or a failure (its words and its catalogue code), never both.

#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "format/json_text.h"
#include "vault/vault_error.h"

struct Answer {
    bool ok = true;
    nlohmann::json value;  // null on failure, and when `text` holds the value
    std::string error;     // empty on success
    // A large value already written as JSON (the snapshot), which front ends
    // write out as it is.
    std::optional<format::JsonText> text;
    Message code = Message::unexpected;  // a failure's, for the page to decide by

    static Answer success(nlohmann::json v = nullptr) { return {true, std::move(v), {}, {}}; }
    static Answer successText(format::JsonText t) { return {true, nullptr, {}, std::move(t)}; }
    static Answer failure(const VaultError& error) {
        return {false, nullptr, error.message(), {}, error.code()};
    }
    static Answer failure(Message code) { return failure(VaultError(code)); }

    // The value as JSON text; text that is not valid UTF-8 is replaced.
    format::JsonText valueText() const {
        return text ? *text
                    : format::JsonText::of(
                          value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    }
};

// Called exactly once per message, on the main thread.
using Reply = std::function<void(Answer)>;
