#pragma once
// Keys that find equal and similar passwords by hashing instead of comparing
// every pair: two passwords are alike when they share a key. The keys are
// salted digests (the salt is drawn once per process), so that a set kept for
// the session, such as the master password's, holds no password.
//
// Thread rules: any thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace health {

using Digest = std::array<uint8_t, 16>;

struct DigestHash {
    size_t operator()(const Digest& digest) const {
        size_t value;
        std::memcpy(&value, digest.data(), sizeof value);
        return value;
    }
};

// The key of the exact password.
Digest exactKey(std::string_view password);

// The keys a variant of the password shares with it: the same letters in any
// case with other digits or symbols at either end ("Summer2023!" and
// "summer"), or, for passwords of 6 characters and more, one character
// added, removed or changed ("correcthorse" and "correct-horse"). Equal
// passwords share every key.
std::vector<Digest> variantKeys(std::string_view password);

}  // namespace health
