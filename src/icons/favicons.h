#pragma once
// favicons: finds a site's icon (disk cache, the site's /favicon.ico, the icons
// its home page declares, then the hub), caches it and returns it as a data: URL.
//
// A namespace of process-wide values and functions. `folder` and `viaHub` are
// set once at start-up; `get` and `fetch` block and may run on many threads at once.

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

// Asks the hub for a domain's icon; the bytes, or none.
using HubHook = std::function<std::optional<std::string>(const std::string& domain)>;

// The cache folder; until the engine sets it, "favicons" in the temporary directory.
std::filesystem::path folder();
void setFolder(std::filesystem::path path);

// Empty while no hub is to be asked.
HubHook viaHub();
void setViaHub(HubHook hook);

// The icon of a domain as a "data:" URL, or none. Never throws.
std::optional<std::string> get(std::string_view domain);

// The body of an https URL answered with status 200, non-empty and at most `limit` bytes.
std::optional<std::string> fetch(const std::string& url, std::size_t limit);

// The image type of some bytes, for the few formats a page can show as an icon.
std::optional<std::string> mime(std::string_view bytes);

// How downloads reach sites. Production sets no test fields; `publicOnly`
// keeps every connection on public internet addresses.
struct SiteFetch {
    bool publicOnly = false;
    std::string caFile;
    std::vector<std::string> connectTo;
};

struct SiteIcon {
    std::string type;
    std::string bytes;
};

// The icon a site serves itself: its /favicon.ico, else the first icon its
// home page declares. Blocks; never throws.
std::optional<SiteIcon> fromSite(const std::string& domain, const SiteFetch& how);

// Where tests point the downloads at a local site: a PEM file of trust anchors
// replacing the system ones, and libcurl CONNECT_TO lines. Production never sets it.
struct TestTransport {
    std::string caFile;
    std::vector<std::string> connectTo;
};
void setTransportForTests(TestTransport transport);

}  // namespace favicons
