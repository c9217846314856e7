#pragma once
// favicons: finds a site's icon (disk cache, the site's /favicon.ico, the icons
// its home page declares, then the hub), caches it and returns it as a data: URL.
//
// A Resolver holds where its cache is, the hub to ask last and how downloads
// reach the sites; its owner hands it to the threads that look icons up. Every
// lookup and download blocks, and may run on many threads at once.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace favicons {

// The most bytes an icon may have, whether from a site or from the hub.
inline constexpr std::size_t iconLimit = 200000;

// Asks the hub for a domain's icon: the bytes, or none when the hub has no
// icon for it. Throws when the hub cannot say now (busy, out of reach): the
// lookup is then not remembered as a miss, and a later one asks again.
using HubHook = std::function<std::optional<std::string>(const std::string& domain)>;

// How downloads reach sites. Production sets no test fields; `publicOnly`
// keeps every connection on public internet addresses.
struct SiteFetch {
    bool publicOnly = false;
    std::string caFile;
    std::vector<std::string> connectTo;
    // One site's lookup (its /favicon.ico, its home page, the icons that
    // declares) gives up once it has taken `lookupTime` in all, and follows
    // at most `maxLinks` of the page's icon links.
    std::chrono::milliseconds lookupTime{30000};
    std::size_t maxLinks = 8;
};

// The body of an https URL answered with status 200, non-empty and at most
// `limit` bytes, within one lookup's time.
std::optional<std::string> fetch(const std::string& url, std::size_t limit, const SiteFetch& how);

// The image type of some bytes, for the few formats a page can show as an icon.
std::optional<std::string> mime(std::string_view bytes);

struct SiteIcon {
    std::string type;
    std::string bytes;
};

// The icon a site serves itself: its /favicon.ico, else the first icon its
// home page declares. Blocks; never throws.
std::optional<SiteIcon> fromSite(const std::string& domain, const SiteFetch& how);

// One icon cache with its sources. Immutable once made.
class Resolver {
  public:
    // The cache in `folder` (created, 0700, on the first lookup); `viaHub`
    // empty asks no hub; `how` as for fromSite.
    explicit Resolver(std::filesystem::path folder, HubHook viaHub = {}, SiteFetch how = {});

    // The icon of a domain from the cache, the site, then the hub; it is
    // cached, and so is the miss of every source (for a week), unless the hub
    // could not answer. Never throws.
    std::optional<SiteIcon> find(std::string_view domain) const;

    // What the cache alone knows of a domain, with no download: `known` when
    // it holds the icon or a recent miss (a name that is no domain counts
    // as a miss).
    struct Cached {
        bool known = false;
        std::optional<SiteIcon> icon;
    };
    Cached cached(std::string_view domain) const;
    // find's icon as a "data:" URL.
    std::optional<std::string> get(std::string_view domain) const;

    const std::filesystem::path& folder() const { return folder_; }
    const HubHook& viaHub() const { return viaHub_; }

  private:
    std::filesystem::path folder_;
    HubHook viaHub_;
    SiteFetch how_;
};

}  // namespace favicons
