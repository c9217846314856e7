#pragma once
// The list of paired browsers kept in a settings file, as the app keeps it.

#include <nlohmann/json.hpp>

#include "browser/pairings.h"
#include "platform/settings_store.h"

// Counts the writes in `writes` when given.
inline browser::PairingList pairingsIn(platform::SettingsStore& settings, int* writes = nullptr) {
    return {[&settings] { return settings.get("browsers").value_or(nullptr); },
            [&settings, writes](const nlohmann::json& list) {
                settings.set("browsers", list);
                if (writes) {
                    ++*writes;
                }
            }};
}
