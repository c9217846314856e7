#pragma once
// The hub's handling of secrets: random tokens and codes, their SHA-256
// digests (the only form the store keeps), and Argon2id over the clients'
// authentication keys.

#include <string>
#include <string_view>

namespace hub {

// 256 random bits as 64 lower-case hex digits.
std::string newToken();

// `groups` groups of five characters from an alphabet without look-alikes,
// joined by "-": what a person reads aloud or types (invites, sign-in codes).
std::string newTypedCode(int groups);
// A typed code as compared: upper case, without spaces or dashes.
std::string normalisedCode(std::string_view code);

// Lower-case hex SHA-256 of the text.
std::string digest(std::string_view text);

// Argon2id with a fresh random salt, in the encoded form that carries the
// parameters and the salt.
std::string hashAuthKey(std::string_view key);
// True when `key` matches an encoded hash; false for a malformed hash.
bool verifyAuthKey(const std::string& encoded, std::string_view key);

}  // namespace hub
