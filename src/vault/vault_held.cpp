// Re-sealing the changes a relock held aside under an old key.

#include <algorithm>

#include "format/vault_item.h"
#include "vault/vault.h"
#include "vault/vault_error.h"

std::vector<Entry> Vault::unopened() const {
    std::vector<Entry> entries;
    for (const Entry& entry : stored_.entries) {
        if (!entry.deleted && !plain_.contains(entry.id)) {
            entries.push_back(entry);
        }
    }
    return entries;
}

Vault::Resealed Vault::reseal(const std::vector<RecoveredItem>& held,
                              const std::vector<RecoveredItem>& current) {
    if (locked()) {
        throw VaultError(Message::vaultLocked);
    }
    Resealed result;
    // The latest version of each item, held or in the vault under the old
    // key; a held change older than another version is superseded by it.
    std::map<std::string, std::pair<const RecoveredItem*, bool>> latest;  // and whether held
    for (const auto& [list, isHeld] : {std::pair{&held, true}, std::pair{&current, false}}) {
        for (const RecoveredItem& item : *list) {
            auto [at, added] = latest.try_emplace(item.id, &item, isHeld);
            if (added || at->second.first->updated >= item.updated) {
                result.superseded += !added && isHeld ? 1 : 0;
                continue;
            }
            result.superseded += at->second.second ? 1 : 0;
            at->second = {&item, isHeld};
        }
    }
    std::vector<std::pair<const RecoveredItem*, bool>> items;
    for (const RecoveredItem& item : held) {
        if (latest.at(item.id).first == &item) {
            items.emplace_back(&item, true);
        }
    }
    for (const RecoveredItem& item : current) {
        if (latest.at(item.id).first == &item) {
            items.emplace_back(&item, false);
        }
    }
    Stored storedBefore = stored_;
    std::map<std::string, PlainItem> plainBefore = plain_;
    try {
        for (const auto& [candidate, isHeld] : items) {
            const RecoveredItem& recovered = *candidate;
            auto current = std::find_if(stored_.entries.begin(), stored_.entries.end(),
                                        [&](const Entry& e) { return e.id == recovered.id; });
            // Only a version this key opens (or a deletion) is a change anyone
            // sees: one sealed under another device's key replaces nothing.
            const bool found = current != stored_.entries.end();
            const auto shown = found ? plain_.find(current->id) : plain_.end();
            if (shown != plain_.end() && shown->second.value() == recovered.item) {
                continue;  // the same version, sealed again under this key: nothing to do
            }
            if (found && (current->deleted || shown != plain_.end()) &&
                current->updated >= recovered.updated) {
                // A later change (or one made at the same time) that is kept.
                result.superseded += isHeld ? 1 : 0;
                continue;
            }
            if (found && laterChange(current->updated, recovered.updated)) {
                // A later change sealed under a key this vault does not know:
                // the device that sealed it recovers it.
                result.superseded += isHeld ? 1 : 0;
                continue;
            }
            // Sealed again, not changed: later than every copy it replaces,
            // still earlier than any later edit of the item.
            const int64_t at = Vault::resealTime(
                found ? std::max(current->updated, recovered.updated) : recovered.updated);
            nlohmann::json item = recovered.item;
            item[format::item::idKey] = recovered.id;
            try {
                const SavedEntry saved = saveInMemory(std::move(item));
                stored_.entries[saved.position].updated = at;
            } catch (const VaultError&) {
                continue;  // not an item this vault can hold (an unknown type)
            }
            result.sealed += isHeld ? 1 : 0;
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
