#pragma once
// Unicode default case mapping (locale-independent), for secrets, algorithm
// names and query keys typed in any script.

#include <string>
#include <string_view>

namespace textcase {

std::string upper(std::string_view utf8);
std::string lower(std::string_view utf8);

}  // namespace textcase
