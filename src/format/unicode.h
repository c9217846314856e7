#pragma once
// Unicode text helpers: normalisation of passwords, locale-independent case
// mapping of logins, secrets, algorithm names and query keys typed in any
// script, and counting of user-perceived characters. All take and return UTF-8.

#include <cstddef>
#include <string>
#include <string_view>

namespace unicode {

// Normalization Form KC (compatibility decomposition, then canonical composition).
std::string nfkc(std::string_view text);

// The default (root locale) full case mappings: the length may change ("ß"
// becomes "SS").
std::string lowercase(std::string_view text);
std::string uppercase(std::string_view text);

// Number of extended grapheme clusters.
size_t graphemeCount(std::string_view text);

}  // namespace unicode
