#pragma once
// syncVault: one synchronisation of the local vault with the hub. Reconciles
// the header, pulls each collection's changes since its cursor and merges
// them, then pushes the dirty entries in chunks of 100, and writes the file
// when anything changed. This is the transport and the order of the steps;
// what each step does to the store (the merge rules, the relock, the push
// bookkeeping) is the vault's.
//
// Threading: call it on a worker thread. Every read and write of the vault
// happens inside `onOwner`, which must run the step on the vault's owner
// thread and return once it has run; the network waits happen in between,
// on the calling thread. Tests may pass a direct call.

#include <cstdint>
#include <functional>
#include <optional>

#include "vault/records.h"

class HubClient;
class Vault;

// The outcome of one run: records applied, entries sent, and whether the
// header was replaced by the hub's (the vault is then locked).
struct VaultSync {
    int64_t pulled = 0;
    int64_t pushed = 0;
    bool relocked = false;

    bool operator==(const VaultSync&) const = default;
};

using RunOnOwner = std::function<void(const std::function<void()>& step)>;

// The bookkeeping is kept per hub address and account (HubClient::account).
// Fails with the first failing hub request (its VaultError) or the failed
// write of the file or of the held entries. A failed request leaves this
// run's merged changes in memory, in the decrypted view and in the file
// (written after every page that changed anything: Vault::keepMerged); the
// hub's acknowledgements of the chunks pushed before it are in memory only,
// until the next write.
VaultSync syncVault(
    Vault& vault, const HubClient& hub,
    const RunOnOwner& onOwner = [](const std::function<void()>& step) { step(); });

// The vault header the hub holds for the account, or none when it holds none
// or one that does not decode. Throws VaultError when the request fails.
std::optional<Meta> remoteHeader(const HubClient& hub);
