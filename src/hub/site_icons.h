#pragma once
// The hub's own icon source for /v1/icon/DOMAIN: fetched over https from
// public addresses only, so that devices need not contact the sites
// themselves, and cached in a folder of each account's own. A shared cache
// would answer a site another account looked up at once and a new one only
// after the fetch: the time of the answer would tell one account which sites
// others use.
//
// A lookup that has to fetch takes one of a few slots and gives up after the
// fetch settings' lookup time; with every slot taken it answers "busy" at
// once instead of holding a worker of the server.

#include <cstddef>
#include <filesystem>

#include "hub/hub_service.h"
#include "icons/favicons.h"

namespace hub {

struct IconFetching {
    // `how.publicOnly` is true in production: nothing in the binary relaxes
    // it; only tests, in their own code, pass another.
    favicons::SiteFetch how;
    std::size_t maxLookups = 4;
};

// Concurrent lookups of one domain by one account may both fetch.
IconSource siteIcons(std::filesystem::path cacheFolder, IconFetching fetching);

// The folder of an account's icons in the cache folder, removed with the account.
std::filesystem::path accountIcons(const std::filesystem::path& cacheFolder, int64_t accountId);

}  // namespace hub
