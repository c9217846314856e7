// The hub's icon route: its own fetch and cache for each account, and never
// an address off the public internet unless the test setting allows it; each
// lookup bounded in time and links, and only a few at once.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <thread>

#include "format/hub_wire.h"
#include "hub/hub_server.h"
#include "hub/hub_service.h"
#include "hub/secrets.h"
#include "hub/site_icons.h"
#include "platform/public_address.h"
#include "store_kind.h"
#include "support/temp_folder.h"
#include "support/test_site.h"
#include "sync/hub_client.h"

namespace {

const std::string pngIcon = std::string("\x89PNG\r\n\x1a\n", 8) + "icon";

// A site that takes connections and never says a word, until it closes.
class SilentSite {
  public:
    SilentSite() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd_, 64);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] {
            while (!closing_) {
                pollfd ready{fd_, POLLIN, 0};
                if (::poll(&ready, 1, 50) == 1) {
                    held_.push_back(::accept(fd_, nullptr, nullptr));
                    ++connections_;
                }
            }
        });
    }
    ~SilentSite() { close(); }

    // Every connection it holds ends, and new ones are refused.
    void close() {
        if (thread_.joinable()) {
            closing_ = true;
            thread_.join();
            for (int fd : held_) {
                ::close(fd);
            }
            ::close(fd_);
        }
    }

    int connections() const { return connections_; }
    std::vector<std::string> connectTo(const std::vector<std::string>& hosts) const {
        std::vector<std::string> lines;
        for (const auto& host : hosts) {
            lines.push_back(host + ":443:127.0.0.1:" + std::to_string(port_));
        }
        return lines;
    }

  private:
    int fd_;
    int port_ = 0;
    std::atomic<bool> closing_{false};
    std::atomic<int> connections_{0};
    std::vector<int> held_;
    std::thread thread_;
};

