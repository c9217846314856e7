#pragma once
// The message of the VaultError an operation throws, to compare with the text
// the user would see; any other exception passes through.

#include <string>

#include "vault/vault_error.h"

template <typename Operation>
std::string failureOf(Operation operation) {
    try {
        operation();
    } catch (const VaultError& error) {
        return error.message();
    }
    return "(no failure)";
}
