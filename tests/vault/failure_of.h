#pragma once
// The code of the VaultError an operation throws, none when it succeeds; any
// other exception passes through. Codes print as their catalogue words.

#include <optional>
#include <ostream>

#include "vault/vault_error.h"

template <typename Operation>
std::optional<Message> failureOf(Operation operation) {
    try {
        operation();
    } catch (const VaultError& error) {
        return error.code();
    }
    return std::nullopt;
}

inline void PrintTo(Message code, std::ostream* out) {
    *out << messagePattern(code);
}
