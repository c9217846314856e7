/*
 * Finds a site's icon and remembers the outcome on disk. Resolver::get wraps find, which answers
 * from cached() when it can, else asks fromSite and then fromHub, and stores the icon or the miss.
 * Site downloads all go through fetchBefore under one shared deadline. Bytes count as an icon only
 * when mime() recognises how they begin; the type a server claims is not consulted. Resolver's
 * lookups and fromSite turn exceptions into an empty result.
 */
#include "icons/favicons.h"

#include "format/base64.h"
#include "icons/icon_cache.h"
#include "icons/site_patterns.h"
#include "platform/http.h"

#include <curl/curl.h>

#include <cctype>
#include <memory>
#include <mutex>

namespace favicons {
namespace {

// A page above pageLimit is refused whole, while one within it is searched only at its start: a
// 300000-byte page is accepted, but links after byte 120000 go unseen.
constexpr std::size_t pageLimit = 400000;
constexpr std::size_t searchedPart = 120000;

std::string dataUrl(const std::string& type, std::string_view bytes) {
    return "data:" + type + ";base64," + base64Encode(bytes);
}

// A link's value resolved against the home page, in absolute form.
std::optional<std::string> resolve(const std::string& base, const std::string& href) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
    // Setting a second URL on the same handle makes libcurl resolve it against the first:
    // "img/a.png" lands under the home page, while an absolute href replaces it.
    if (!url || curl_url_set(url.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK ||
        curl_url_set(url.get(), CURLUPART_URL, href.c_str(), 0) != CURLUE_OK) {
        return std::nullopt;
    }
    char* text = nullptr;
    if (curl_url_get(url.get(), CURLUPART_URL, &text, 0) != CURLUE_OK) {
        return std::nullopt;
    }
    std::string absolute(text);
    curl_free(text);
    return absolute;
}

// The gate for both sources: an HTML error page sent with status 200 has no known image type, so
// it is never cached as an icon.
std::optional<SiteIcon> asIcon(std::optional<std::string> bytes) {
    if (!bytes) {
        return std::nullopt;
    }
    auto type = mime(*bytes);
    if (!type) {
        return std::nullopt;
    }
    return SiteIcon{std::move(*type), std::move(*bytes)};
}

std::optional<SiteIcon> fromHub(const HubHook& hook, const std::string& domain) {
    if (!hook) {
        return std::nullopt;
    }
    // A hub that cannot answer now throws through find(), which then stores
    // no miss: a busy hub must not cost a week without the icon.
    return asIcon(hook(domain));
}

using Clock = std::chrono::steady_clock;

// Less time than this left in a lookup is not enough for one more download.
constexpr std::chrono::milliseconds shortestFetch{200};

// A stalled connection gives up after 6 s, the whole exchange after 12 s, and
// both sooner when the lookup's time runs out first.
std::optional<std::string> fetchBefore(const std::string& url, std::size_t limit,
                                       const SiteFetch& how, Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // Once the deadline has passed `left` is negative and fails here too, so the timeouts below
    // are at least 200 ms.
    if (!url.starts_with("https://") || left < shortestFetch) {
        return std::nullopt;
    }
    http::Request request;
    request.url = url;
    // With 8 s left, connecting may take 6 s and the whole exchange 8 s; with 4 s left, both get 4
    // s.
    request.connectTimeout = std::min<std::chrono::milliseconds>(std::chrono::seconds(6), left);
    request.timeout = std::min<std::chrono::milliseconds>(std::chrono::seconds(12), left);
    request.maxBytes = limit;
    request.followHttpsRedirects = true;
    request.httpsOnly = true;
    request.publicAddressesOnly = how.publicOnly;
    request.caFile = how.caFile;
    request.connectTo = how.connectTo;

    auto response = http::perform(request);
    if (!response.received || response.status != 200 || response.body.empty() ||
        response.body.size() > limit) {
        return std::nullopt;
    }
    return std::move(response.body);
}

}  // namespace

// A single download gets a whole lookup's time, though with the default 30 s the 12 s cap ends it
// first.
std::optional<std::string> fetch(const std::string& url, std::size_t limit, const SiteFetch& how) {
    return fetchBefore(url, limit, how, Clock::now() + how.lookupTime);
}

Resolver::Resolver(std::filesystem::path folder, HubHook viaHub, SiteFetch how)
    : folder_(std::move(folder)), viaHub_(std::move(viaHub)), how_(std::move(how)) {}

Resolver::Cached Resolver::cached(std::string_view domain) const try {
    const auto checked = checkedDomain(domain);
    if (!checked) {
        // Reported as known, so that find() stops here without a download.
        return {true, std::nullopt};
    }
    const IconCache cache(folder_);
    // The icon is read before the miss marker, so an icon stored after an earlier miss wins even
    // while D.none is still there. Bytes of no known type fall through and may be downloaded
    // again.
    if (auto bytes = cache.icon(*checked)) {
        if (auto type = mime(*bytes)) {
            return {true, SiteIcon{std::move(*type), std::move(*bytes)}};
        }
    }
    return {cache.recentlyMissing(*checked), std::nullopt};
} catch (...) {
    // Not known: find() goes on to the sources.
    return {};
}

std::optional<SiteIcon> Resolver::find(std::string_view domain) const try {
    if (auto known = cached(domain); known.known) {
        return std::move(known.icon);
    }
    const auto checked = checkedDomain(domain);
    if (!checked) {
        return std::nullopt;
    }
    const std::string& name = *checked;
    const IconCache cache(folder_);
    // The stores below need the folder; reading the cache does not.
    cache.prepare();
    auto winner = fromSite(name, how_);
    if (!winner) {
        winner = fromHub(viaHub_, name);
    }
    if (!winner) {
        // fromSite gives the same empty result for a timeout as for a site without an icon, so
        // either ends up here when the hub has none.
        cache.storeMissing(name);
        return std::nullopt;
    }
    cache.storeIcon(name, winner->bytes);
    return winner;
} catch (...) {
    return std::nullopt;  // out of memory, say: the page just shows no icon
}

std::optional<std::string> Resolver::get(std::string_view domain) const try {
    auto icon = find(domain);
    if (!icon) {
        return std::nullopt;
    }
    return dataUrl(icon->type, icon->bytes);
} catch (...) {
    return std::nullopt;
}

std::optional<SiteIcon> fromSite(const std::string& domain, const SiteFetch& how) try {
    // Slow early steps eat into the later ones: with 30 s, a 12 s wait for favicon.ico and another
    // 12 s for the page leave 6 s for all the links.
    const auto deadline = Clock::now() + how.lookupTime;
    const std::string home = "https://" + domain + "/";
    if (auto icon = asIcon(fetchBefore(home + "favicon.ico", iconLimit, how, deadline))) {
        return icon;
    }
    const auto page = fetchBefore(home, pageLimit, how, deadline);
    if (!page) {
        return std::nullopt;
    }
    std::size_t followed = 0;
    for (const auto& href : iconHrefs(std::string_view(*page).substr(0, searchedPart))) {
        const auto url = resolve(home, href);
        if (!url) {
            continue;
        }
        // Only links that resolve are counted, even if fetchBefore then refuses them; with
        // maxLinks 8, the ninth ends the loop.
        if (followed++ == how.maxLinks) {
            break;
        }
        if (auto icon = asIcon(fetchBefore(*url, iconLimit, how, deadline))) {
            return icon;
        }
    }
    return std::nullopt;
} catch (...) {
    return std::nullopt;
}

std::optional<std::string> mime(std::string_view bytes) {
    const auto startsWith = [&](std::string_view magic) { return bytes.starts_with(magic); };
    using namespace std::string_view_literals;
    if (startsWith("\x89PNG"sv)) {
        return "image/png";
    }
    // The sv suffix keeps the zero bytes: as a plain C string this prefix would be empty and match
    // everything.
    if (startsWith("\x00\x00\x01\x00"sv)) {
        return "image/x-icon";
    }
    if (startsWith("\xFF\xD8"sv)) {
        return "image/jpeg";
    }
    if (startsWith("GIF"sv)) {
        return "image/gif";
    }
    // The size is tested first because substr(8, 4) throws on fewer than 8 bytes. "RIFF" is
    // accepted in any case, "WEBP" only in capitals.
    if (bytes.size() >= 13 && bytes.substr(8, 4) == "WEBP"sv) {
        std::string riff(bytes.substr(0, 4));
        for (char& c : riff) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        if (riff == "riff") {
            return "image/webp";
        }
    }
    return std::nullopt;
}

}  // namespace favicons
