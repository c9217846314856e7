// The hub's icon route: its own fetch and cache, and never an address off
// the public internet unless the test setting allows it.

#include <arpa/inet.h>
#include <netinet/in.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "hub/hub_service.h"
#include "hub/secrets.h"
#include "hub/site_icons.h"
#include "platform/public_address.h"
#include "store_kind.h"
#include "support/temp_folder.h"
#include "support/test_site.h"

namespace {

// The length is given for the eight signature bytes; the text after them means this is no
// decodable image, yet the route must hand it back unchanged.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "icon";

class HubIcons : public testing::Test {
  protected:
    // A hub whose icon route fetches as `how` says, and a signed-in device.
    void serve(const favicons::SiteFetch& how) {
        store_ = kind_.open(1);
        service_ = std::make_unique<hub::HubService>(*store_, hub::HubLimits{},
                                                     hub::siteIcons(kind_.folder() / "icons", how));
        // No clock is passed to the service here, so the invite's expiry is set a minute ahead of
        // the system time.
        store_->addInvite(hub::digest("INVITE"), hub::HubService::systemNow() + 60000);
        auto signUp = service_->handle({"POST",
                                        "/v1/auth/register",
                                        {},
                                        "",
                                        R"({"login":"ann","password":"k","invite":"INVITE"})",
                                        "127.0.0.1"});
        // A failed sign-up leaves the token empty, and the icon requests that follow then fail
        // their checks.
        token_ = nlohmann::json::parse(signUp.body).value("token", "");
    }

    hub::HubResponse icon(const std::string& domain) {
        return service_->handle(
            {"GET", "/v1/icon/" + domain, {}, "Bearer " + token_, "", "127.0.0.1"});
    }

    StoreKind kind_{"sqlite"};
    TestSite site_{{"site.test", "page.test"}};
    // Declared before service_, which is built on *store_, so that the store is destroyed after
    // it.
    std::unique_ptr<hub::Store> store_;
    std::unique_ptr<hub::HubService> service_;
    std::string token_;
};

TEST_F(HubIcons, FetchesOverHttpsAndCaches) {
    site_.serve("site.test", "/favicon.ico", kPng);
    site_.serve("page.test", "/favicon.ico", "", 404);
    site_.serve("page.test", "/", R"(<link rel="icon" href="/i.png">)");
    site_.serve("page.test", "/i.png", kPng);
    // The leading false lifts the public-address rule, without which the test site on this machine
    // could not be reached.
    serve({false, site_.caFile(), site_.connectTo()});

    auto first = icon("site.test");
    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(first.contentType, "image/png");
    EXPECT_EQ(first.body, kPng);
    // Host names are compared without regard to case, so this finds the entry made for
    // "site.test".
    EXPECT_EQ(icon("SITE.test").body, kPng);  // from the cache
    EXPECT_EQ(icon("page.test").body, kPng);
    // Three icon calls, four fetches: one for site.test, none for its upper-case repeat, and three
    // for page.test, where the 404 leads to the page and then to the icon it links.
    EXPECT_EQ(site_.requests(),
              (std::vector<std::string>{"site.test/favicon.ico", "page.test/favicon.ico",
                                        "page.test/", "page.test/i.png"}));
    // Names that can't be served get 404, the same as a site without an icon. ".." and "a/b" would
    // lead out of the cache folder or into another if used as file names.
    for (const char* bad : {"nothing.test", "..", "a/b", "127.0.0.1", "-x.test"}) {
        EXPECT_EQ(icon(bad).status, 404) << bad;
    }
}

TEST_F(HubIcons, RefusesAddressesOffThePublicInternet) {
    site_.serve("site.test", "/favicon.ico", kPng);
    // As in production, but with the name leading to this machine.
    serve({true, site_.caFile(), site_.connectTo()});
    EXPECT_EQ(icon("site.test").status, 404);
    // The 404 alone could also mean a failed fetch; the empty log shows that no request reached
    // the site.
    EXPECT_TRUE(site_.requests().empty());
}

TEST(PublicAddress, Table) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"8.8.8.8", true},
        {"93.184.216.34", true},
        {"127.0.0.1", false},
        {"10.1.2.3", false},
        {"172.16.0.1", false},
        {"172.32.0.1", true},
        {"192.168.1.1", false},
        {"169.254.169.254", false},
        {"100.64.0.1", false},
        {"0.0.0.0", false},
        {"224.0.0.1", false},
        {"255.255.255.255", false},
        {"2606:4700::1111", true},
        {"::1", false},
        {"::", false},
        {"fe80::1", false},
        {"fd00::1", false},
        {"ff02::1", false},
        {"::ffff:127.0.0.1", false},
        {"::ffff:8.8.8.8", true},
        {"64:ff9b::10.0.0.1", false},
        {"2001:db8::1", false},
    };
    for (const auto& [text, expected] : cases) {
        // Large enough and suitably aligned for either address family, and zeroed so that unset
        // fields hold no leftovers.
        sockaddr_storage storage{};
        if (text.find(':') == std::string::npos) {
            auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
            v4->sin_family = AF_INET;
            // inet_pton returns 1 only for a valid address. Stopping here keeps a mistyped entry
            // from being judged as the all-zero address.
            ASSERT_EQ(inet_pton(AF_INET, text.c_str(), &v4->sin_addr), 1) << text;
        } else {
            auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
            v6->sin6_family = AF_INET6;
            ASSERT_EQ(inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr), 1) << text;
        }
        EXPECT_EQ(platform::isPublicAddress(reinterpret_cast<sockaddr*>(&storage)), expected)
            << text;
    }
}

}  // namespace
