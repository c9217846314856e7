#pragma once
// The hub's own icon source for /v1/icon/DOMAIN: a cache folder of its own,
// filled by fetching the site's icon over https from public addresses only, so
// that devices need not contact the sites themselves.

#include <filesystem>

#include "hub/hub_service.h"
#include "icons/favicons.h"

namespace hub {

// `how` is {publicOnly = true} in production: nothing in the binary relaxes
// it; only tests, in their own code, pass another. Concurrent lookups of one
// domain may both fetch.
IconSource siteIcons(std::filesystem::path cacheFolder, favicons::SiteFetch how);

}  // namespace hub
