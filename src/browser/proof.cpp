/*
 * Computes the proof for a request and compares it with the one received; both depend on the exact
 * text put together in `proofOf`.
 */
#include "browser/proof.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "format/hex.h"
#include "vault/secure_bytes.h"

namespace browser {

std::string proofOf(const SecureBytes& key, std::string_view nonce, uint64_t counter,
                    std::string_view body) {
    // Newlines cannot occur in the nonce or the counter, so the fields
    // cannot be shifted into one another.
    std::string text = "vault-browser-request\n";
    // Nonce "ab", counter 7 and body "{}" follow the first line as "ab\n7\n{}". The body comes
    // last, so newlines in it do no harm.
    text.append(nonce).append("\n").append(std::to_string(counter)).append("\n").append(body);
    uint8_t mac[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const uint8_t*>(text.data()), text.size(), mac, &size);
    return format::lowerHex({mac, size});
}

bool proofMatches(const SecureBytes& key, std::string_view nonce, uint64_t counter,
                  std::string_view body, std::string_view proof) {
    const std::string expected = proofOf(key, nonce, counter, body);
    // The length is tested first because the comparison reads `expected.size()` bytes from both.
    return proof.size() == expected.size() &&
           CRYPTO_memcmp(proof.data(), expected.data(), expected.size()) == 0;
}

}  // namespace browser
