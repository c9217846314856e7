#pragma once
// Readers of other programs' exports, each recognised from the content alone:
// the plain JSON export of the open Android authenticator, the unencrypted
// JSON export of the server-based password manager, and the XML export of
// KeePass 2. Each adds its items and skipped entries to an Incoming; an
// encrypted export is refused (VaultError encryptedExport), damage throws
// importDamaged.
//
// Thread rules: plain functions; any thread.

#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "transfer/incoming.h"

namespace transfer {

// {"header": {...}, "db": {"entries": [...]}} (db is Base64 text when encrypted).
bool looksLikeAuthenticatorJson(const nlohmann::json& document);
void readAuthenticatorJson(const nlohmann::json& document, Incoming& into);

// {"encrypted": false, "folders": [...], "items": [...]}.
bool looksLikeManagerJson(const nlohmann::json& document);
void readManagerJson(const nlohmann::json& document, Incoming& into);

// An XML document whose root element is KeePassFile.
bool looksLikeKeepassXml(std::string_view text);
void readKeepassXml(std::string_view text, Incoming& into);

// A one-time code given as an otpauth://totp link or a bare Base32 secret,
// for the login named `title` with the user `user`: a code item, or an
// entry skipped with the reason.
void addLoginCode(std::string_view code, std::string_view title, std::string_view user,
                  Incoming& into);

}  // namespace transfer
