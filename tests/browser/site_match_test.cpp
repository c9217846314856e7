/*
 * Decides by cases whether a saved site, or the issuer of a one-time code, belongs to the page in
 * a tab, and whether that page may be given secrets. Addresses are parsed first, a saved one and a
 * tab's each by its own function, and the parsed sites are then compared with the help of a list
 * of public suffixes. An address that does not parse yields nothing, which the tests handle before
 * they compare.
 */
#include "browser/site_match.h"

#include <gtest/gtest.h>

using namespace browser;

namespace {

// Built on first use and then shared by the tests in this process.
const SuffixList& suffixes() {
    static const SuffixList list;
    return list;
}

// The order of the && matters: the parsed sites are dereferenced after both are known to exist, so
// an address that does not parse counts as no match.
bool match(const char* saved, const char* tab) {
    auto savedParsed = savedSite(saved);
    auto tabParsed = tabSite(tab);
    return savedParsed && tabParsed && sameSite(suffixes(), *savedParsed, *tabParsed);
}

}  // namespace

TEST(SiteMatch, SystemListIsRead) {
    ASSERT_TRUE(suffixes().loaded());
    EXPECT_EQ(suffixes().registrableDomain("a.b.example.co.uk"), "example.co.uk");
    // A public suffix on its own and a numeric address have no registrable domain, which comes
    // back as an empty string.
    EXPECT_EQ(suffixes().registrableDomain("co.uk"), "");
    EXPECT_EQ(suffixes().registrableDomain("127.0.0.1"), "");
}

TEST(SiteMatch, HostOrRegistrableDomainNeverText) {
    struct Case {
        const char* saved;
        const char* tab;
        bool matches;
    };
    // A saved port must be the tab's too, while a saved site without one accepts another port such
    // as 8443. In the case with an @, the text before it is user information, so the host is what
    // follows.
    const Case cases[] = {
        {"https://example.com", "https://example.com/login?x=1", true},
        {"example.com/login", "https://EXAMPLE.com./", true},
        {"https://accounts.example.co.uk", "https://www.example.co.uk/", true},
        {"http://example.com", "https://login.example.com", true},
        // Text that merely contains the saved site.
        {"https://example.com", "https://example.com.evil.test/", false},
        {"https://example.com", "https://notexample.com/", false},
        {"https://example.com", "https://evil.test/?u=example.com", false},
        {"https://example.com", "https://example.com@evil.test/", false},
        // Sites people own apart under a public suffix.
        {"https://alice.github.io", "https://bob.github.io", false},
        {"https://example.co.uk", "https://other.co.uk", false},
        // Addresses and ports: the exact host, and the written port.
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080/x", true},
        {"http://127.0.0.1:8080", "http://127.0.0.1:9090/x", false},
        {"http://10.0.0.1", "http://10.0.0.2", false},
        {"https://example.com", "https://example.com:8443", true},
        {"https://example.com:8443", "https://example.com", false},
        // Nothing that is not a web address.
        {"", "https://example.com", false},
        {"javascript:alert(1)", "https://example.com", false},
        {"https://example.com", "file:///etc/passwd", false},
        {"https://exa mple.com", "https://example.com", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(match(c.saved, c.tab), c.matches) << c.saved << " on " << c.tab;
    }
}

TEST(SiteMatch, SecretsOnlyOverHttpsOrLoopback) {
    struct Case {
        const char* tab;
        bool allowed;
    };
    // Plain http passes for localhost, names under it and loopback addresses; a name that just
    // begins with 127 or localhost is an ordinary host.
    const Case cases[] = {
        {"https://example.com", true},     {"http://example.com", false},
        {"http://localhost:3000", true},   {"http://app.localhost", true},
        {"http://127.0.0.1:8000", true},   {"http://[::1]:8000/", true},
        {"http://127.example.com", false}, {"http://localhost.evil.test", false},
    };
    for (const auto& c : cases) {
        auto tab = tabSite(c.tab);
        ASSERT_TRUE(tab) << c.tab;
        EXPECT_EQ(secretsAllowed(*tab), c.allowed) << c.tab;
    }
}

TEST(SiteMatch, CodeIssuerMatchesOnlyWrittenAsTheSitesDomain) {
    struct Case {
        const char* issuer;
        const char* tab;
        bool matches;
    };
    // The issuer github.io is itself a public suffix, so it names no site. A numeric issuer fails
    // even on its own address, where a saved site would match.
    const Case cases[] = {
        {"github.com", "https://github.com/login", true},
        {"GitHub.com", "https://gist.github.com/", true},
        {"accounts.example.co.uk", "https://www.example.co.uk/", true},
        {"https://github.com/", "https://github.com/", true},
        // A service's bare name is no address, on its own domain or anyone else's.
        {"GitHub", "https://github.com/", false},
        {"GitHub", "https://github.co/", false},
        {"GitHub", "https://github.netlify.app/", false},
        {"GitHub", "https://github/", false},
        {"Git Hub", "https://github.com/", false},
        // Written as a domain, it is matched as a saved address is.
        {"github.com", "https://github.co/", false},
        {"github.com", "https://github.com.evil.test/", false},
        {"github.io", "https://alice.github.io/", false},
        {"alice.github.io", "https://bob.github.io/", false},
        {"alice.github.io", "https://alice.github.io/", true},
        {"", "https://github.com/", false},
        {"10.0.0.1", "https://10.0.0.1/", false},
    };
    for (const auto& c : cases) {
        auto tab = tabSite(c.tab);
        ASSERT_TRUE(tab) << c.tab;
        EXPECT_EQ(issuerNamesSite(suffixes(), c.issuer, *tab), c.matches)
            << c.issuer << " on " << c.tab;
    }
}
