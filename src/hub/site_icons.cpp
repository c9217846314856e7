/*
 * Wraps a favicons resolver as the hub's icon callback and builds the transport settings for it
 * from the environment.
 */
#include "hub/site_icons.h"

#include <cstdlib>
#include <sstream>

namespace hub {

IconSource siteIcons(std::filesystem::path cacheFolder, favicons::SiteFetch how) {
    // The resolver is built once and lives in the returned function, so its calls share one cache
    // folder and one set of settings.
    return [icons = favicons::Resolver(std::move(cacheFolder), {}, std::move(how))](
               const std::string& domain) -> std::optional<Icon> {
        auto found = icons.find(domain);
        if (!found) {
            return std::nullopt;
        }
        return Icon{std::move(found->type), std::move(found->bytes)};
    };
}

favicons::SiteFetch iconTestTransport() {
    favicons::SiteFetch how;
    how.publicOnly = true;
    const char* ca = std::getenv("VAULT_HUB_TEST_ICON_CA");
    // Without a CA file the connect-to variable is not even read.
    if (ca == nullptr || *ca == '\0') {
        return how;
    }
    how.publicOnly = false;
    how.caFile = ca;
    if (const char* lines = std::getenv("VAULT_HUB_TEST_ICON_CONNECT_TO")) {
        std::istringstream words(lines);
        for (std::string line; words >> line;) {
            how.connectTo.push_back(line);
        }
    }
    return how;
}

}  // namespace hub
