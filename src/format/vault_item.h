#pragma once
// The members of a decrypted item that the vault itself reads: its type, and
// the parameters of a one-time code with the defaults of absent or unusable
// values. The rest of an item is the page's and the importers' business.
//
// Thread rules: constants only.

#include <cstdint>
#include <string_view>

namespace format::item {

// The type of an item ("login", "card", ...), and that of one-time codes.
inline constexpr std::string_view typeKey = "t";
inline constexpr std::string_view codeType = "totp";

// The members of a one-time-code item, with their defaults.
inline constexpr std::string_view secretKey = "secret";
inline constexpr std::string_view algorithmKey = "algo";
inline constexpr std::string_view digitsKey = "digits";
inline constexpr std::string_view periodKey = "period";
inline constexpr std::string_view defaultAlgorithm = "SHA1";
inline constexpr int64_t defaultDigits = 6;
inline constexpr int64_t defaultPeriod = 30;

}  // namespace format::item
