// The plain JSON export of the open Android authenticator: every entry has a
// type, a name (the account), an issuer, a note and its parameters in "info".

#include <nlohmann/json.hpp>

#include "format/json_fields.h"
#include "format/vault_item.h"
#include "transfer/export_readers.h"

namespace transfer {

using format::integerField;
using format::textField;
using nlohmann::json;

// Tests for the two keys without looking inside them, so an export whose "db" is a string also
// passes and is refused by readAuthenticatorJson with its own message.
bool looksLikeAuthenticatorJson(const json& document) {
    return document.is_object() && document.contains("header") && document.contains("db");
}

void readAuthenticatorJson(const json& document, Incoming& into) {
    // The const operator[] needs the key to exist, so looksLikeAuthenticatorJson must have
    // accepted the document first.
    const json& db = document["db"];
    if (db.is_string()) {
        throw VaultError(Message::encryptedExport);
    }
    auto entries = db.is_object() ? db.find("entries") : db.end();
    // For a non-object the iterator means nothing; the first test stops the chain before it is
    // compared or dereferenced.
    if (!db.is_object() || entries == db.end() || !entries->is_array()) {
        throw VaultError(Message::importDamaged, "нет списка записей");
    }
    into.found(Format::authenticatorJson);
    for (const json& entry : *entries) {
        const std::string type = textField(entry, "type");
        const std::string issuer = textField(entry, "issuer");
        const std::string account = textField(entry, "name");
        // The comparison is exact: a missing type or "TOTP" is skipped, not read as a time-based
        // code.
        if (type != "totp") {
            into.skip(codeName(issuer, account),
                      type == "hotp" ? Message::skippedCounterCode : Message::skippedKind, type);
            continue;
        }
        const json info = format::objectField(entry, "info");
        CodeFields fields{issuer,
                          account,
                          textField(info, "secret"),
                          textField(info, "algo"),
                          integerField(info, "digits", format::item::defaultDigits),
                          integerField(info, "period", format::item::defaultPeriod)};
        // After a false return back() would be an earlier entry's item, or the list would be
        // empty, so the note is attached just on success.
        if (addCode(fields, into)) {
            if (std::string note = textField(entry, "note"); !note.empty()) {
                into.items.back()[format::item::notesKey] = note;
            }
        }
    }
}

}  // namespace transfer
