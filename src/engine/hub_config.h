#pragma once
// Where the hub is and which certificate to pin: read at start-up from
// VAULT_HUB_URL or from a hub file ({"url": ..., "fingerprint": ...}), and
// written to the user's hub file when a person chooses a hub in the app.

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

// The hub address a person typed, as the client uses it: trimmed, "https://"
// put in front when no scheme is given, no final slash (paths are appended).
// None when the result is not a usable hub address.
std::optional<std::string> hubAddressFrom(std::string_view typed);

// Writes the user's hub file (0600, atomically, its folder made 0700). A
// config of none writes a file without an address, which readHubConfig
// reads as no hub, so that an installed default does not come back either.
// Throws std::exception when the file cannot be written.
void writeHubConfig(const std::filesystem::path& file, const std::optional<HubConfig>& config);
