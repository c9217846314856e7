#pragma once
// The proof a paired extension puts on every request: HMAC-SHA256, under the
// key the app gave it at pairing, over the connection's nonce (chosen by the
// app when the connection opens), the request's counter (strictly rising on
// one connection) and the request's body text exactly as sent. A request
// copied from another connection fails on the nonce; one replayed on the
// same connection fails on the counter.
//
// Thread rules: pure functions.

#include <cstdint>
#include <string>
#include <string_view>

class SecureBytes;

namespace browser {

// Lower-case hexadecimal, 64 digits.
std::string proofOf(const SecureBytes& key, std::string_view nonce, uint64_t counter,
                    std::string_view body);
// Compared in constant time.
bool proofMatches(const SecureBytes& key, std::string_view nonce, uint64_t counter,
                  std::string_view body, std::string_view proof);

}  // namespace browser
