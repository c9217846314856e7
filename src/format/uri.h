#pragma once
// A strict reader of absolute URIs (RFC 3986): splits a link into its parts and
// percent-decodes them, rejecting anything the grammar does not allow.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct Uri {
    std::string scheme;
    std::optional<std::string> host;   // percent-decoded; none without an authority
    std::string path;                  // as written (percent-encoded)
    std::optional<std::string> query;  // as written, without the "?"
    std::optional<std::string> fragment;

    struct QueryItem {
        std::string name;
        std::optional<std::string> value;  // none when written without "="
    };

    static std::optional<Uri> parse(std::string_view text);

    // Items of the query split at "&" and at the first "="; names and values
    // percent-decoded. A value that does not decode to UTF-8 counts as none; an
    // item whose name does not decode is left out.
    std::vector<QueryItem> queryItems() const;

    // Decodes %XX sequences; none when a "%" is not followed by two hex digits
    // or the result is not valid UTF-8. "+" stays "+".
    static std::optional<std::string> percentDecode(std::string_view text);
};
