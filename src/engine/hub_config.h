#pragma once
// Where the hub is and which certificate to pin, read once at start-up from
// VAULT_HUB_URL or from a hub file ({"url": ..., "fingerprint": ...}).

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct HubConfig {
    std::string url;
    // Hex SHA-256 of the hub's certificate; empty means ordinary validation.
    std::string fingerprint;

    bool operator==(const HubConfig&) const = default;
};

// An absolute URL (RFC 3986, so no white space or control characters
// anywhere) with a scheme and a host.
bool isAbsoluteUrl(std::string_view text);

// VAULT_HUB_URL when it is a usable hub URL (no pin); otherwise the first of
// `hubFiles` that exists decides alone: an object of text values with a usable
// URL "url" and a "fingerprint". Usable means https, or http on loopback only.
// None for anything else, without a word.
std::optional<HubConfig> readHubConfig(const std::map<std::string, std::string>& environment,
                                       const std::vector<std::filesystem::path>& hubFiles);
