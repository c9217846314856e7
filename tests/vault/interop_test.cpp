// The vault file against a second, independent implementation of the
// published algorithms, written here with OpenSSL's low-level calls only:
// PBKDF2-HMAC-SHA256, AES-256-GCM and Base64, without the vault's own crypto.

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <nlohmann/json.hpp>

#include "support/temp_folder.h"
#include "vault/vault.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A password that is already in NFKC, so no normalisation is needed here.
const std::string password = "Пароль \u00fcber 12";

std::string toBase64(const Bytes& bytes) {
    // Four characters for every started group of three bytes, plus one for the NUL that
    // EVP_EncodeBlock writes after the text. A 16-byte salt needs 24 + 1; the resize below cuts
    // the NUL off.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                            static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

Bytes fromBase64(const std::string& text) {
    Bytes out(text.size() / 4 * 3);
    int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                            static_cast<int>(text.size()));
    EXPECT_GE(n, 0);
    // EVP_DecodeBlock counts padding as zero bytes, so its result is a multiple of three. "Zm8="
    // gives 3, and one is taken off to leave the 2 real bytes.
    size_t padding = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
    out.resize(static_cast<size_t>(n) - padding);
    return out;
}

// The secret's bytes go in as they are, so this matches the vault only for a password that
// normalisation leaves unchanged.
Bytes pbkdf2(const std::string& secret, const Bytes& salt, int iterations) {
    Bytes key(32);
    EXPECT_EQ(
        PKCS5_PBKDF2_HMAC(secret.data(), static_cast<int>(secret.size()), salt.data(),
                          static_cast<int>(salt.size()), iterations, EVP_sha256(), 32, key.data()),
        1);
    return key;
}

// Builds the vault's sealed text by hand: nonce at 0, ciphertext at 12, tag right behind it, all
// in one buffer. GCM ciphertext is as long as its plaintext, so the size is known before
// encrypting.
std::string gcmSeal(const std::string& plaintext, const Bytes& key, const std::string& aad) {
    Bytes body(12 + plaintext.size() + 16);
    RAND_bytes(body.data(), 12);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0;
    EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key.data(), body.data());
    // A null output pointer marks these bytes as associated data: they are authenticated but not
    // encrypted. They must go in before any plaintext.
    EVP_EncryptUpdate(ctx, nullptr, &n, reinterpret_cast<const uint8_t*>(aad.data()),
                      static_cast<int>(aad.size()));
    EVP_EncryptUpdate(ctx, body.data() + 12, &n, reinterpret_cast<const uint8_t*>(plaintext.data()),
                      static_cast<int>(plaintext.size()));
    EVP_EncryptFinal_ex(ctx, body.data() + 12 + plaintext.size(), &n);
    // The tag covers everything fed in, so it can be read only after the final call.
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, body.data() + 12 + plaintext.size());
    EVP_CIPHER_CTX_free(ctx);
    return "v1." + toBase64(body);
}

// Gives nothing when the prefix is wrong, the body is too short or the tag does not match, so a
// test can expect a refusal without catching anything.
std::optional<std::string> gcmOpen(const std::string& sealed, const Bytes& key,
                                   const std::string& aad) {
    if (!sealed.starts_with("v1.")) {
        return std::nullopt;
    }
    Bytes body = fromBase64(sealed.substr(3));
    // 12 bytes of nonce and 16 of tag are the least a body can have. A shorter one would make the
    // size below wrap around.
    if (body.size() < 28) {
        return std::nullopt;
    }
    std::string plaintext(body.size() - 28, '\0');
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0;
    EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key.data(), body.data());
    EVP_DecryptUpdate(ctx, nullptr, &n, reinterpret_cast<const uint8_t*>(aad.data()),
                      static_cast<int>(aad.size()));
    EVP_DecryptUpdate(ctx, reinterpret_cast<uint8_t*>(plaintext.data()), &n, body.data() + 12,
                      static_cast<int>(plaintext.size()));
    // The expected tag has to be set before the final call, which does the comparison. Until that
    // returns 1, the decrypted bytes are unverified and must not be handed out.
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, body.data() + body.size() - 16);
    int ok = EVP_DecryptFinal_ex(ctx, nullptr, &n);
    EVP_CIPHER_CTX_free(ctx);
    return ok == 1 ? std::optional(plaintext) : std::nullopt;
}

// Text outside ASCII makes both directions agree on UTF-8 as well as on the ciphers.
const nlohmann::json item = {{"t", "login"}, {"title", "Банк"}, {"pass", "s3cr\u00e9t"}};

TEST(Interop, VaultFileOpensWithTheLowLevelCalls) {
    TempFolder folder;
    auto file = folder.path() / "vault.json";
    Vault vault(file);
    vault.create(password);
    std::string id = vault.save(item);

    auto stored = nlohmann::json::parse(readFile(file));
    const auto& meta = stored["meta"];
    // Salt and iteration count come from the file, as for any other reader: the header and the
    // password must be enough to derive the key.
    Bytes key = pbkdf2(password, fromBase64(meta["salt"]), meta["iter"].get<int>());
    EXPECT_EQ(gcmOpen(meta["check"], key, "_meta|vault"), "VAULT-OK");

    const auto& entry = stored["entries"][0];
    EXPECT_EQ(entry["id"], id);
    auto plaintext = gcmOpen(entry["blob"], key, id + "|vault");
    ASSERT_TRUE(plaintext);
    // Compared as parsed JSON, so key order does not matter. Equality also shows that the id is
    // kept beside the sealed text and not inside it, since the saved item had none.
    EXPECT_EQ(nlohmann::json::parse(*plaintext), item);
    EXPECT_FALSE(gcmOpen(entry["blob"], key, id + "|totp"));
}

TEST(Interop, HandMadeFileUnlocksInTheVault) {
    Bytes salt(16);
    RAND_bytes(salt.data(), 16);
    // The count here must equal "iter" in the header below; otherwise the vault would derive
    // another key and the check value would not open.
    Bytes key = pbkdf2(password, salt, 600000);
    // The id appears twice, as the entry's field and in the associated data of its blob. Both must
    // be the same text, or the blob would not open.
    nlohmann::json file = {{"meta",
                            {{"v", 1},
                             {"salt", toBase64(salt)},
                             {"iter", 600000},
                             {"check", gcmSeal("VAULT-OK", key, "_meta|vault")},
                             {"updated", 1700000000000}}},
                           {"entries",
                            {{{"id", "0123456789abcdef01234567"},
                              {"coll", "vault"},
                              {"blob", gcmSeal(item.dump(), key, "0123456789abcdef01234567|vault")},
                              {"updated", 1700000000001},
                              {"deleted", false},
                              {"dirty", false},
                              {"seq", 12}}}},
                           {"cursors", {{"vault", 12}}}};

    TempFolder folder;
    writeFile(folder.path() / "vault.json", file.dump());
    Vault vault(folder.path() / "vault.json");
    vault.unlock(password);
    ASSERT_EQ(vault.plain().size(), 1u);
    EXPECT_EQ(vault.plain().at("0123456789abcdef01234567").value(), item);
}

}  // namespace
