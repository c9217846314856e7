// Recovering the changes a relock held aside under an old master password.

#include <algorithm>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "engine/engine.h"
#include "vault/held_entries.h"
#include "vault/secret_text.h"
#include "vault/vault.h"
#include "vault/vault_error.h"

// Counts the entries held aside and brings them back with their old password. recoverHeld hands
// runDerived a function that opens the entries; the function this returns reseals the items into
// the vault, then releases the entries. The steps share the secret and the sealed count, which the
// completion callback reports.
int64_t Engine::heldCount() const {
    return HeldEntries(vault_->file()).count();
}

std::vector<std::string> Engine::heldIds() const {
    // A relock holds every item: a whole vault's ids, each listed once.
    std::vector<std::string> ids;
    std::unordered_set<std::string> listed;
    for (const HeldEntries::Group& group : HeldEntries(vault_->file()).read()) {
        for (const Entry& entry : group.stored.entries) {
            if (listed.insert(entry.id).second) {
                ids.push_back(entry.id);
            }
        }
    }
    return ids;
}

void Engine::recoverHeld(std::string oldPassword, Recovered done) {
    if (vault_->locked()) {
        services_.queue.post(
            alive_.bind([done](Engine&) { done(VaultError(Message::vaultLocked), 0, 0); }));
        return;
    }
    auto secret = std::make_shared<const SecretText>(std::move(oldPassword));
    auto sealed = std::make_shared<Vault::Resealed>();
    // Versions that only the old key opens may be in the vault too, pulled
    // after the relock (sealed by a device that had not learnt of the
    // change): they compete with what is held.
    runDerived(
        [secret, sealed, file = vault_->file(),
         unopened = vault_->unopened()](const std::optional<Meta>&) -> Apply {
            const HeldEntries held(file);
            auto opened = std::make_shared<std::vector<HeldEntries::Opened>>(
                HeldEntries::open(held.read(), secret->view(), unopened));
            return [held, opened, sealed](Vault& vault) {
                if (!held.unchanged(*opened)) {
                    return false;  // a relock held more meanwhile: open again
                }
                std::vector<RecoveredItem> items;
                std::vector<RecoveredItem> current;
                for (auto& group : *opened) {
                    std::move(group.items.begin(), group.items.end(), std::back_inserter(items));
                    std::move(group.current.begin(), group.current.end(),
                              std::back_inserter(current));
                }
                *sealed = vault.reseal(items, current);
                held.release(*opened);
                return true;
            };
        },
        [](Engine& engine) {
            engine.notifySoon();
            engine.sync();
        },
        [done, sealed](const std::optional<VaultError>& error) {
            done(error, error ? 0 : sealed->sealed, error ? 0 : sealed->superseded);
        });
}
