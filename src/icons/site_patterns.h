#pragma once
// The icon resolver's two readings of outside text, with ICU regular
// expressions: the domain check and the icon links of a home page.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace favicons {

// The domain lower-cased, when the whole of it is a DNS name of labels made of
// a-z, 0-9 and "-" ending in a top-level label of two or more letters.
std::optional<std::string> checkedDomain(std::string_view domain);

// The href values of the page's <link> elements whose rel mentions "icon", in
// document order, as written. Hostile markup that keeps the search busy past
// its time limit yields no links at all.
std::vector<std::string> iconHrefs(std::string_view page);

}  // namespace favicons
