/*
 * Collects what the format readers find and brings their differing values to one form. A reader
 * reports its format through found, leaves entries out through skip and hands one-time codes to
 * addCode, which normalises the algorithm and secret before storing an item; summary then turns
 * the collected lists into JSON. The free functions convert times, raw secrets and names for those
 * readers. Nothing here undoes additions when a reader throws, so an Incoming may then be partly
 * filled.
 */
#include "transfer/incoming.h"

#include <algorithm>
#include <chrono>

#include "codes/totp.h"
#include "format/vault_item.h"

namespace transfer {

std::string_view formatName(Format format) {
    switch (format) {
        case Format::csv:
            return "csv";
        case Format::codeLinks:
            return "otpauth";
        case Format::migration:
            return "migration";
        case Format::authenticatorJson:
            return "authenticator-json";
        case Format::managerJson:
            return "manager-json";
        case Format::keepassXml:
            return "keepass-xml";
    }
    // Reached just by a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new format is not handled.
    return "csv";
}

void Incoming::found(Format format) {
    // Readers may report a format repeatedly, as readCodeLinks does for each link; the search
    // keeps one entry at its first place.
    if (std::find(formats.begin(), formats.end(), format) == formats.end()) {
        formats.push_back(format);
    }
}

void Incoming::skip(std::string name, Message reason, std::string_view detail) {
    skipped.push_back({std::move(name), messageText(reason, detail)});
}

int64_t Incoming::count(std::string_view type) const {
    return std::count_if(items.begin(), items.end(), [&](const nlohmann::json& item) {
        auto t = item.find(format::item::typeKey);
        // An item with a missing or non-string type counts towards no type; get_ref would throw on
        // a value that is not a string.
        return t != item.end() && t->is_string() && t->get_ref<const std::string&>() == type;
    });
}

nlohmann::json Incoming::summary() const {
    nlohmann::json names = nlohmann::json::array();
    for (Format format : formats) {
        names.push_back(formatName(format));
    }
    nlohmann::json left = nlohmann::json::array();
    for (const Skipped& entry : skipped) {
        left.push_back({{"name", entry.name}, {"reason", entry.reason}});
    }
    using namespace format::item;
    // "items" is the size of the whole list, not the sum of the three counts, so items of another
    // type would show up there alone.
    return {{"formats", std::move(names)}, {"logins", count(loginType)},
            {"codes", count(codeType)},    {"notes", count(noteType)},
            {"items", items.size()},       {"skipped", std::move(left)}};
}

// Bytes enter the buffer from the right and leave in groups of five from the left. The byte 0x66
// (01100110) gives 01100 = 12, "M", and the remaining 110 is filled up to 11000 = 24, "Y": "MY".
std::string base32Text(std::span<const uint8_t> bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    std::string out;
    uint32_t buffer = 0;
    int bits = 0;
    for (uint8_t byte : bytes) {
        // Bits already written are not cleared: they shift out of the unsigned buffer, and the
        // mask of 31 hides them. At most 4 + 8 = 12 bits are pending.
        buffer = (buffer << 8) | byte;
        bits += 8;
        while (bits >= 5) {
            out += alphabet[(buffer >> (bits - 5)) & 31];
            bits -= 5;
        }
    }
    if (bits > 0) {
        out += alphabet[(buffer << (5 - bits)) & 31];
    }
    return out;
}

// Reads the text from left to right through one shared position, `at`, so the order of the calls
// below is the grammar. A time without a zone is refused, because its moment would be ambiguous.
std::optional<int64_t> isoTimeMs(std::string_view text) {
    size_t at = 0;
    // The next `width` characters as a number; false when they are not digits.
    auto number = [&](size_t width, int& value) {
        if (at + width > text.size()) {
            return false;
        }
        value = 0;
        for (size_t end = at + width; at < end; ++at) {
            if (text[at] < '0' || text[at] > '9') {
                return false;
            }
            value = value * 10 + (text[at] - '0');
        }
        return true;
    };
    // Moves on just when the character matches, so alternatives can be tried one after another. A
    // failed `number` may leave `at` moved, but each such failure ends the parse.
    auto literal = [&](char c) {
        if (at < text.size() && text[at] == c) {
            ++at;
            return true;
        }
        return false;
    };
    int year, month, day, hour, minute, second;
    if (!number(4, year) || !literal('-') || !number(2, month) || !literal('-') ||
        !number(2, day) || !(literal('T') || literal('t') || literal(' ')) || !number(2, hour) ||
        !literal(':') || !number(2, minute) || !literal(':') || !number(2, second)) {
        return std::nullopt;
    }
    int64_t ms = 0;
    if (literal('.')) {
        // ".5" adds 500 ms. After three digits the scale reaches 0, so ".1239" gives 123: further
        // digits are accepted and cut off, not rounded.
        int64_t scale = 100;
        size_t first = at;
        for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, scale /= 10) {
            ms += (text[at] - '0') * scale;
        }
        if (at == first) {
            return std::nullopt;
        }
    }
    int offset = 0;  // minutes east of UTC
    if (!(literal('Z') || literal('z'))) {
        int sign = literal('+') ? 1 : literal('-') ? -1 : 0;
        int hours, minutes;
        if (sign == 0 || !number(2, hours) || !literal(':') || !number(2, minutes) || hours > 23 ||
            minutes > 59) {
            return std::nullopt;
        }
        offset = sign * (hours * 60 + minutes);
    }
    const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(month),
                                           std::chrono::day(day)};
    // Trailing text and impossible dates such as 30 February are refused before the conversion to
    // days. A second of 60, a leap second, passes and counts as the first second of the next
    // minute.
    if (at != text.size() || !date.ok() || hour > 23 || minute > 59 || second > 60) {
        return std::nullopt;
    }
    const int64_t days = std::chrono::sys_days(date).time_since_epoch().count();
    // The offset is subtracted because local time east of UTC runs ahead: 10:20:30+03:00 is
    // 07:20:30 UTC. Dates before 1970 give negative results.
    const int64_t seconds = days * 86400 + hour * 3600 + minute * 60 + second - offset * 60;
    return seconds * 1000 + ms;
}

