/*
 * Checks key derivation, sealing and opening, strict Base64 and random bytes against published
 * values and against each other. Sealed text is "v1." followed by the Base64 of a 12-byte nonce,
 * the ciphertext and a 16-byte tag. The vector tests put that layout together by hand, so opening
 * is proven without sealing, and the sealing tests can then rely on opening. Two kinds of failure
 * are kept apart: text of the wrong form gives the damaged-entry code, while well-formed text that
 * does not open throws DecryptionError.
 */
#include "vault/crypto.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "format/base64.h"
#include "platform/random_bytes.h"
#include "vault/vault_error.h"

namespace {

// Reads two digits at a time, so "cafe" gives 0xca, 0xfe. Empty text gives no bytes, which the
// vectors without plaintext need; an odd last digit is dropped.
std::vector<uint8_t> hex(std::string_view text) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
        out.push_back(static_cast<uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
    }
    return out;
}

// Writes the high half of each byte first and in lower case, since results are compared as text
// with lower-case literals.
std::string toHex(std::span<const uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Returns a view that owns nothing: the text must outlive the span, as string literals do.
std::span<const uint8_t> bytes(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// AES-256 takes 32 bytes. Another fill value gives a key of valid length that is still the wrong
// one.
SecureBytes testKey(uint8_t fill = 7) {
    SecureBytes key(32);
    std::fill(key.data(), key.data() + 32, fill);
    return key;
}

TEST(Base64, RoundTripsEveryPaddingLength) {
    // Lengths 0 to 6 meet each remainder of three twice: "f" needs two padding signs, "fo" one and
    // "foo" none.
    for (std::string_view text : {"", "f", "fo", "foo", "foob", "fooba", "foobar"}) {
        std::string encoded = base64Encode(bytes(text));
        auto decoded = base64Decode(encoded);
        ASSERT_TRUE(decoded) << encoded;
        EXPECT_EQ(std::string(decoded->begin(), decoded->end()), text);
    }
    EXPECT_EQ(base64Encode(bytes("foobar")), "Zm9vYmFy");
    EXPECT_EQ(base64Encode(bytes("fo")), "Zm8=");
    // The bits regroup as 62, 63 and 60, so this short input reaches both non-alphanumeric signs
    // of the standard alphabet.
    EXPECT_EQ(base64Encode(std::vector<uint8_t>{0xfb, 0xff}), "+/8=");
}

TEST(Base64, RefusesAnythingButStrictPaddedText) {
    // Each text is a near miss: padding that is absent, misplaced or surplus, whitespace at an end
    // or inside, or the URL-safe signs "-" and "_".
    for (std::string_view text : {"Zm8", "Zm8=\n", " Zm8=", "Zm=8", "Zm8==", "Z===", "====", "Zm-_",
                                  "Zm9v\nYmFy", "Zm9vYmFy="}) {
        EXPECT_FALSE(base64Decode(text)) << text;
    }
}

// RFC 7914 section 11 (the first 32 bytes of each 64-byte output).
TEST(CryptoKey, MatchesPublishedPbkdf2Vectors) {
    // PBKDF2 builds its output in independent hash-sized blocks, so a 32-byte key equals the first
    // half of a 64-byte result. The two iteration counts also show that the argument is honoured.
    EXPECT_EQ(toHex(crypto::key("passwd", bytes("salt"), 1).span()),
              "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc");
    EXPECT_EQ(toHex(crypto::key("Password", bytes("NaCl"), 80000).span()),
              "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56");
}

TEST(CryptoKey, NormalisesPasswordToNfkcButKeepsCase) {
    auto salt = bytes("0123456789abcdef");
    // One letter typed as a single code point or as "e" plus a combining accent must give one key,
    // or a password could fail on another keyboard. The full-width digit U+FF11 likewise folds to
    // "1". Case and a leading space still count.
    SecureBytes precomposed = crypto::key("caf\u00e9 pass", salt, 1000);
    EXPECT_EQ(crypto::key("cafe\u0301 pass", salt, 1000), precomposed);
    EXPECT_EQ(crypto::key("pass\uff11", salt, 1000), crypto::key("pass1", salt, 1000));
    EXPECT_FALSE(crypto::key("CAF\u00c9 PASS", salt, 1000) == precomposed);
    EXPECT_FALSE(crypto::key(" caf\u00e9 pass", salt, 1000) == precomposed);
}

TEST(CryptoAuthKey, IsLowercaseHexAndIgnoresLoginCaseOnly) {
    std::string key = crypto::authKey("User@Example.COM", "Secret pw");
    ASSERT_EQ(key.size(), 64u);
    EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(crypto::authKey("user@example.com", "Secret pw"), key);
    // Cyrillic logins show that lower-casing reaches beyond ASCII.
    EXPECT_EQ(crypto::authKey("\u0423\u0421\u0415\u0420", "Secret pw"),
              crypto::authKey("\u0443\u0441\u0435\u0440", "Secret pw"));
    EXPECT_NE(crypto::authKey("user@example.com", "secret pw"), key);
    // The hub compares this key with what every other client derives: the
    // iteration count is published, and the value is PBKDF2-HMAC-SHA-256 of
    // the password over "acc-sign|" and the lower-cased login, worked out by
    // another implementation.
    EXPECT_EQ(crypto::authIterations, 200000u);
    EXPECT_EQ(key, "4f3484bd8bf9446940cc9829eff1154490ba53f5de10539e7f3f298804ed2198");
}

// Everything but the name is hex, and an empty string stands for no bytes.
struct GcmVector {
    const char* name;
    const char* key;
    const char* iv;
    const char* plaintext;
    const char* aad;
    const char* ciphertext;
    const char* tag;
};

// NIST GCM test cases 13, 14 and 16 (AES-256).
const GcmVector gcmVectors[] = {
    {"empty", "0000000000000000000000000000000000000000000000000000000000000000",
     "000000000000000000000000", "", "", "", "530f8afbc74536b9a963b4f1c4cb738b"},
    {"one block", "0000000000000000000000000000000000000000000000000000000000000000",
     "000000000000000000000000", "00000000000000000000000000000000", "",
     "cea7403d4d606b6e074ec5d3baf39d18", "d0d1c8a799996bf0265b98b5d48ab919"},
    {"with aad", "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308",
     "cafebabefacedbaddecaf888",
     "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e24"
     "49a6b525b16aedf5aa0de657ba637b39",
     "feedfacedeadbeeffeedfacedeadbeefabaddad2",
     "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b10"
     "56828838c5f61e6393ba7a0abcc9f662",
     "76fc6ece0f4e1768cddf8853bb2d551b"},
};

TEST(CryptoOpen, OpensPublishedGcmVectors) {
    for (const GcmVector& v : gcmVectors) {
        // Joins nonce, ciphertext and tag in the order that opening expects.
        std::vector<uint8_t> body = hex(v.iv);
        for (auto part : {hex(v.ciphertext), hex(v.tag)}) {
            body.insert(body.end(), part.begin(), part.end());
        }
        SecureBytes key(hex(v.key));
        std::vector<uint8_t> aad = hex(v.aad);
        std::string aadText(aad.begin(), aad.end());
        std::string sealed = "v1." + base64Encode(body);
        EXPECT_EQ(toHex(crypto::open(sealed, key, aadText)), v.plaintext) << v.name;
        // Flips one bit of the tag. Length and Base64 form stay valid, so only authentication can
        // refuse the text.
        body.back() ^= 1;
        EXPECT_THROW(crypto::open("v1." + base64Encode(body), key, aadText), DecryptionError)
            << v.name;
    }
}

TEST(CryptoSeal, EmptyPlaintextGivesFortyCharacterBody) {
    SecureBytes key = testKey();
    std::string sealed = crypto::seal({}, key, "x|vault");
    // 12 nonce bytes and 16 tag bytes make 28, which Base64 turns into 40 characters ending in
    // "=="; the prefix adds 3.
    ASSERT_EQ(sealed.size(), 43u);
    EXPECT_TRUE(sealed.starts_with("v1."));
    EXPECT_TRUE(sealed.ends_with("=="));
    EXPECT_TRUE(crypto::open(sealed, key, "x|vault").empty());
}

TEST(CryptoSeal, UsesAFreshNonceAndBindsKeyAndAssociatedData) {
    SecureBytes key = testKey();
    std::string first = crypto::seal(bytes("hello"), key, "id1|vault");
    std::string second = crypto::seal(bytes("hello"), key, "id1|vault");
    // Equal input must not give equal output: reusing a nonce under one GCM key breaks its
    // protection.
    EXPECT_NE(first, second);
    auto opened = crypto::open(first, key, "id1|vault");
    EXPECT_EQ(std::string(opened.begin(), opened.end()), "hello");
    // The associated data holds an id and a second part, and changing either one stops the value
    // from opening, so a sealed value cannot be moved to another place.
    EXPECT_THROW(crypto::open(first, key, "id2|vault"), DecryptionError);
    EXPECT_THROW(crypto::open(first, key, "id1|totp"), DecryptionError);
    EXPECT_THROW(crypto::open(first, testKey(8), "id1|vault"), DecryptionError);
}

TEST(CryptoOpen, TellsMalformedTextFromValuesThatDoNotOpen) {
    SecureBytes key = testKey();
    std::string body = crypto::seal(bytes("hello"), key, "a").substr(3);
    // "hello" seals to 33 bytes, which need no padding, so stripping it would change nothing. "h"
    // gives 29 bytes and one "=", which makes the unpadded case real.
    std::string unpadded = crypto::seal(bytes("h"), key, "a");
    ASSERT_TRUE(unpadded.ends_with("="));
    while (unpadded.ends_with("=")) {
        unpadded.pop_back();
    }
    // Covers a wrong or upper-case version, no prefix, stray whitespace, a sign outside the
    // alphabet and lost padding.
    for (const std::string& text : {"v2." + body, body, "v1." + body + "\n", "v1. " + body,
                                    "v1.*" + body.substr(1), unpadded, std::string("V1.") + body}) {
        try {
            crypto::open(text, key, "a");
            ADD_FAILURE() << "opened " << text;
        } catch (const VaultError& error) {
            EXPECT_EQ(error.code(), Message::damagedEntry) << text;
        }
    }
    // Valid Base64 of fewer than 28 bytes is sealed text that does not open.
    std::string shortBody = "v1." + base64Encode(std::vector<uint8_t>(27, 1));
    EXPECT_THROW(crypto::open(shortBody, key, "a"), DecryptionError);
    // An empty body is valid Base64 of zero bytes, so it counts as too short rather than
    // malformed.
    EXPECT_THROW(crypto::open("v1.", key, "a"), DecryptionError);
}

TEST(CryptoRandom, GivesTheRequestedCountOfFreshBytes) {
    // The set merges duplicates, so 16 members at the end mean that no draw repeated; with 128
    // random bits a chance repeat is negligible.
    std::set<std::vector<uint8_t>> seen;
    for (int i = 0; i < 16; ++i) {
        auto bytes = platform::randomBytes(16);
        EXPECT_EQ(bytes.size(), 16u);
        seen.insert(bytes);
    }
    EXPECT_EQ(seen.size(), 16u);
    EXPECT_TRUE(platform::randomBytes(0).empty());
}

}  // namespace
