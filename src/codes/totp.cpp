/*
 * Turns a Base32 secret and a time into a one-time code, and reads the links that carry such
 * secrets. The secret text is decoded by base32, keyed into an HMAC context by CodeKey::make, and
 * CodeKey::code then runs that context over the time step's counter and cuts the result down to
 * decimal digits. The free function code does both steps for a single use. parseLink checks a
 * link's secret with the same decoder but keeps it as text, and parse wraps its result as JSON.
 */
#include "codes/totp.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <span>
#include <string_view>

#include "format/unicode.h"
#include "format/uri.h"

namespace totp {
namespace {

// A character's position is its five-bit value: A is 0, Z is 25, 2 is 26 and 7 is 31.
constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

// Decodes the code point that starts at `i`; malformed bytes count as U+FFFD
// of length 1, which is never white space.
char32_t codePointAt(std::string_view s, size_t i, size_t& length) {
    auto c = static_cast<unsigned char>(s[i]);
    length = c < 0x80             ? 1
             : (c & 0xE0) == 0xC0 ? 2
             : (c & 0xF0) == 0xE0 ? 3
             : (c & 0xF8) == 0xF0 ? 4
                                  : 0;
    if (length == 0 || i + length > s.size()) {
        length = 1;
        return 0xFFFD;
    }
    // The shift leaves the lead byte's payload bits: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. E2
    // 80 A8 gives 2, then 0x80, then 0x2028.
    char32_t cp = length == 1 ? c : c & (0x7F >> length);
    for (size_t k = 1; k < length; ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    return cp;
}

bool isLineBreak(char32_t c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Tab and the Unicode space separators.
bool isHorizontalSpace(char32_t c) {
    return c == 0x09 || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

template <typename Pred>
std::string_view trim(std::string_view s, Pred drop) {
    size_t length = 0;
    while (!s.empty() && drop(codePointAt(s, 0, length)))
        s.remove_prefix(length);
    while (!s.empty()) {
        size_t start = s.size() - 1;
        // Steps back over continuation bytes to the last character's lead byte, looking at four
        // bytes at most, the longest UTF-8 sequence.
        while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 &&
               s.size() - start < 4) {
            --start;
        }
        char32_t cp = codePointAt(s, start, length);
        // The decoded character must end exactly where the text does; otherwise the tail is
        // malformed and is kept as content.
        if (start + length != s.size() || !drop(cp))
            break;
        s.remove_suffix(length);
    }
    return s;
}

// A decimal integer with an optional sign and nothing else; none on overflow.
std::optional<int64_t> readInteger(std::string_view s) {
    // from_chars takes a minus but no plus, so the plus is removed here. The second check refuses
    // "+-5", which would otherwise read as -5.
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
        if (s.empty() || s.front() == '-')
            return std::nullopt;
    }
    int64_t value = 0;
    auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (error != std::errc{} || end != s.data() + s.size())
        return std::nullopt;
    return value;
}

const char* digestFor(std::string_view algo) {
    auto name = unicode::uppercase(algo);
    if (name == "SHA256") {
        return "SHA256";
    }
    if (name == "SHA512") {
        return "SHA512";
    }
    return "SHA1";
}

// The HMAC under the key and digest; none on a failure. The MAC
// implementation is looked up once, not for every secret.
std::shared_ptr<EVP_MAC_CTX> keyedMac(std::span<const uint8_t> key, const char* digest) {
    static EVP_MAC* const mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    std::shared_ptr<EVP_MAC_CTX> ctx(EVP_MAC_CTX_new(mac), EVP_MAC_CTX_free);
    // Length 0 makes OpenSSL measure the digest name itself, so it must be null-terminated, as
    // digestFor's literals are.
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char*>(digest), 0),
        OSSL_PARAM_construct_end()};
    if (!ctx || EVP_MAC_init(ctx.get(), key.data(), key.size(), params) != 1) {
        return nullptr;
    }
    return ctx;
}

}  // namespace

