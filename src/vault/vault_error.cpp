/*
 * Turns any captured exception into a VaultError by rethrowing it into typed handlers.
 */
#include "vault/vault_error.h"

VaultError userFailure(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const VaultError& error) {
        return error;
    } catch (...) {
        return VaultError(Message::unexpected);
    }
}
