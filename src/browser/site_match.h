#pragma once
// Which saved logins belong to the page a browser tab shows. A login matches
// when its address names the tab's host, or a host under the same
// registrable domain ("accounts.example.co.uk" and "example.co.uk"), as the
// public suffix list draws those lines; never by a part of the text, so
// "example.com.evil.test" matches nothing of "example.com".
//
// Thread rules: a SuffixList is read-only once made and may be shared.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

typedef struct psl_ctx_st psl_ctx_t;

namespace browser {

// The parts of an address the matching looks at, lower-cased.
struct Site {
    std::string scheme;  // "http" or "https"
    std::string host;    // without a trailing dot; IPv6 in brackets
    std::optional<int> port;
};

// The site of a tab's address: none unless it is http or https with a host.
std::optional<Site> tabSite(std::string_view url);
// The site of a saved login's address; one written without a scheme
// ("example.com/login") counts as https. None when it names no host.
std::optional<Site> savedSite(std::string_view url);

// localhost, *.localhost, 127.0.0.0/8 and [::1].
bool isLoopback(const Site& site);
// Secrets go only to https pages, and to http pages on this machine.
bool secretsAllowed(const Site& tab);

class SuffixList {
  public:
    // Debian's publicsuffix package installs the list here.
    static constexpr const char* systemList = "/usr/share/publicsuffix/public_suffix_list.dafsa";

    // Reads the list; without it every host is its own registrable domain,
    // so only exact hosts match.
    explicit SuffixList(const std::filesystem::path& list = systemList);
    ~SuffixList();
    SuffixList(const SuffixList&) = delete;
    SuffixList& operator=(const SuffixList&) = delete;

    bool loaded() const { return psl_ != nullptr; }
    // "example.co.uk" for "a.b.example.co.uk"; empty for an IP address, a
    // public suffix itself, or a host the list does not place.
    std::string registrableDomain(const std::string& host) const;

  private:
    psl_ctx_t* psl_ = nullptr;
};

// A saved login's site against the tab's: the same host (and the saved
// port, when one is written), or the same registrable domain.
bool sameSite(const SuffixList& suffixes, const Site& saved, const Site& tab);

// A one-time-code item without an address belongs to a site only when its
// issuer is written as the site's domain name ("github.com"), matched as a
// saved address is. A service's bare name ("GitHub") names no site: the
// same name under another suffix (github.co, github.netlify.app) may be
// anybody's.
bool issuerNamesSite(const SuffixList& suffixes, std::string_view issuer, const Site& tab);

}  // namespace browser
