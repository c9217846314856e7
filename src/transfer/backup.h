#pragma once
// Backups: every item of the vault in one file of the vault file format (a
// header and sealed entries, as "vault.json" holds them), sealed under a
// password of its own, so that the vault's own reader and key derivation open
// it. Each entry keeps its item's id, collection and change time, so that a
// restore merges by id and the later change wins.
//
// Thread rules: backupKey and openBackup are slow (one key derivation) and
// touch no vault: any thread. sealBackup reads the vault: its owner's thread.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vault/held_entries.h"
#include "vault/records.h"
#include "vault/secure_bytes.h"

class Vault;

namespace transfer {

// A backup's header and the key it was derived with. Throws VaultError
// backupPasswordTooShort for a password shorter than a master password may be.
std::pair<Meta, SecureBytes> backupKey(std::string_view password);

// The backup file's text: every item the vault lists, sealed under the key.
// Throws VaultError vaultLocked when the vault is locked.
std::string sealBackup(const Vault& vault, const std::pair<Meta, SecureBytes>& key);

// The items of a backup file. Throws VaultError backupDamaged for a file that
// is not a backup or whose entries do not all open, backupWrongPassword when
// the password does not open its header.
std::vector<RecoveredItem> openBackup(std::string_view content, std::string_view password);

}  // namespace transfer