std::optional<std::vector<uint8_t>> base32(std::string_view text) {
    std::vector<uint8_t> bytes;
    uint32_t accumulator = 0;
    int bits = 0;
    for (char c : unicode::uppercase(text)) {
        if (c == ' ' || c == '-' || c == '=')
            continue;
        auto p = alphabet.find(c);
        if (p == std::string_view::npos) {
            OPENSSL_cleanse(bytes.data(), bytes.size());
            return std::nullopt;
        }
        // Fewer than 8 bits wait between characters, so old bits shifted out at the top were
        // already written. "MY" is 12 and 24: the accumulator becomes 408 with 10 bits, 408 >> 2
        // gives byte 102, and the last 2 bits are dropped.
        accumulator = (accumulator << 5) | static_cast<uint32_t>(p);
        bits += 5;
        if (bits >= 8) {
            bytes.push_back(static_cast<uint8_t>(accumulator >> (bits - 8)));
            bits -= 8;
        }
    }
    // A single letter brings only 5 bits and so no byte. Refusing it also means keyedMac never
    // gets an empty key.
    if (bytes.empty())
        return std::nullopt;
    return bytes;
}

std::optional<std::string> code(std::string_view secret, int64_t digits, int64_t period,
                                std::string_view algo, Time at) {
    auto key = CodeKey::make(secret, algo);
    return key ? key->code(digits, period, at) : std::nullopt;
}

std::optional<CodeKey> CodeKey::make(std::string_view secret, std::string_view algo) {
    auto key = base32(secret);
    if (!key)
        return std::nullopt;
    auto mac = keyedMac(*key, digestFor(algo));
    // Wiped before the MAC is checked, so the decoded key is cleared on failure too; the context
    // no longer needs it.
    OPENSSL_cleanse(key->data(), key->size());
    if (!mac)
        return std::nullopt;
    return CodeKey(std::move(mac));
}

std::optional<std::string> CodeKey::code(int64_t digits, int64_t period, Time at) const {
    // These bounds also keep the division below away from zero and the modulus, at most 100000000,
    // within 32 bits.
    if (digits < 6 || digits > 8 || period < 1) {
        return std::nullopt;
    }
    double steps = at.time_since_epoch().count() / static_cast<double>(period);
    // The negated test sends NaN as well as times up to 1970 to counter 0, and the upper bound
    // avoids an undefined conversion. At 59 s with period 30, steps is 1.97 and the counter 1.
    uint64_t counter = !(steps > 0)      ? 0
                       : steps >= 0x1p64 ? UINT64_MAX
                                         : static_cast<uint64_t>(steps);
    unsigned char message[8];
    // Most significant byte first, as HOTP requires: counter 1 becomes seven zero bytes and a 1.
    for (int i = 7; i >= 0; --i, counter >>= 8)
        message[i] = static_cast<unsigned char>(counter);

    // Initialising without a key starts a new MAC under the one already set.
    unsigned char mac[EVP_MAX_MD_SIZE];
    size_t macLength = 0;
    if (EVP_MAC_init(mac_.get(), nullptr, 0, nullptr) != 1 ||
        EVP_MAC_update(mac_.get(), message, sizeof message) != 1 ||
        EVP_MAC_final(mac_.get(), mac, &macLength, sizeof mac) != 1 || macLength < 20) {
        return std::nullopt;
    }

    // The low four bits of the last byte choose where four bytes are read. The offset is at most
    // 15, so the read ends at index 18, within the 20 bytes required above. Masking with 0x7F
    // keeps the value to 31 bits.
    unsigned offset = mac[macLength - 1] & 0x0F;
    uint32_t value = (static_cast<uint32_t>(mac[offset] & 0x7F) << 24) |
                     (static_cast<uint32_t>(mac[offset + 1]) << 16) |
                     (static_cast<uint32_t>(mac[offset + 2]) << 8) | mac[offset + 3];
    OPENSSL_cleanse(mac, sizeof mac);
    uint32_t modulus = 1;
    for (int64_t i = 0; i < digits; ++i)
        modulus *= 10;
    char text[16];
    // Leading zeros are part of the code: value 1234005678 with 6 digits leaves 5678 and prints
    // "005678".
    std::snprintf(text, sizeof text, "%0*u", static_cast<int>(digits), value % modulus);
    return std::string(text);
}

