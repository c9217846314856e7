/*
 * Turns the sync status into the snapshot's JSON: the state as its text name, and both times
 * multiplied from seconds to milliseconds, so 1.5 becomes 1500.0 and 0 stays 0.
 */
#include "engine/sync_status.h"

#include <nlohmann/json.hpp>

std::string_view syncStateName(SyncState state) {
    switch (state) {
        case SyncState::off:
            return "off";
        case SyncState::idle:
            return "idle";
        case SyncState::syncing:
            return "syncing";
        case SyncState::error:
            return "error";
    }
    return "off";
}

nlohmann::json SyncStatus::shown() const {
    return {{"state", syncStateName(state)},
            {"error", error},
            {"last", last * 1000.0},
            {"failed", failed * 1000.0}};
}
