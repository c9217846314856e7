#pragma once
// The hub's own icon source for /v1/icon/DOMAIN: a cache folder of its own,
// filled by fetching the site's icon over https from public addresses only, so
// that devices need not contact the sites themselves.

#include <filesystem>

#include "hub/hub_service.h"
#include "icons/favicons.h"

namespace hub {

// `how` is {publicOnly = true} in production; tests relax it through
// iconTestTransport. Concurrent lookups of one domain may both fetch.
IconSource siteIcons(std::filesystem::path cacheFolder, favicons::SiteFetch how);

// The test setting: when VAULT_HUB_TEST_ICON_CA names a PEM file of trust
// anchors, icon fetches use it, may reach any address, and follow the
// CONNECT_TO lines in VAULT_HUB_TEST_ICON_CONNECT_TO (separated by spaces).
// Otherwise public addresses only, with the system's trust anchors.
favicons::SiteFetch iconTestTransport();

}  // namespace hub
