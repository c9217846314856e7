#pragma once
// The vault's decrypted and listed items as JSON values, for comparing with
// expected items; `listedValues` rebuilds each item the way the list defines
// it (the decrypted item with its entry's "id", "coll" and "updated"), apart
// from the list's own text.

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "vault/vault.h"

inline std::map<std::string, nlohmann::json> plainValues(const Vault& vault) {
    std::map<std::string, nlohmann::json> values;
    for (const auto& [id, item] : vault.plain()) {
        values.emplace(id, item.value());
    }
    return values;
}

inline std::vector<nlohmann::json> listedValues(const Vault& vault) {
    std::vector<nlohmann::json> values;
    for (const Entry& entry : vault.stored().entries) {
        auto plain = vault.plain().find(entry.id);
        if (entry.deleted || plain == vault.plain().end()) {
            continue;
        }
        nlohmann::json item = plain->second.value();
        item["id"] = entry.id;
        item["coll"] = entry.coll;
        item["updated"] = entry.updated;
        values.push_back(std::move(item));
    }
    return values;
}
