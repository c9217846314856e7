/*
 * Makes random tokens and typed codes, digests text with SHA-256, and hashes and checks
 * authentication keys with Argon2id. The generators draw from platform::randomBytes and wipe the
 * raw bytes once they are turned into text. A typed code has to go through normalisedCode before
 * it is compared or digested, since digest takes its input byte for byte.
 */
#include "hub/secrets.h"

#include <argon2.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <array>
#include <cctype>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "format/hex.h"
#include "platform/random_bytes.h"

namespace hub {
namespace {

// OWASP's smallest recommended Argon2id setting: the input is already a
// slow-derived 256-bit key, so this guards the store, not a weak password.
constexpr uint32_t timeCost = 2;
// Memory used by one hash: 19456 KiB is 19 MiB, so simultaneous hashes add up.
constexpr uint32_t memoryKiB = 19456;
constexpr uint32_t lanes = 1;
constexpr size_t saltBytes = 16;
constexpr size_t hashBytes = 32;

}  // namespace

std::string newToken() {
    std::vector<uint8_t> raw = platform::randomBytes(32);
    std::string token = format::lowerHex(raw);
    OPENSSL_cleanse(raw.data(), raw.size());
    return token;
}

std::string newTypedCode(int groups) {
    static constexpr char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";  // 32 symbols
    // One byte per character: two groups take 10 bytes and give 11 characters with the dash.
    std::vector<uint8_t> raw = platform::randomBytes(static_cast<size_t>(groups) * 5);
    std::string code;
    for (size_t i = 0; i < raw.size(); ++i) {
        if (i > 0 && i % 5 == 0) {
            code += '-';
        }
        // The low five bits pick the symbol: byte 37 gives index 5, "F". The alphabet must keep
        // exactly 32 symbols for this mask.
        code += alphabet[raw[i] & 31];  // 256 is a multiple of 32: no bias
    }
    OPENSSL_cleanse(raw.data(), raw.size());
    return code;
}

std::string normalisedCode(std::string_view code) {
    std::string out;
    for (char c : code) {
        // The cast matters because the character functions are undefined for negative values.
        // "ab-3 d" becomes "AB3D".
        if (c != '-' && !std::isspace(static_cast<unsigned char>(c))) {
            out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
    }
    return out;
}

std::string digest(std::string_view text) {
    std::array<uint8_t, 32> out{};
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), out.data(), &length, EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 failed");
    }
    return format::lowerHex(out);
}

std::string hashAuthKey(std::string_view key) {
    const std::vector<uint8_t> salt = platform::randomBytes(saltBytes);
    const size_t length =
        argon2_encodedlen(timeCost, memoryKiB, lanes, saltBytes, hashBytes, Argon2_id);
    std::string encoded(length, '\0');
    const int status =
        argon2id_hash_encoded(timeCost, memoryKiB, lanes, key.data(), key.size(), salt.data(),
                              salt.size(), hashBytes, encoded.data(), encoded.size());
    if (status != ARGON2_OK) {
        throw std::runtime_error(std::string("argon2: ") + argon2_error_message(status));
    }
    // The computed length includes the terminating NUL, which must not remain in the stored
    // string.
    encoded.resize(encoded.find('\0'));
    return encoded;
}

bool verifyAuthKey(const std::string& encoded, std::string_view key) {
    // Costs and salt are read from the encoded hash, so hashes made with earlier constants still
    // verify after these change. Any Argon2 error also gives false.
    return argon2id_verify(encoded.c_str(), key.data(), key.size()) == ARGON2_OK;
}

}  // namespace hub
