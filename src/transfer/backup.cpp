/*
 * Writes a vault's live items into a text sealed under a password of its own, and reads such a
 * text back into items. backupKey checks the password and derives the header and key, which
 * sealBackup then takes together, so the slow derivation is done before the vault is read.
 * openBackup goes the other way: it derives the key from the stored header, opens each live entry
 * and parses it, and gives back either the whole list or an exception.
 */
#include "transfer/backup.h"

#include <openssl/crypto.h>

#include "format/json_reader.h"
#include "vault/crypto.h"
#include "vault/vault.h"
#include "vault/vault_error.h"

namespace transfer {

std::pair<Meta, SecureBytes> backupKey(std::string_view password) {
    if (!Vault::longEnough(password)) {
        throw VaultError(Message::backupPasswordTooShort);
    }
    return Vault::makeMeta(password);
}

std::string sealBackup(const Vault& vault, const std::pair<Meta, SecureBytes>& key) {
    if (vault.locked()) {
        throw VaultError(Message::vaultLocked);
    }
    Stored backup;
    backup.meta = key.first;
    crypto::Cipher cipher(key.second);
    // Id, collection and time come from the stored entries, the text from the unlocked items.
    // Deleted entries and those with no unlocked item are left out, so a backup carries no
    // deletions.
    for (const Entry& entry : vault.stored().entries) {
        auto item = vault.plain().find(entry.id);
        if (entry.deleted || item == vault.plain().end()) {
            continue;
        }
        const std::string& text = item->second.text();
        backup.entries.push_back(
            {entry.id, entry.coll,
             cipher.seal({reinterpret_cast<const uint8_t*>(text.data()), text.size()},
                         recordLabel(entry.id, entry.coll)),
             entry.updated, false, false, 0});
    }
    return encodeStored(backup);
}

std::vector<RecoveredItem> openBackup(std::string_view content, std::string_view password) {
    std::optional<Stored> backup = decodeStored(content);
    if (!backup || !backup->meta) {
        throw VaultError(Message::backupDamaged);
    }
    // Filled inside the try and used after it, so that the catch covers the derivation alone.
    std::optional<SecureBytes> key;
    try {
        key = Vault::deriveUnlock(backup->meta, password).key;
    } catch (const VaultError& error) {
        throw VaultError(error.code() == Message::wrongMasterPassword ? Message::backupWrongPassword
                                                                      : Message::backupDamaged);
    }
    crypto::Cipher cipher(*key);
    std::vector<RecoveredItem> items;
    for (const Entry& entry : backup->entries) {
        if (entry.deleted) {
            continue;
        }
        std::optional<std::vector<uint8_t>> plaintext = openEntry(cipher, entry);
        // One entry that does not open fails the whole backup; the items gathered so far are
        // dropped.
        if (!plaintext) {
            throw VaultError(Message::backupDamaged);
        }
        nlohmann::json item =
            readJson({reinterpret_cast<const char*>(plaintext->data()), plaintext->size()});
        // The decrypted bytes are wiped before the check below can throw; the parsed item still
        // holds its own copy of the text.
        OPENSSL_cleanse(plaintext->data(), plaintext->size());
        if (!item.is_object()) {
            throw VaultError(Message::backupDamaged);
        }
        items.push_back({entry.id, entry.updated, std::move(item)});
    }
    return items;
}

}  // namespace transfer
