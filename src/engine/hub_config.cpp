/*
 * Finds, checks and stores the address of the hub and its certificate pin. Addresses from the
 * environment, from a file or typed by a person all pass usableHubAddress before they are
 * returned. Reading reports nothing: a bad source gives none. writeHubConfig does not check what
 * it is given, so its caller passes an address that came from hubAddressFrom.
 */
#include "engine/hub_config.h"

#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "format/outside_json.h"
#include "format/uri.h"
#include "platform/atomic_file.h"
#include "sync/hub_client.h"

bool isAbsoluteUrl(std::string_view text) {
    const auto uri = Uri::parse(text);
    return uri && uri->host && !uri->host->empty();
}

namespace {

// A hub address is usable when it is a URL the client may contact: plain
// http would carry the token and the authentication key in the clear, so it
// counts only on this machine's loopback.
bool usableHubAddress(const std::string& url) {
    return isAbsoluteUrl(url) && hubAddressAllowed(url);
}

std::optional<HubConfig> readHubFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto json = format::parseOutsideJson(bytes);
    if (!json.is_object()) {
        return std::nullopt;
    }
    // One value that is not text spoils the whole file, even under a key not used here. This also
    // makes the get calls below unable to fail on a type.
    for (const auto& [key, value] : json.items()) {
        if (!value.is_string()) {
            return std::nullopt;
        }
    }
    if (!json.contains("url") || !json.contains("fingerprint")) {
        return std::nullopt;
    }
    auto url = json["url"].get<std::string>();
    if (!usableHubAddress(url)) {
        return std::nullopt;
    }
    return HubConfig{url, json["fingerprint"].get<std::string>()};
}

}  // namespace

std::optional<HubConfig> readHubConfig(const std::map<std::string, std::string>& environment,
                                       const std::vector<std::filesystem::path>& hubFiles) {
    // An unusable VAULT_HUB_URL is passed over as if it were not set, and the hub files are tried.
    if (auto it = environment.find("VAULT_HUB_URL");
        it != environment.end() && usableHubAddress(it->second)) {
        return HubConfig{it->second, ""};
    }
    for (const auto& file : hubFiles) {
        std::error_code error;
        // The error code overload does not throw: a path that cannot be examined counts as missing
        // and the next one is tried. A file that exists but is malformed ends the search with
        // none.
        if (std::filesystem::exists(file, error)) {
            return readHubFile(file);
        }
    }
    return std::nullopt;
}

std::optional<std::string> hubAddressFrom(std::string_view typed) {
    const auto first = typed.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return std::nullopt;
    }
    std::string address(typed.substr(first, typed.find_last_not_of(" \t\r\n") - first + 1));
    if (address.find("://") == std::string::npos) {
        address = "https://" + address;
    }
    while (!address.empty() && address.back() == '/') {
        address.pop_back();
    }
    if (!usableHubAddress(address)) {
        return std::nullopt;
    }
    return address;
}

void writeHubConfig(const std::filesystem::path& file, const std::optional<HubConfig>& config) {
    // Both keys are written as text even without a config, since readHubFile wants both.
    const nlohmann::json content = {{"url", config ? config->url : ""},
                                    {"fingerprint", config ? config->fingerprint : ""}};
    platform::writeFileAtomically(file, content.dump() + "\n");
}
