#pragma once
// The shape of a decrypted item: the JSON object the vault seals for each
// login, note, one-time code or passkey. Every member key and type is named
// here once; the builders make the items that several places create (an
// imported or added login, a note, a one-time code from its parameters), so
// each kind of item is built the same way everywhere.
//
// Thread rules: constants and pure functions only.

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "format/vault_file.h"

namespace format::item {

// The type of an item, and the types the vault knows.
inline constexpr std::string_view typeKey = "t";
inline constexpr std::string_view loginType = "login";
inline constexpr std::string_view noteType = "note";
inline constexpr std::string_view codeType = "totp";
inline constexpr std::string_view passkeyType = "passkey";
inline constexpr std::string_view knownTypes[] = {loginType, noteType, codeType, passkeyType};

// The members of a login (and the title and notes every type may carry).
inline constexpr std::string_view titleKey = "title";
inline constexpr std::string_view userKey = "user";
inline constexpr std::string_view passwordKey = "pass";
inline constexpr std::string_view urlKey = "url";
inline constexpr std::string_view notesKey = "notes";
// When a login's password last changed (ms since the epoch); absent when unknown.
inline constexpr std::string_view passwordChangedKey = "passChanged";

// The members of a one-time-code item, with their defaults. A code may also
// carry the "url" of the site the browser offers it on.
inline constexpr std::string_view issuerKey = "issuer";
inline constexpr std::string_view accountKey = "account";
inline constexpr std::string_view secretKey = "secret";
inline constexpr std::string_view algorithmKey = "algo";
inline constexpr std::string_view digitsKey = "digits";
inline constexpr std::string_view periodKey = "period";
inline constexpr std::string_view defaultAlgorithm = "SHA1";
inline constexpr int64_t defaultDigits = 6;
inline constexpr int64_t defaultPeriod = 30;

// The members of a passkey that name it: the site (either key) and the user
// (its "userName", or "user"), and when it was made (ms since the epoch).
inline constexpr std::string_view relyingPartyIdKey = "rpId";
inline constexpr std::string_view relyingPartyKey = "rp";
inline constexpr std::string_view userNameKey = "userName";
inline constexpr std::string_view createdKey = "created";

// The members a listed item carries besides its own (ListedItem, and the items
// the page and vault-cli get), under its entry's keys in the vault file: its
// id, collection and last change. A saved item's are dropped (the vault's own).
inline constexpr std::string_view idKey = keyOf(entryFields, &Entry::id);
inline constexpr std::string_view collectionKey = keyOf(entryFields, &Entry::coll);
inline constexpr std::string_view updatedKey = keyOf(entryFields, &Entry::updated);

struct Login {
    std::string_view title, user, password, url, notes;
};
// {"t":"login","title","user","pass","url","notes"}.
nlohmann::json login(const Login& login);

// {"t":"note","title","notes"}.
nlohmann::json note(std::string_view title, std::string_view notes);

// The parameters of a one-time code as an item holds them.
struct Code {
    std::string issuer, account, secret, algo = std::string(defaultAlgorithm);
    int64_t digits = defaultDigits, period = defaultPeriod;
};
// {"t":"totp","issuer","account","secret","algo","digits","period"}, the
// values as given.
nlohmann::json code(const Code& code);

}  // namespace format::item
