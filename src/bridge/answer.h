#pragma once
// The one answer to a page command: a value (null when the command has no
// result) or a failure's words, never both.

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "vault/vault_error.h"

struct Answer {
    bool ok = true;
    nlohmann::json value;  // null on failure
    std::string error;     // empty on success

    static Answer success(nlohmann::json v = nullptr) { return {true, std::move(v), {}}; }
    static Answer failure(const VaultError& error) { return {false, nullptr, error.message()}; }
    static Answer failure(Message code) { return failure(VaultError(code)); }
};

// Called exactly once per message, on the main thread.
using Reply = std::function<void(Answer)>;
