#pragma once
// Steps the tests take on a vault that the app splits between threads.

#include <string_view>

#include "vault/vault.h"

// deriveChangePassword then applyChangePassword, on the test's thread.
inline void changeMasterPassword(Vault& vault, std::string_view oldPassword,
                                 std::string_view newPassword) {
    vault.applyChangePassword(
        Vault::deriveChangePassword(vault.header(), oldPassword, newPassword));
}
