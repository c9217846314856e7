/*
 * Writes code items as otpauth links and reads lists of such links. On the way out, codeLinks
 * picks the code items and codeLink percent-encodes their fields. On the way in, looksLikeLinks
 * judges the text by its first non-blank line, then readCodeLinks goes through every line, passes
 * parsed links to addCode and returns the migration links unread. Those are views into the given
 * text, which must outlive them.
 */
#include "transfer/code_links.h"

#include <nlohmann/json.hpp>

#include "codes/totp.h"
#include "format/json_fields.h"
#include "format/unicode.h"
#include "format/vault_item.h"
#include "vault/plain_item.h"

namespace transfer {

namespace {

using format::integerField;
using format::textField;

// Everything but the unreserved characters of RFC 3986 as %XX.
std::string percentEncode(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    // Unsigned, so that c >> 4 stays within 0 to 15 for UTF-8 bytes too. A space becomes "%20",
    // and "é" becomes "%C3%A9".
    for (unsigned char c : text) {
        bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Dropping '\r' lets files with CRLF line ends be split at '\n' alone.
std::string_view trimmed(std::string_view line) {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t' || line.front() == '\r')) {
        line.remove_prefix(1);
    }
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) {
        line.remove_suffix(1);
    }
    return line;
}

// `scheme` must be given in lower case, since the line's prefix alone is lowered. A line shorter
// than the scheme compares unequal.
bool startsWithScheme(std::string_view line, std::string_view scheme) {
    return unicode::lowercase(line.substr(0, scheme.size())) == scheme;
}

}  // namespace

std::string codeLink(const nlohmann::json& item) {
    using namespace format::item;
    const std::string issuer = textField(item, issuerKey);
    std::string labelIssuer;
    // An issuer "A:B" gives the label part "AB", while the issuer parameter below keeps the full
    // name as "A%3AB".
    for (char c : issuer) {
        if (c != ':') {
            labelIssuer += c;
        }
    }
    std::string link = "otpauth://totp/";
    const std::string account = textField(item, accountKey);
    // Readers split the label at its first colon: an account with one of its
    // own follows an (empty) issuer part.
    if (!labelIssuer.empty() || account.find(':') != std::string::npos) {
        // The separator is added after encoding and stays a plain colon, while one inside the
        // account becomes "%3A": no issuer and the account "a:b" give ":a%3Ab".
        link += percentEncode(labelIssuer) + ":";
    }
    link += percentEncode(account);
    link += "?secret=" + percentEncode(textField(item, secretKey));
    if (!issuer.empty()) {
        link += "&issuer=" + percentEncode(issuer);
    }
    const std::string algo = textField(item, algorithmKey);
    // Defaults are written out, so the link does not depend on what a reader assumes for a missing
    // parameter.
    link += "&algorithm=" + percentEncode(algo.empty() ? std::string(defaultAlgorithm) : algo);
    link += "&digits=" + std::to_string(integerField(item, digitsKey, defaultDigits));
    link += "&period=" + std::to_string(integerField(item, periodKey, defaultPeriod));
    return link;
}

std::string codeLinks(const std::vector<ListedItem>& items) {
    std::string out;
    for (const ListedItem& item : items) {
        if (item.field(format::item::typeKey) == format::item::codeType) {
            out += codeLink(item.value()) + "\n";
        }
    }
    return out;
}

bool looksLikeLinks(std::string_view text) {
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        std::string_view line =
            trimmed(text.substr(start, end == std::string_view::npos ? text.npos : end - start));
        if (!line.empty()) {
            return startsWithScheme(line, "otpauth://") ||
                   startsWithScheme(line, "otpauth-migration://");
        }
        // Without this break, npos + 1 would wrap to 0 and a text of blank lines without a final
        // LF would be scanned forever.
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    return false;
}

std::vector<std::string_view> readCodeLinks(std::string_view text, Incoming& into) {
    std::vector<std::string_view> migrations;
    size_t number = 0;
    size_t start = 0;
    // With <=, a text ending in LF yields one last empty line, which is skipped. The last line
    // sets start to size + 1, which ends the loop.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = trimmed(text.substr(start, end - start));
        // Both counters move before any `continue`; blank lines count too, so the numbers in
        // messages match the lines of the file.
        start = end + 1;
        ++number;
        if (line.empty()) {
            continue;
        }
        if (startsWithScheme(line, "otpauth-migration://")) {
            migrations.push_back(line);
            continue;
        }
        into.found(Format::codeLinks);
        // Tested ahead of the parser, because a line the parser refuses ends the whole read as
        // damage, while a counter-based code should cost just itself.
        if (startsWithScheme(line, "otpauth://hotp")) {
            into.skip("строка " + std::to_string(number), Message::skippedCounterCode);
            continue;
        }
        auto fields = totp::parseLink(line);
        if (!fields) {
            throw VaultError(Message::importDamaged,
                             "строка " + std::to_string(number) + " не ссылка otpauth://totp");
        }
        // The result can be ignored: on false, addCode has already recorded the entry as skipped.
        addCode(*fields, into);
    }
    return migrations;
}

}  // namespace transfer
