#include "hub/site_icons.h"

#include <cstdlib>
#include <sstream>

#include "icons/icon_cache.h"
#include "icons/site_patterns.h"

namespace hub {

IconSource siteIcons(std::filesystem::path cacheFolder, favicons::SiteFetch how) {
    return [cache = favicons::IconCache(std::move(cacheFolder)),
            how = std::move(how)](const std::string& domain) -> std::optional<Icon> {
        const auto name = favicons::checkedDomain(domain);
        if (!name) {
            return std::nullopt;
        }
        cache.prepare();
        if (auto bytes = cache.icon(*name)) {
            if (auto type = favicons::mime(*bytes)) {
                return Icon{std::move(*type), std::move(*bytes)};
            }
        }
        if (cache.recentlyMissing(*name)) {
            return std::nullopt;
        }
        auto found = favicons::fromSite(*name, how);
        if (!found) {
            cache.storeMissing(*name);
            return std::nullopt;
        }
        cache.storeIcon(*name, found->bytes);
        return Icon{std::move(found->type), std::move(found->bytes)};
    };
}

favicons::SiteFetch iconTestTransport() {
    favicons::SiteFetch how;
    how.publicOnly = true;
    const char* ca = std::getenv("VAULT_HUB_TEST_ICON_CA");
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
