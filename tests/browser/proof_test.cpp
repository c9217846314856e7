/*
 * Pins the proof of a message to a fixed result and checks that it stops matching when the key,
 * the text, the number, the message or the proof itself is altered.
 */
#include "browser/proof.h"

#include <gtest/gtest.h>

#include "vault/secure_bytes.h"

using browser::proofMatches;
using browser::proofOf;

namespace {

// The bytes run 0, 1, 2 up to 31; changing them changes the expected proof below.
SecureBytes testKey() {
    std::vector<uint8_t> bytes(32);
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<uint8_t>(i);
    }
    return SecureBytes(bytes);
}

}  // namespace

// The same vector pins the extension's side (extension.test.js).
TEST(Proof, KnownVectorSharedWithTheExtension) {
    EXPECT_EQ(proofOf(testKey(), "abc123", 7, R"({"op":"status"})"),
              "b43d6075b4c4eb3a7def4adb46aae4e94dbb3a8ea79f2b172da864b524fb3a15");
}

TEST(Proof, AnyChangedPartFails) {
    const auto key = testKey();
    const std::string good = proofOf(key, "abc123", 7, "{}");
    EXPECT_TRUE(proofMatches(key, "abc123", 7, "{}", good));
    EXPECT_FALSE(proofMatches(key, "abc124", 7, "{}", good));
    EXPECT_FALSE(proofMatches(key, "abc123", 8, "{}", good));
    EXPECT_FALSE(proofMatches(key, "abc123", 7, "{ }", good));
    EXPECT_FALSE(proofMatches(SecureBytes(32), "abc123", 7, "{}", good));
    // One character short: a proof of another length is refused.
    EXPECT_FALSE(proofMatches(key, "abc123", 7, "{}", good.substr(1)));
    EXPECT_FALSE(proofMatches(key, "abc123", 7, "{}", ""));
}
