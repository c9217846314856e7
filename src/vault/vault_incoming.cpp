// Items brought in from elsewhere: new items from an import, and the items of
// a backup merged by id.

#include "format/vault_item.h"
#include "vault/vault.h"
#include "vault/vault_error.h"

// Saves every item in memory, then writes once; if an item is refused or the write fails,
// undoSaves takes the whole batch back, unlike importCSV, which keeps the rows before a bad one.
int64_t Vault::importItems(std::vector<nlohmann::json> items) {
    std::vector<SavedEntry> saves;
    EntryIndex index(stored_.entries);
    try {
        for (nlohmann::json& item : items) {
            if (item.is_object()) {
                item.erase(format::item::idKey);  // always a new item, never one of the vault's own
            }
            saves.push_back(saveInMemory(std::move(item), &index));
        }
        if (!saves.empty()) {
            persist();
        }
    } catch (...) {
        undoSaves(saves);
        throw;
    }
    return static_cast<int64_t>(saves.size());
}

MergeCount Vault::mergeItems(const std::vector<RecoveredItem>& items) {
    if (locked()) {
        throw VaultError(Message::vaultLocked);
    }
    MergeCount count;
    std::vector<SavedEntry> saves;
    EntryIndex index(stored_.entries);
    try {
        for (const RecoveredItem& incoming : items) {
            auto position = index.find(incoming.id);
            const Entry* present = position ? &stored_.entries[*position] : nullptr;
            // Deletions count here too: an entry deleted at 100 beats a backup copy dated 100 or
            // earlier, and one dated 101 brings the item back.
            if (present && present->updated >= incoming.updated) {
                ++count.skipped;
                continue;
            }
            // Read before the save, which may overwrite the entry or move the vector's storage and
            // leave present dangling.
            const bool replaces = present && !present->deleted;
            nlohmann::json item = incoming.item;
            item[format::item::idKey] = incoming.id;
            try {
                saves.push_back(saveInMemory(std::move(item), &index));
            } catch (const VaultError& error) {
                if (error.code() != Message::unknownItemType) {
                    throw;
                }
                ++count.skipped;  // a type this version does not know
                continue;
            }
            // saveInMemory stamped the time of the change; the backup's own date goes back in, so
            // a later copy of the same id in items is compared with it.
            stored_.entries[saves.back().position].updated = incoming.updated;
            ++(replaces ? count.updated : count.added);
        }
        if (!saves.empty()) {
            persist();
        }
    } catch (...) {
        undoSaves(saves);
        throw;
    }
    return count;
}
