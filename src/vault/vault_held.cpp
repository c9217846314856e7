// Re-sealing the changes a relock held aside under an old key.

#include <algorithm>

#include "vault/vault.h"
#include "vault/vault_error.h"

int64_t Vault::reseal(const std::vector<RecoveredItem>& items) {
    // Checked before the loop, because there the same error from saveInMemory would be swallowed
    // as a refused item.
    if (locked()) {
        throw VaultError(Message::VaultLocked);
    }
    // Both copies are needed for the way back: a failure midway or in the write must leave entries
    // and opened items matching.
    Stored storedBefore = stored_;
    std::map<std::string, PlainItem> plainBefore = plain_;
    int64_t sealed = 0;
    try {
        for (const RecoveredItem& recovered : items) {
            auto current = std::find_if(stored_.entries.begin(), stored_.entries.end(),
                                        [&](const Entry& e) { return e.id == recovered.id; });
            // An entry already pushed is overwritten even when it is newer; a dirty one of equal
            // time stays.
            if (current != stored_.entries.end() && current->dirty &&
                current->updated >= recovered.updated) {
                continue;
            }
            nlohmann::json item = recovered.item;
            item["id"] = recovered.id;
            try {
                saveInMemory(std::move(item));
            } catch (const VaultError&) {
                continue;  // not an item this vault can hold (an unknown type)
            }
            ++sealed;
        }
        persist();
    } catch (...) {
        stored_ = std::move(storedBefore);
        plain_ = std::move(plainBefore);
        itemsChanged();
        throw;
    }
    return sealed;
}
