/*
 * Splits an address into scheme, host and port and decides from those parts whether a saved login
 * or a code's issuer belongs to a tab. Both parsing entry points share parse() and differ only in
 * whether the scheme may be left out. sameSite compares the hosts first and asks the suffix list
 * only when they differ. An issuer is parsed like a saved address, has to pass stricter tests, and
 * then goes through the same comparison.
 */
#include "browser/site_match.h"

#include <libpsl.h>
#include <algorithm>

namespace browser {
namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool isIpv4(std::string_view host) {
    return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) || c == '.';
    });
}

bool isIpLiteral(std::string_view host) {
    return isIpv4(host) || host.starts_with('[');
}

// Letters, digits, '-', '_' and '.' in a name; hex digits, ':' and '.' in
// brackets. Anything else (spaces, '%', a second '@') is not an address we match.
bool plausibleHost(std::string_view host) {
    if (host.empty()) {
        return false;
    }
    if (host.starts_with('[')) {
        return host.size() > 2 && host.ends_with(']') &&
               std::all_of(host.begin() + 1, host.end() - 1, [](char c) {
                   return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
               });
    }
    return std::all_of(host.begin(), host.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.' ||
               static_cast<unsigned char>(c) >= 0x80;
    });
}

std::optional<Site> parse(std::string_view url, bool schemeOptional) {
    while (!url.empty() && std::isspace(static_cast<unsigned char>(url.front()))) {
        url.remove_prefix(1);
    }
    while (!url.empty() && std::isspace(static_cast<unsigned char>(url.back()))) {
        url.remove_suffix(1);
    }
    Site site;
    const auto separator = url.find("://");
    if (separator == std::string_view::npos) {
        if (!schemeOptional) {
            return std::nullopt;
        }
        site.scheme = "https";
    } else {
        site.scheme = lower(url.substr(0, separator));
        url.remove_prefix(separator + 3);
    }
    if (site.scheme != "http" && site.scheme != "https") {
        return std::nullopt;
    }
    std::string_view authority = url.substr(0, url.find_first_of("/?#\\"));
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        authority.remove_prefix(at + 1);
    }
    std::string_view host = authority;
    std::string_view port;
    // The colons inside an IPv6 address are not port separators, so the bracket is closed first:
    // "[::1]:8080" gives "[::1]" and ":8080".
    if (authority.starts_with('[')) {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        host = authority.substr(0, close + 1);
        port = authority.substr(close + 1);
        if (!port.empty() && !port.starts_with(':')) {
            return std::nullopt;
        }
    } else if (const auto colon = authority.find(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon);
    }
    if (port.starts_with(':')) {
        port.remove_prefix(1);
        // Digits only and at most five of them, so stoi can neither throw nor overflow. A colon
        // with nothing after it is refused.
        if (port.empty() || port.size() > 5 || !std::all_of(port.begin(), port.end(), [](char c) {
                return std::isdigit(static_cast<unsigned char>(c));
            })) {
            return std::nullopt;
        }
        site.port = std::stoi(std::string(port));
    }
    site.host = lower(host);
    // Runs before the host is checked, so that "." becomes empty and is refused.
    if (site.host.ends_with('.')) {
        site.host.pop_back();
    }
    if (!plausibleHost(site.host)) {
        return std::nullopt;
    }
    return site;
}

int effectivePort(const Site& site) {
    return site.port.value_or(site.scheme == "https" ? 443 : 80);
}

}  // namespace

std::optional<Site> tabSite(std::string_view url) {
    return parse(url, false);
}

std::optional<Site> savedSite(std::string_view url) {
    return parse(url, true);
}

bool isLoopback(const Site& site) {
    const std::string& host = site.host;
    // The digits test keeps a name such as "127.example.com" from counting as this machine.
    return host == "localhost" || host.ends_with(".localhost") || host == "[::1]" ||
           (isIpv4(host) && host.starts_with("127."));
}

bool secretsAllowed(const Site& tab) {
    return tab.scheme == "https" || (tab.scheme == "http" && isLoopback(tab));
}

// A failed load leaves psl_ null; registrableDomain then returns an empty string and sameSite
// accepts equal hosts only.
SuffixList::SuffixList(const std::filesystem::path& list) : psl_(psl_load_file(list.c_str())) {}

SuffixList::~SuffixList() {
    psl_free(psl_);
}

std::string SuffixList::registrableDomain(const std::string& host) const {
    if (!psl_ || isIpLiteral(host)) {
        return {};
    }
    const char* domain = psl_registrable_domain(psl_, host.c_str());
    return domain ? std::string(domain) : std::string();
}

bool sameSite(const SuffixList& suffixes, const Site& saved, const Site& tab) {
    if (saved.host == tab.host) {
        // A saved port of 443 matches an https tab that writes none, because the tab's default is
        // filled in.
        return !saved.port || *saved.port == effectivePort(tab);
    }
    const std::string domain = suffixes.registrableDomain(saved.host);
    // Without the empty test, two hosts the list does not place would compare equal.
    return !domain.empty() && domain == suffixes.registrableDomain(tab.host);
}

bool issuerNamesSite(const SuffixList& suffixes, std::string_view issuer, const Site& tab) {
    const auto written = savedSite(issuer);
    // A name with no dot is a service's name, not an address; a public
    // suffix ("github.io") or an IP address is no one site either.
    if (!written || written->host.find('.') == std::string::npos ||
        suffixes.registrableDomain(written->host).empty()) {
        return false;
    }
    return sameSite(suffixes, *written, tab);
}

}  // namespace browser
