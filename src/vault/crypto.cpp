#include "vault/crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>

#include "format/base64.h"
#include "format/hex.h"
#include "format/unicode.h"
#include "vault/secret_text.h"
#include "vault/vault_error.h"

namespace {

constexpr std::string_view prefix = "v1.";
constexpr size_t nonceSize = 12;
constexpr size_t tagSize = 16;

const EVP_CIPHER* aesGcm() {
    // Fetched once: an implicit fetch on every init costs more than the cipher itself.
    static EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    // The static is initialised once, so a failed fetch is not retried and later calls throw here
    // as well.
    if (cipher == nullptr) {
        throw std::runtime_error("AES-256-GCM unavailable");
    }
    return cipher;
}

void check(int ok, const char* what) {
    // OpenSSL reports failure as 0 or as a negative number, so the test is for exactly 1.
    if (ok != 1) {
        throw std::runtime_error(what);
    }
}

// OpenSSL takes these lengths as int; a larger size would change its value in the cast.
int length(size_t size) {
    if (size > INT_MAX) {
        throw std::length_error("value too large to seal");
    }
    return static_cast<int>(size);
}

SecureBytes pbkdf2(std::string_view password, std::span<const uint8_t> salt, uint32_t iterations) {
    if (iterations == 0 || iterations > INT_MAX) {
        throw std::invalid_argument("PBKDF2 iteration count out of range");
    }
    // Normalising lets one password typed on different systems give one key: "é" as a single code
    // point or as "e" plus a combining accent ends up as the same bytes.
    const SecretText normalised(unicode::nfkc(password));
    SecureBytes out(crypto::keySize);
    check(PKCS5_PBKDF2_HMAC(normalised.text().data(), length(normalised.text().size()), salt.data(),
                            length(salt.size()), static_cast<int>(iterations), EVP_sha256(),
                            static_cast<int>(out.size()), out.data()),
          "PBKDF2 failed");
    return out;
}

struct ContextFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using Context = std::unique_ptr<EVP_CIPHER_CTX, ContextFree>;

Context makeContext(const SecureBytes& key, bool encrypt) {
    // OpenSSL gets only a pointer and reads 32 bytes from it, so a shorter key would be read past
    // its end.
    if (key.size() != crypto::keySize) {
        throw std::invalid_argument("AES-256 needs a 32-byte key");
    }
    Context ctx(EVP_CIPHER_CTX_new());
    if (!ctx) {
        throw std::bad_alloc();
    }
    // No nonce is set yet; seal and open supply one for each value.
    check(EVP_CipherInit_ex2(ctx.get(), aesGcm(), key.data(), nullptr, encrypt ? 1 : 0, nullptr),
          "AES-GCM init failed");
    return ctx;
}

}  // namespace

namespace crypto {

SecureBytes key(std::string_view password, std::span<const uint8_t> salt, uint32_t iterations) {
    return pbkdf2(password, salt, iterations);
}

std::string authKey(std::string_view login, std::string_view password) {
    std::string salt = "acc-sign|" + unicode::lowercase(login);
    SecureBytes derived = pbkdf2(
        password, {reinterpret_cast<const uint8_t*>(salt.data()), salt.size()}, authIterations);
    return format::lowerHex(derived.span());
}

std::string seal(std::span<const uint8_t> plaintext, const SecureBytes& key, std::string_view aad) {
    return Cipher(key).seal(plaintext, aad);
}

std::vector<uint8_t> open(std::string_view sealed, const SecureBytes& key, std::string_view aad) {
    return Cipher(key).open(sealed, aad);
}

// Defined here, so the header needs no OpenSSL types.
struct Cipher::Contexts {
    Context encrypt;
    Context decrypt;
};

Cipher::Cipher(const SecureBytes& key)
    : contexts_(new Contexts{makeContext(key, true), makeContext(key, false)}) {}

// Must stay in this file: deleting Contexts needs its full definition.
Cipher::~Cipher() = default;

std::string Cipher::seal(std::span<const uint8_t> plaintext, std::string_view aad) {
    EVP_CIPHER_CTX* ctx = contexts_->encrypt.get();
    // Nonce, ciphertext and tag share one buffer. A 5-byte text takes 12 + 5 + 16 = 33 bytes with
    // the tag at offset 17, and becomes 44 Base64 characters after the prefix.
    std::vector<uint8_t> body(nonceSize + plaintext.size() + tagSize);
    // Every value needs a fresh nonce: repeating one under the same key breaks GCM's secrecy and
    // its authentication.
    check(RAND_bytes(body.data(), nonceSize), "random source failed");
    // Null for cipher and key keeps the key schedule already in the context.
    check(EVP_EncryptInit_ex2(ctx, nullptr, nullptr, body.data(), nullptr), "AES-GCM init failed");
    int written = 0;
    if (!aad.empty()) {
        // A null output marks the bytes as associated data: the tag covers them but they are not
        // stored, so open must be given the same ones.
        check(EVP_EncryptUpdate(ctx, nullptr, &written,
                                reinterpret_cast<const uint8_t*>(aad.data()), length(aad.size())),
              "AES-GCM failed");
    }
    if (!plaintext.empty()) {
        check(EVP_EncryptUpdate(ctx, body.data() + nonceSize, &written, plaintext.data(),
                                length(plaintext.size())),
              "AES-GCM failed");
    }
    check(EVP_EncryptFinal_ex(ctx, body.data() + nonceSize + plaintext.size(), &written),
          "AES-GCM failed");
    // The tag exists only after the final step, which itself writes no bytes in GCM.
    check(EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, tagSize,
                              body.data() + nonceSize + plaintext.size()),
          "AES-GCM failed");
    return std::string(prefix) + base64Encode(body);
}

std::vector<uint8_t> Cipher::open(std::string_view sealed, std::string_view aad) {
    if (!sealed.starts_with(prefix)) {
        throw VaultError(Message::damagedEntry);
    }
    std::optional<std::vector<uint8_t>> body = base64Decode(sealed.substr(prefix.size()));
    if (!body) {
        throw VaultError(Message::damagedEntry);
    }
    if (body->size() < nonceSize + tagSize) {
        throw DecryptionError();
    }
    size_t textSize = body->size() - nonceSize - tagSize;
    const uint8_t* ciphertext = body->data() + nonceSize;
    // Decrypted into its own buffer so that no plaintext is left in `body`.
    std::vector<uint8_t> plaintext(textSize);
    EVP_CIPHER_CTX* ctx = contexts_->decrypt.get();
    int written = 0;
    bool ok =
        EVP_DecryptInit_ex2(ctx, nullptr, nullptr, body->data(), nullptr) == 1 &&
        (aad.empty() ||
         EVP_DecryptUpdate(ctx, nullptr, &written, reinterpret_cast<const uint8_t*>(aad.data()),
                           length(aad.size())) == 1) &&
        EVP_DecryptUpdate(ctx, plaintext.data(), &written, ciphertext, length(textSize)) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, tagSize,
                            const_cast<uint8_t*>(ciphertext + textSize)) == 1 &&
        EVP_DecryptFinal_ex(ctx, plaintext.data() + textSize, &written) == 1;
    if (!ok) {
        OPENSSL_cleanse(plaintext.data(), plaintext.size());
        throw DecryptionError();
    }
    return plaintext;
}

}  // namespace crypto
