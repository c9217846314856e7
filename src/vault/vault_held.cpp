// Re-sealing the changes a relock held aside under an old key.

#include <algorithm>

#include "vault/vault.h"
#include "vault/vault_error.h"

Vault::Resealed Vault::reseal(const std::vector<RecoveredItem>& items) {
    if (locked()) {
        throw VaultError(Message::VaultLocked);
    }
    Stored storedBefore = stored_;
    std::map<std::string, PlainItem> plainBefore = plain_;
    // Copies dated no later than the header were at most re-sealed by the
    // password change: what a recovered item was made against.
    const int64_t headerTime = stored_.meta ? stored_.meta->updated : INT64_MIN;
    Resealed result;
    try {
        for (const RecoveredItem& recovered : items) {
            auto current = std::find_if(stored_.entries.begin(), stored_.entries.end(),
                                        [&](const Entry& e) { return e.id == recovered.id; });
            // Only a version this key opens (or a deletion) is a change anyone
            // sees: one sealed under another device's key replaces nothing.
            const bool shown = current != stored_.entries.end() &&
                               (current->deleted || plain_.contains(current->id));
            if (shown && current->updated >= recovered.updated &&
                (current->dirty || current->updated > headerTime)) {
                ++result.superseded;
                continue;
            }
            nlohmann::json item = recovered.item;
            item["id"] = recovered.id;
            try {
                saveInMemory(std::move(item));
            } catch (const VaultError&) {
                continue;  // not an item this vault can hold (an unknown type)
            }
            ++result.sealed;
        }
        persist();
    } catch (...) {
        stored_ = std::move(storedBefore);
        plain_ = std::move(plainBefore);
        itemsChanged();
        throw;
    }
    return result;
}
