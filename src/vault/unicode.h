#pragma once
// Unicode text helpers shared by the vault and its callers: normalisation of
// passwords, locale-independent lower-casing of logins and counting of
// user-perceived characters. All take and return UTF-8.

#include <cstddef>
#include <string>
#include <string_view>

namespace Unicode {

// Normalization Form KC (compatibility decomposition, then canonical composition).
std::string nfkc(std::string_view text);

// The default (root locale) lowercase mapping.
std::string lowercase(std::string_view text);

// Number of extended grapheme clusters.
size_t graphemeCount(std::string_view text);

}  // namespace Unicode
