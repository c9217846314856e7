#pragma once
// totp: stateless time-based one-time codes (RFC 6238 over HOTP, RFC 4226) and
// the reader of otpauth://totp links. Nothing here fails loudly: none is the
// only failure result.

#include <openssl/types.h>
#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "format/vault_item.h"

namespace totp {

using Clock = std::chrono::system_clock;
// Seconds since 1970 as a float, so that far past and far future times (and
// the clock's own time points, which convert implicitly) all fit.
using Time = std::chrono::sys_time<std::chrono::duration<double>>;

// Lenient RFC 4648 Base32: any case, " ", "-" and "=" skipped anywhere,
// leftover bits dropped. None for a foreign character or when no byte results.
std::optional<std::vector<uint8_t>> base32(std::string_view text);

// None when the secret does not decode, digits is not 6..8 or period is below 1.
// algo "SHA256" / "SHA512" (any case) select those MACs; anything else is SHA-1.
std::optional<std::string> code(std::string_view secret, int64_t digits = 6, int64_t period = 30,
                                std::string_view algo = "SHA1", Time at = Clock::now());

// The keyed MAC of one secret, set up once for the codes the page asks for
// every second: each code then skips the Base32 decoding, the digest look-up
// and the key set-up. OpenSSL holds the key and wipes it when the last copy
// goes. Copies share the MAC: use them from one thread at a time.
class CodeKey {
  public:
    // None when the secret does not decode. algo as for `code`.
    static std::optional<CodeKey> make(std::string_view secret, std::string_view algo = "SHA1");

    // `code` of this secret: none when digits is not 6..8 or period is below 1.
    std::optional<std::string> code(int64_t digits, int64_t period, Time at) const;

  private:
    explicit CodeKey(std::shared_ptr<EVP_MAC_CTX> mac) : mac_(std::move(mac)) {}

    std::shared_ptr<EVP_MAC_CTX> mac_;
};

// Whole seconds until the code of this period changes: 1..period, never 0.
// A period below 1 has no codes and gives 0.
int64_t remaining(int64_t period = 30, Time at = Clock::now());

// Reads an otpauth://totp link into a code's parameters (the algorithm
// upper-cased, absent values their defaults); none when the text is not such
// a link or has no decodable secret.
std::optional<format::item::Code> parseLink(std::string_view text);
// parseLink() as the "totp" item it makes (format::item::code).
std::optional<nlohmann::json> parse(std::string_view text);

}  // namespace totp
