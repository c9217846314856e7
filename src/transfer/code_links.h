#pragma once
// One-time codes as otpauth://totp links: the link of a code item, the list
// of every code of a vault (one link per line), and the reader of such a list.
//
// Thread rules: plain functions; any thread.

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "transfer/incoming.h"

class ListedItem;

namespace transfer {

// The otpauth://totp link of a "totp" item, as phone authenticators read it:
// the label "issuer:account" (percent-encoded once; a colon inside the issuer
// is left out of the label, whose issuer part only names it), and the
// parameters secret, issuer, algorithm, digits and period.
std::string codeLink(const nlohmann::json& item);

// The links of the "totp" items among `items`, in their order, each line
// ended by LF.
std::string codeLinks(const std::vector<ListedItem>& items);

// Whether the text is a list of links: its first non-blank line starts with
// "otpauth://" or "otpauth-migration://" (any case).
bool looksLikeLinks(std::string_view text);

// Reads every non-blank line: an otpauth://totp link becomes a code item; an
// otpauth://hotp link is skipped (Vault keeps time-based codes only); an
// otpauth-migration:// link is handed back for the batch reader. Any other
// line is damage (VaultError importDamaged naming its number).
std::vector<std::string_view> readCodeLinks(std::string_view text, Incoming& into);

}  // namespace transfer
