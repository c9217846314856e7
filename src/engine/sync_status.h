#pragma once
// The hub synchronisation status the page and the command line see: a state,
// the message of the last failed or notable run, when one last succeeded and
// when the last one failed.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "vault/vault_error.h"

enum class SyncState { off, idle, syncing, error };

// The state's name in the snapshot: "off", "idle", "syncing" or "error".
std::string_view syncStateName(SyncState state);

struct SyncStatus {
    SyncState state = SyncState::off;
    std::string error;
    // The message `error` holds, for a reader that says it in its own
    // language; none when `error` is empty.
    std::optional<VaultError> reason;
    // Seconds since 1970 of the last successful sync; 0 when never.
    double last = 0;
    // Seconds since 1970 of the last failed sync; 0 when none failed.
    double failed = 0;

    // The snapshot's "sync" object: state name, error, last and failed in milliseconds.
    nlohmann::json shown() const;
};
