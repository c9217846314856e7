#include "hub/site_icons.h"

namespace hub {

IconSource siteIcons(std::filesystem::path cacheFolder, favicons::SiteFetch how) {
    return [icons = favicons::Resolver(std::move(cacheFolder), {}, std::move(how))](
               const std::string& domain) -> std::optional<Icon> {
        auto found = icons.find(domain);
        if (!found) {
            return std::nullopt;
        }
        return Icon{std::move(found->type), std::move(found->bytes)};
    };
}

}  // namespace hub
