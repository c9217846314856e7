#pragma once
// The vault's records (Meta, Entry and Stored, the shapes of the vault file in
// format/vault_file.h; the hub's view of a record and the collections in
// format/hub_wire.h) and what the vault says about them: the collection of an
// item, the labels blobs are sealed under.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "format/hub_wire.h"  // the collections, the hub's records and the header's id
#include "format/vault_file.h"

namespace crypto {
class Cipher;
}

// The collection an item of type `type` ("t") is stored in: one-time codes
// apart, everything in "vault".
std::string_view collectionOf(std::string_view type);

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
