/*
 * Checks the two text filters behind icon lookup. checkedDomain returns a lower-cased DNS name or
 * nothing, and iconHrefs returns the link targets in a page's markup, in order. Both take raw,
 * possibly malformed bytes, so the cases include invalid UTF-8 and markup built to be slow to
 * search.
 */
#include "icons/site_patterns.h"

#include <gtest/gtest.h>

#include <chrono>

using favicons::checkedDomain;
using favicons::iconHrefs;
using Hrefs = std::vector<std::string>;

TEST(CheckedDomain, AcceptsDnsNamesAndLowersThem) {
    EXPECT_EQ(checkedDomain("Example.COM"), "example.com");
    EXPECT_EQ(checkedDomain("a-b.x9.example.org"), "a-b.x9.example.org");
    EXPECT_EQ(checkedDomain("xn--80ak6aa92e.io"), "xn--80ak6aa92e.io");
}

// The last label needs at least two letters and no digits, which also rules out IPv4 addresses.
// The trailing newline catches a pattern whose end anchor would tolerate one.
TEST(CheckedDomain, RejectsWhatIsNotAPlainDnsName) {
    for (const char* domain :
         {"localhost", "192.168.0.1", "example.c", "example.c0m", "ex_ample.com", "example.com\n",
          "example.com.", ".example.com", "", "exa mple.com", "example.com/x", "../x.com",
          "пример.рф", "\xff.com"}) {
        EXPECT_EQ(checkedDomain(domain), std::nullopt) << domain;
    }
}

TEST(IconHrefs, FindsIconLinksInDocumentOrder) {
    struct Case {
        const char* page;
        Hrefs hrefs;
    };
    // Attributes may come in either order, but rel must be quoted and href present and not empty;
    // a link that fails this is skipped without ending the search.
    const Case cases[] = {
        {R"(<link rel="icon" href="/a.png">)", {"/a.png"}},
        {R"(<LINK REL="SHORTCUT ICON" HREF="/b.ico">)", {"/b.ico"}},
        {R"(<link rel='apple-touch-icon' href='//cdn.test/t.png'>)", {"//cdn.test/t.png"}},
        {R"(<link href="/before.png" type="image/png" rel="icon">)", {"/before.png"}},
        {R"(<link rel="stylesheet" href="/s.css"><link rel="icon" href="/i.png">)", {"/i.png"}},
        {R"(<link rel="icon"><link rel="icon" href=""><link rel="icon" href="/c.png">)",
         {"/c.png"}},
        {"<p>\xff\xfe</p><link rel=\"icon\" href=\"/d.png\"><link rel=\"icon\" href=\"/e.png\">",
         {"/d.png", "/e.png"}},
        {R"(<a rel="icon" href="/no.png"><link rel=icon href="/unquoted-rel.png">)", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(iconHrefs(c.page), c.hrefs) << c.page;
    }
}

TEST(IconHrefs, HostileMarkupRunsOutOfTimeAsNoLinks) {
    // Runs of "<link" with no ">" make the link search quadratic.
    std::string page = R"(<link rel="icon" href="/early.png">)";
    while (page.size() < 120000) {
        page += "<link ";
    }
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(iconHrefs(page), Hrefs{});
    // Not a timing assertion: just shows how long the limit lets the search run.
    RecordProperty("milliseconds",
                   static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - start)
                                        .count()));
}
