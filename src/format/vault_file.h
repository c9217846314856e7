#pragma once
// The vault file ("vault.json") and the vault's in-memory store: its records
// (Meta, Entry, Stored) and one table of each record's fields, which every
// reader and writer of the file goes by: the writer, the JSON library's
// reading, and the fast reader of the written form. A key of the file is
// spelled in these tables and nowhere else.
//
// The file is one compact object with the keys of storedFields in that order:
//   {"meta":{...},"entries":[{...},...],"cursors":{"vault":4},"hub":"...",...}
// Decoding is strict (every field of a Meta or an Entry, with its exact JSON
// type, integers by format::integerValue); encoding writes exactly the listed
// keys. The optional keys of Stored are written only when they hold
// something and read leniently: another type reads as their default.
//
// Thread rules: plain functions and constants, safe on any thread.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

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
// after the cursors are optional in the file (older files lack them).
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

namespace format {

// One field of a record: its key in the file and the member that holds it.
// An optional field may be absent from the file, and is written only when
// it holds something.
template <typename Record, typename Value>
struct Field {
    std::string_view key;
    Value Record::*member;
    bool optional = false;
};

template <typename Record, typename Value>
Field(std::string_view, Value Record::*, bool = false) -> Field<Record, Value>;

// The fields of each record, in the order the file has them.
inline constexpr std::tuple metaFields{
    Field{"v", &Meta::v},         Field{"salt", &Meta::salt},       Field{"iter", &Meta::iter},
    Field{"check", &Meta::check}, Field{"updated", &Meta::updated},
};
inline constexpr std::tuple entryFields{
    Field{"id", &Entry::id},           Field{"coll", &Entry::coll},
    Field{"blob", &Entry::blob},       Field{"updated", &Entry::updated},
    Field{"deleted", &Entry::deleted}, Field{"dirty", &Entry::dirty},
    Field{"seq", &Entry::seq},
};
inline constexpr std::tuple storedFields{
    Field{"meta", &Stored::meta, true},       Field{"entries", &Stored::entries},
    Field{"cursors", &Stored::cursors},       Field{"hub", &Stored::hub, true},
    Field{"account", &Stored::account, true}, Field{"replaced", &Stored::replaced, true},
    Field{"former", &Stored::former, true},
};

// Calls visit(field, index) for each field of a table, in order; the index
// is a std::integral_constant, so that it can name the field at compile time.
template <typename Fields, typename Visit, size_t... index>
constexpr void forEachField(const Fields& fields, Visit&& visit, std::index_sequence<index...>) {
    (visit(std::get<index>(fields), std::integral_constant<size_t, index>()), ...);
}

template <typename Fields, typename Visit>
constexpr void forEachField(const Fields& fields, Visit&& visit) {
    forEachField(fields, visit, std::make_index_sequence<std::tuple_size_v<Fields>>());
}

// The text that opens field `index` of a table in the file: ,"key": after
// another member; without its comma, as the first member of its object.
template <const auto& fields, size_t index>
inline constexpr auto fieldOpening = [] {
    constexpr std::string_view key = std::get<index>(fields).key;
    std::array<char, key.size() + 4> text{};
    text[0] = ',';
    text[1] = '"';
    for (size_t i = 0; i < key.size(); ++i) {
        text[2 + i] = key[i];
    }
    text[key.size() + 2] = '"';
    text[key.size() + 3] = ':';
    return text;
}();

template <const auto& fields, size_t index>
constexpr std::string_view opening(bool first) {
    constexpr auto& text = fieldOpening<fields, index>;
    return first ? std::string_view(text.data() + 1, text.size() - 1)
                 : std::string_view(text.data(), text.size());
}

// The key of a member in its record's table.
template <typename Fields, typename Record, typename Value>
constexpr std::string_view keyOf(const Fields& fields, Value Record::*member) {
    std::string_view key;
    forEachField(fields, [&](const auto& field, auto) {
        if constexpr (std::is_same_v<decltype(field.member), Value Record::*>) {
            if (field.member == member) {
                key = field.key;
            }
        }
    });
    return key;
}

}  // namespace format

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
// The fast path of decodeStored: the store in exactly the form encodeStored
// writes (keys in its order, no white space, strings without escapes,
// integers of at most 18 digits), read without a JSON library. Any other form
// gives none; where this reader gives a store, it is the one
// decodeStoredJson gives.
std::optional<Stored> readWrittenStore(std::string_view text);
