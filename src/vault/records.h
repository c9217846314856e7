#pragma once
// Meta, Entry and Stored: the records of the vault file ("vault.json") and of
// the vault's in-memory store. Decoding is strict (every listed key, with its
// exact JSON type); encoding is compact and writes exactly the listed keys.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "format/hub_wire.h"  // the collections, the hub's records and the header's id

// The vault header: key-derivation parameters and the sealed check marker.
struct Meta {
    int64_t v = 1;
    std::string salt;  // Base64 of the 16 salt bytes
    int64_t iter = 0;
    std::string check;  // sealed check marker, label "_meta|vault"
    int64_t updated = 0;

    bool operator==(const Meta&) const = default;
};

// One stored record: a sealed item, or the tombstone of a deleted one.
struct Entry {
    std::string id;
    std::string coll;
    std::string blob;
    int64_t updated = 0;
    bool deleted = false;
    bool dirty = false;
    int64_t seq = 0;

    bool operator==(const Entry&) const = default;
};

// The whole store: header (none before a vault exists), records in insertion
// order, and the last hub cursor of each synchronised collection. The keys
// after the cursors are optional in the file (older files lack them) and are
// written only when they hold something.
struct Stored {
    std::optional<Meta> meta;
    std::vector<Entry> entries;
    std::map<std::string, int64_t> cursors;
    // The hub address and the account there that the sync bookkeeping (the
    // cursors, the dirty marks, the seqs) belongs to; empty when unknown.
    std::string hub = {};
    std::string account = {};
    // Salts of the headers this vault had before its current one, oldest
    // first: a hub still holding one of them is behind, not newer.
    std::vector<std::string> replaced = {};
    // The keys of the headers this vault replaced itself, each sealed under
    // the current key (label formerKeyLabel), oldest first: a record another
    // device sealed under one of them before it learnt of the change opens
    // with it, and is sealed again under the current key.
    std::vector<std::string> former = {};

    bool operator==(const Stored&) const = default;
};

// The collection an item of type `type` ("t") is stored in: one-time codes
// apart, everything in "vault".
std::string_view collectionOf(std::string_view type);

// The associated data a blob is sealed under: id + "|" + coll.
std::string recordLabel(std::string_view id, std::string_view coll);

// The label of the header's check value.
inline constexpr std::string_view metaLabel = "_meta|vault";
// The label of a former key sealed under the current one (Stored::former).
inline constexpr std::string_view formerKeyLabel = "_former|vault";

// The header alone as compact UTF-8 JSON (the hub's "_meta" blob) and back.
std::string encodeMeta(const Meta& meta);
std::optional<Meta> decodeMeta(std::string_view text);

// Throws std::invalid_argument when a text is not valid UTF-8.
std::string encodeStored(const Stored& stored);
// None when the text is not JSON or any required key is missing or mistyped.
// The form encodeStored writes is read without a JSON library.
std::optional<Stored> decodeStored(std::string_view text);
// decodeStored by the JSON library alone, whatever the form; for comparisons.
std::optional<Stored> decodeStoredJson(std::string_view text);
