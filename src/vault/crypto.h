#pragma once
// crypto: the stateless cryptography of the vault. PBKDF2-HMAC-SHA256 key
// derivation, the hub authentication key, and AES-256-GCM sealing into the
// text form "v1." + Base64(nonce | ciphertext | tag). Every function may run
// on any thread.

#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "vault/secure_bytes.h"

// A sealed value that does not open: wrong key, wrong associated data, altered
// or truncated bytes. Deliberately not a VaultError: callers decide what the
// user sees.
class DecryptionError : public std::exception {
  public:
    const char* what() const noexcept override { return "decryption failed"; }
};

namespace crypto {

constexpr uint32_t iterations = 600000;
constexpr uint32_t authIterations = 200000;
constexpr size_t keySize = 32;

// PBKDF2-HMAC-SHA256 of the NFKC-normalised password; 32 bytes.
SecureBytes key(std::string_view password, std::span<const uint8_t> salt, uint32_t iterations);

// The hub password: 64 lowercase hex digits, derived from the password with a
// salt made of "acc-sign|" and the lower-cased login.
std::string authKey(std::string_view login, std::string_view password);

std::string seal(std::span<const uint8_t> plaintext, const SecureBytes& key, std::string_view aad);

// Throws VaultError damagedEntry for text that is not sealed text at
// all, DecryptionError when it does not open.
std::vector<uint8_t> open(std::string_view sealed, const SecureBytes& key, std::string_view aad);

// One AES-256-GCM context with its key schedule set up once, for opening or
// sealing many values in a row. Not shared between threads.
class Cipher {
  public:
    explicit Cipher(const SecureBytes& key);
    ~Cipher();
    Cipher(const Cipher&) = delete;
    Cipher& operator=(const Cipher&) = delete;

    std::string seal(std::span<const uint8_t> plaintext, std::string_view aad);
    std::vector<uint8_t> open(std::string_view sealed, std::string_view aad);

  private:
    struct Contexts;
    std::unique_ptr<Contexts> contexts_;
};

}  // namespace crypto
