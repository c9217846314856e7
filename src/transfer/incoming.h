#pragma once
// Incoming: what an import found in the files given to it, before anything
// is saved: the items ready for Vault::importItems, the entries left out with
// the reason, and the formats recognised. Each reader of a format adds to one
// Incoming; a reader that meets damaged input throws VaultError and the
// import saves nothing.
//
// Thread rules: plain values and functions; any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "format/vault_item.h"
#include "vault/vault_error.h"

namespace transfer {

// The formats an import recognises, by the names the page and the command
// line show them under.
enum class Format {
    csv,                // a CSV export of logins (browsers, password managers)
    codeLinks,          // otpauth:// links, one per line
    migration,          // otpauth-migration:// links of phone authenticators
    authenticatorJson,  // the plain JSON export of the open Android authenticator
    managerJson,        // the unencrypted JSON export of the server-based password manager
    keepassXml,         // the XML export of KeePass 2
};

// The short name of a format: "csv", "otpauth", "migration",
// "authenticator-json", "manager-json", "keepass-xml".
std::string_view formatName(Format format);

// An entry of the file that the import leaves out, and why (the words of a
// Skipped* message).
struct Skipped {
    std::string name;
    std::string reason;
};

struct Incoming {
    std::vector<Format> formats;  // each once, in the order met
    std::vector<nlohmann::json> items;
    std::vector<Skipped> skipped;

    void found(Format format);
    void skip(std::string name, Message reason, std::string_view detail = {});
    // How many items of the type ("login", "totp", "note") there are.
    int64_t count(std::string_view type) const;
    // {"formats": [...], "logins": n, "codes": n, "notes": n, "items": n,
    //  "skipped": [{"name": ..., "reason": ...}, ...]}
    nlohmann::json summary() const;
};

// A one-time-code item from the fields of an export: "issuer", "account",
// "secret" (Base32, spaces and case as the export wrote them; stored in
// upper case without spaces), "digits", "period", "algo". None, with the
// entry added to `into.skipped`, for an algorithm other than SHA1, SHA256 or
// SHA512, or a length outside 6 to 8. A secret that is not Base32 or a
// period below 1 is damage: VaultError importDamaged naming the entry.
using CodeFields = format::item::Code;
bool addCode(const CodeFields& fields, Incoming& into);

// Unpadded RFC 4648 Base32 of raw secret bytes.
std::string base32Text(std::span<const uint8_t> bytes);

// Milliseconds since 1970 of a time as exports write it: ISO 8601 with a
// "Z" or an offset ("2023-05-04T10:20:30Z", "2023-05-04T10:20:30.123+03:00").
// None for anything else.
std::optional<int64_t> isoTimeMs(std::string_view text);

// Keeps when a login's password last changed (milliseconds since 1970) in
// the item, for the health report: so that an old password brought in is not
// counted as changed at the import.
void keepPasswordChange(nlohmann::json& login, std::optional<int64_t> changed);

// Adds a line to notes that an import builds from several fields.
void appendLine(std::string& notes, std::string_view line);

// The name people know an entry by in messages: issuer and account.
std::string codeName(std::string_view issuer, std::string_view account);

}  // namespace transfer
