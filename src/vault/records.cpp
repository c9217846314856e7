/*
 * Picks an item's collection and builds the id-and-collection label that openEntry needs to open
 * its blob.
 */
#include "vault/records.h"

#include "format/vault_item.h"
#include "vault/crypto.h"
#include "vault/vault_error.h"

std::string_view collectionOf(std::string_view type) {
    return type == format::item::codeType ? "totp" : "vault";
}

std::string recordLabel(std::string_view id, std::string_view coll) {
    std::string label;
    // For "a1" in "vault", 2 + 1 + 5 = 8 bytes hold "a1|vault".
    label.reserve(id.size() + 1 + coll.size());
    label.append(id).append("|").append(coll);
    return label;
}

std::optional<std::vector<uint8_t>> openEntry(crypto::Cipher& cipher, const Entry& entry) {
    try {
        // The label comes from the entry's present id and coll, so changing either without sealing
        // again makes the blob unopenable.
        return cipher.open(entry.blob, recordLabel(entry.id, entry.coll));
    } catch (const DecryptionError&) {
        return std::nullopt;
    } catch (const VaultError&) {
        return std::nullopt;  // not sealed text at all
    }
}