void keepPasswordChange(nlohmann::json& login, std::optional<int64_t> changed) {
    // An unknown time, zero or a time before 1970 leaves the item without the field.
    if (changed && *changed > 0) {
        // The field the health report reads (health/password_age.h).
        login[format::item::passwordChangedKey] = *changed;
    }
}

void appendLine(std::string& notes, std::string_view line) {
    if (!notes.empty()) {
        notes += '\n';
    }
    notes += line;
}

// With one part empty the other stands alone without brackets; with both empty the name is empty.
std::string codeName(std::string_view issuer, std::string_view account) {
    if (issuer.empty() || account.empty()) {
        return std::string(issuer.empty() ? account : issuer);
    }
    return std::string(issuer) + " (" + std::string(account) + ")";
}

namespace {

// The algorithm's name as the codes read it, or empty when it has no codes here.
std::string knownAlgorithm(std::string_view algo) {
    std::string upper;
    for (char c : algo) {
        // Hyphens go so that "sha-256" matches "SHA256". A prefix is not removed: "HMAC-SHA-256"
        // would become "HMACSHA256" and be unknown, so callers strip it first.
        if (c != '-') {
            upper += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        }
    }
    // An export that names no algorithm gets the default; an empty result is kept for names that
    // are not supported.
    if (upper.empty()) {
        return std::string(format::item::defaultAlgorithm);
    }
    return upper == "SHA1" || upper == "SHA256" || upper == "SHA512" ? upper : std::string();
}

// "jbsw y3dp==" becomes "JBSWY3DP". Other characters are kept, so that the Base32 check in addCode
// still sees a wrong one.
std::string compactSecret(std::string_view secret) {
    std::string out;
    for (char c : secret) {
        if (c == ' ' || c == '-' || c == '=') {
            continue;
        }
        out += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
    return out;
}

}  // namespace

// False means the entry was recorded as skipped and the reader may go on; an exception ends the
// read. The skip checks come first, so an entry with an unsupported algorithm is skipped even if
// its secret is damaged too.
bool addCode(const CodeFields& fields, Incoming& into) {
    const std::string name = codeName(fields.issuer, fields.account);
    const std::string algo = knownAlgorithm(fields.algo);
    if (algo.empty()) {
        into.skip(name, Message::skippedAlgorithm, fields.algo);
        return false;
    }
    if (fields.digits < 6 || fields.digits > 8) {
        into.skip(name, Message::skippedDigits, std::to_string(fields.digits));
        return false;
    }
    const std::string secret = compactSecret(fields.secret);
    // When both are wrong, the message names the period.
    if (!totp::base32(secret) || fields.period < 1) {
        throw VaultError(Message::importDamaged,
                         "у кода «" + name + "» " +
                             (fields.period < 1 ? "неверный период" : "секрет не в Base32"));
    }
    // The item gets the normalised secret and algorithm, while issuer and account stay as the
    // export wrote them.
    into.items.push_back(format::item::code({.issuer = fields.issuer,
                                             .account = fields.account,
                                             .secret = secret,
                                             .algo = algo,
                                             .digits = fields.digits,
                                             .period = fields.period}));
    return true;
}

}  // namespace transfer
