/*
 * Answers from the account's own icon folder first, and takes one of the fetching slots, counted
 * across all copies of the returned function, only when that folder knows nothing of the domain.
 */
#include "hub/site_icons.h"

#include <atomic>
#include <memory>

namespace hub {

std::filesystem::path accountIcons(const std::filesystem::path& cacheFolder, int64_t accountId) {
    return cacheFolder / std::to_string(accountId);
}

IconSource siteIcons(std::filesystem::path cacheFolder, IconFetching fetching) {
    struct Shared {
        std::filesystem::path folder;
        IconFetching fetching;
        std::atomic<std::size_t> running{0};
    };
    auto shared = std::make_shared<Shared>(std::move(cacheFolder), std::move(fetching));
    return [shared](int64_t accountId, const std::string& domain) -> IconLookup {
        const favicons::Resolver icons(accountIcons(shared->folder, accountId), {},
                                       shared->fetching.how);
        auto cached = icons.cached(domain);
        if (!cached.known) {
            // fetch_add gives the count before this lookup: with maxLookups 4, the fifth at once
            // sees 4, hands its slot back and answers busy.
            if (shared->running.fetch_add(1) >= shared->fetching.maxLookups) {
                --shared->running;
                return {std::nullopt, true};
            }
            cached.icon = icons.find(domain);
            --shared->running;
        }
        // A domain known to have no icon skips the fetch and ends here as well.
        if (!cached.icon) {
            return {};
        }
        return {Icon{std::move(cached.icon->type), std::move(cached.icon->bytes)}, false};
    };
}

}  // namespace hub