// Waits up to a minute for `done`; false if it never came.
template <typename Condition>
bool eventually(Condition done) {
    for (int i = 0; i < 6000 && !done(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

class HubIcons : public testing::Test {
  protected:
    // A hub whose icon route fetches as `how` says, and a signed-in device of
    // ann's account.
    void serve(const favicons::SiteFetch& how, size_t maxLookups = 4) {
        store_ = kind_.open(4);
        service_ = std::make_unique<hub::HubService>(
            *store_, hub::HubLimits{}, hub::siteIcons(kind_.folder() / "icons", {how, maxLookups}));
        token_ = signUp("ann");
    }

    std::string signUp(const std::string& login) {
        store_->addInvite(hub::digest(hub::normalisedCode(login)),
                          hub::HubService::systemNow() + 60000);
        auto reply =
            service_->handle({"POST",
                              std::string(wire::registerRoute),
                              {},
                              "",
                              wire::encodeRegisterRequest({login, "k", login, std::nullopt}).dump(),
                              "127.0.0.1"});
        return wire::decodeAccountReply(nlohmann::json::parse(reply.body)).token;
    }

    hub::HubResponse icon(const std::string& domain, const std::string& token = "") {
        return service_->handle({"GET",
                                 std::string(wire::iconRoute) + domain,
                                 {},
                                 std::string(wire::bearerPrefix) + (token.empty() ? token_ : token),
                                 "",
                                 "127.0.0.1"});
    }

    favicons::SiteFetch how() const { return {false, site_.caFile(), site_.connectTo()}; }

    StoreKind kind_{"sqlite"};
    TestSite site_{{"site.test", "page.test"}};
    // Declared before service_, which is built on *store_, so that the store is destroyed after
    // it.
    std::unique_ptr<hub::Store> store_;
    std::unique_ptr<hub::HubService> service_;
    std::string token_;
};

TEST_F(HubIcons, FetchesOverHttpsAndCaches) {
    site_.serve("site.test", "/favicon.ico", pngIcon);
    site_.serve("page.test", "/favicon.ico", "", 404);
    site_.serve("page.test", "/", R"(<link rel="icon" href="/i.png">)");
    site_.serve("page.test", "/i.png", pngIcon);
    serve(how());

    auto first = icon("site.test");
    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(first.contentType, "image/png");
    EXPECT_EQ(first.body, pngIcon);
    EXPECT_EQ(icon("SITE.test").body, pngIcon);  // from the cache
    EXPECT_EQ(icon("page.test").body, pngIcon);
    EXPECT_EQ(site_.requests(),
              (std::vector<std::string>{"site.test/favicon.ico", "page.test/favicon.ico",
                                        "page.test/", "page.test/i.png"}));
    for (const char* bad : {"nothing.test", "..", "a/b", "127.0.0.1", "-x.test"}) {
        EXPECT_EQ(icon(bad).status, 404) << bad;
    }
}

TEST_F(HubIcons, RefusesAddressesOffThePublicInternet) {
    site_.serve("site.test", "/favicon.ico", pngIcon);
    // As in production, but with the name leading to this machine.
    auto publicOnly = how();
    publicOnly.publicOnly = true;
    serve(publicOnly);
    EXPECT_EQ(icon("site.test").status, 404);
    EXPECT_TRUE(site_.requests().empty());
}

// What one account looked up never shows in another's answers, not even in
// their time: each account's lookups fetch and cache on their own.
TEST_F(HubIcons, EachAccountHasItsOwnCache) {
    site_.serve("site.test", "/favicon.ico", pngIcon);
    site_.serve("page.test", "/favicon.ico", "", 404);
    site_.serve("page.test", "/", "<p>no icon</p>");
    serve(how());
    const std::string bob = signUp("bob");
    for (const std::string& token : {token_, token_, bob, bob}) {
        EXPECT_EQ(icon("site.test", token).body, pngIcon);
        EXPECT_EQ(icon("page.test", token).status, 404);
    }
    EXPECT_EQ(
        site_.requests(),
        (std::vector<std::string>{"site.test/favicon.ico", "page.test/favicon.ico", "page.test/",
                                  "site.test/favicon.ico", "page.test/favicon.ico", "page.test/"}));
}

// A lookup follows a few of the page's links, and stops at its deadline
// wherever it is: a site that never answers costs it one connection.
TEST_F(HubIcons, ALookupIsBoundedInLinksAndTime) {
    std::string page;
    for (int i = 0; i < 30; ++i) {
        page += "<link rel=\"icon\" href=\"/i" + std::to_string(i) + ".png\">";
    }
    site_.serve("page.test", "/favicon.ico", "", 404);
    site_.serve("page.test", "/", page);
    SilentSite silent;
    auto fetch = how();
    fetch.maxLinks = 3;
    fetch.lookupTime = std::chrono::milliseconds(500);
    fetch.connectTo.push_back(silent.connectTo({"slow.test"})[0]);
    serve(fetch);

    EXPECT_EQ(icon("page.test").status, 404);
    EXPECT_EQ(site_.requests(),
              (std::vector<std::string>{"page.test/favicon.ico", "page.test/", "page.test/i0.png",
                                        "page.test/i1.png", "page.test/i2.png"}));
    EXPECT_EQ(icon("slow.test").status, 404);
    EXPECT_EQ(silent.connections(), 1);  // the home page was never asked for
}

// Sixteen lookups of sites that never answer, on a hub of sixteen workers:
// four run, twelve are told at once that the hub is busy, and normal requests
// go on being answered meanwhile.
TEST_F(HubIcons, OnlyAFewLookupsRunAndNoneHoldsTheHub) {
    SilentSite silent;
    std::vector<std::string> hosts;
    for (int i = 0; i < 16; ++i) {
        hosts.push_back("slow" + std::to_string(i) + ".test");
    }
    auto fetch = how();
    fetch.connectTo = silent.connectTo(hosts);
    serve(fetch, 4);
    hub::ServerOptions options;
    options.port = 0;
    options.threads = 16;
    hub::HubServer server(*service_, options);
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port());

    std::atomic<int> busy{0};
    std::atomic<int> answered{0};
    std::vector<std::thread> lookups;
    for (const auto& host : hosts) {
        lookups.emplace_back([&, host] {
            const auto reply = HubClient(url, "", token_).data("GET", "/v1/icon/" + host, 100000);
            ++(reply.status == 503 ? busy : answered);
        });
    }
    EXPECT_TRUE(eventually([&] { return busy == 12 && silent.connections() == 4; }))
        << busy << " busy, " << silent.connections() << " fetching";
    HubClient device(url, "", token_);
    for (int i = 0; i < 8; ++i) {
        EXPECT_NO_THROW(device.pull("vault", 0));
    }
    EXPECT_EQ(answered, 0);  // the four lookups are still waiting for their sites
    silent.close();
    for (auto& lookup : lookups) {
        lookup.join();
    }
    EXPECT_EQ(answered, 4);
    // Once they are done, lookups start again.
    EXPECT_EQ(icon("slow0.test").status, 404);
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
