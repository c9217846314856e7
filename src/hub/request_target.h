#pragma once
// The target of an HTTP request ("/path?name=value&..."), split and
// percent-decoded as the routes read it.

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace hub {

struct RequestTarget {
    std::string path;
    // The first of repeated names counts.
    std::map<std::string, std::string> query;
};

// None for a target that is not a path, or with a broken %-escape.
std::optional<RequestTarget> parseTarget(std::string_view target);

}  // namespace hub
