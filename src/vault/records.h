#pragma once
// The vault's records (Meta, Entry and Stored, the shapes of the vault file in
// format/vault_file.h) and what the vault and its sync say about them: the
// collections, the labels blobs are sealed under, the hub's view of a record.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "format/vault_file.h"

namespace crypto {
class Cipher;
}

// The synchronised collections, the values of Entry::coll, in the order a
// sync visits them. The header's record on the hub lives in "vault".
inline constexpr std::array<const char*, 2> collections = {"vault", "totp"};

// The collection an item of type `type` ("t") is stored in: one-time codes
// apart, everything in "vault".
std::string_view collectionOf(std::string_view type);

// The id of the header's record on the hub; never the id of an entry.
inline constexpr const char* headerRecordId = "_meta";

// One record as the hub keeps it and returns it in a pull: a sealed item or
// its tombstone, or (id headerRecordId) the header's JSON text.
struct RemoteItem {
    std::string id;
    int64_t seq = 0;
    int64_t updated = 0;
    bool deleted = false;
    std::string blob;
};

// The hub's sequence number for an entry it took in a push.
struct PushResult {
    std::string id;
    int64_t seq = 0;
};

// The associated data a blob is sealed under: id + "|" + coll.
std::string recordLabel(std::string_view id, std::string_view coll);

// The plaintext of an entry's blob, opened under its record label; none when
// it was not sealed under the cipher's key or is not sealed text at all. The
// caller wipes the plaintext.
std::optional<std::vector<uint8_t>> openEntry(crypto::Cipher& cipher, const Entry& entry);

// The label of the header's check value.
inline constexpr std::string_view metaLabel = "_meta|vault";
// The label of a former key sealed under the current one (Stored::former).
inline constexpr std::string_view formerKeyLabel = "_former|vault";