int64_t remaining(int64_t period, Time at) {
    if (period < 1)
        return 0;
    double t = std::trunc(at.time_since_epoch().count());
    // Out-of-range times are clamped rather than converted with undefined behaviour.
    auto s = !(t > -0x1p63) ? INT64_MIN : t >= 0x1p63 ? INT64_MAX : static_cast<int64_t>(t);
    // With period 30, 59.9 s is cut to 59 and leaves 1, while 60 s leaves the full 30.
    return period - s % period;
}

std::optional<format::item::Code> parseLink(std::string_view text) {
    auto uri =
        Uri::parse(trim(text, [](char32_t c) { return isLineBreak(c) || isHorizontalSpace(c); }));
    if (!uri || uri->scheme != "otpauth" || uri->host != "totp")
        return std::nullopt;

    std::map<std::string, std::string, std::less<>> query;
    for (auto& item : uri->queryItems()) {
        // Names are lower-cased so that "Secret" and "secret" meet; a repeated name keeps its last
        // value, and one without a value counts as absent.
        if (item.value)
            query[unicode::lowercase(item.name)] = std::move(*item.value);
    }
    auto secret = query.find("secret");
    if (secret == query.end() || !base32(secret->second))
        return std::nullopt;

    std::string label;
    if (auto path = Uri::percentDecode(uri->path); path && !path->empty()) {
        label = Uri::percentDecode(std::string_view(*path).substr(1)).value_or("");
    }
    std::vector<std::string_view> parts;
    std::string_view rest = label;
    // Only the first colon splits: "Acme:bob:x" gives "Acme" and "bob:x", while ":bob" gives one
    // part and no issuer. The parts are views into label, which must stay unchanged while they are
    // used.
    if (auto colon = rest.find(':'); colon != std::string_view::npos) {
        if (colon > 0)
            parts.push_back(rest.substr(0, colon));
        rest.remove_prefix(colon + 1);
    }
    if (!rest.empty())
        parts.push_back(rest);
    for (auto& part : parts)
        part = trim(part, isHorizontalSpace);

    auto value = [&](std::string_view key) -> const std::string* {
        auto it = query.find(key);
        return it == query.end() ? nullptr : &it->second;
    };
    std::string issuer;
    // An issuer parameter wins over the label's prefix, even when it is empty.
    if (auto given = value("issuer")) {
        issuer = *given;
    } else if (parts.size() == 2) {
        issuer = parts[0];
    }
    std::string account = parts.empty() ? "" : std::string(parts.back());

    std::string cleanSecret;
    for (char c : unicode::uppercase(secret->second)) {
        // Only spaces go; "-" and "=" may stay, since base32 skips them.
        if (c != ' ')
            cleanSecret += c;
    }
    auto number = [&](std::string_view key, int64_t fallback) {
        auto given = value(key);
        // Unreadable numbers fall back to the default, but readable ones are not range-checked:
        // digits=12 is kept, and CodeKey::code gives none for it.
        return given ? readInteger(*given).value_or(fallback) : fallback;
    };
    auto algo = value("algorithm");
    // An unknown algorithm name is kept in upper case; digestFor treats such a name as SHA1.
    return format::item::Code{
        .issuer = std::move(issuer),
        .account = std::move(account),
        .secret = std::move(cleanSecret),
        .algo = unicode::uppercase(algo ? *algo : format::item::defaultAlgorithm),
        .digits = number("digits", format::item::defaultDigits),
        .period = number("period", format::item::defaultPeriod)};
}

std::optional<nlohmann::json> parse(std::string_view text) {
    auto code = parseLink(text);
    if (!code) {
        return std::nullopt;
    }
    return format::item::code(*code);
}

}  // namespace totp
