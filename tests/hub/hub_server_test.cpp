// The hub's HTTP server under clients that do not play fair: bodies larger
// than their route allows, endless header lines, connections that send
// nothing or a byte now and then. Each must cost little and hold nobody
// else up; the deadlines are made short so that the tests wait little.

#include "hub/hub_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <thread>

#include "hub/secrets.h"
#include "store_kind.h"
#include "sync/hub_client.h"

using nlohmann::json;

namespace {

// A TCP connection written by hand.
class RawClient {
  public:
    explicit RawClient(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawClient() { ::close(fd_); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return connected_; }

    // False once the server has closed the connection.
    bool send(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent <= 0) {
                return false;
            }
            bytes.remove_prefix(static_cast<size_t>(sent));
        }
        return true;
    }

    // Everything the server sends until it closes the connection.
    std::string readToEnd() {
        std::string all;
        char chunk[4096];
        for (ssize_t got; (got = ::recv(fd_, chunk, sizeof chunk, 0)) > 0;) {
            all.append(chunk, static_cast<size_t>(got));
        }
        return all;
    }

    // Whether the server closed the connection within `wait`.
    bool closedWithin(std::chrono::milliseconds wait) {
        pollfd ready{fd_, POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(wait.count())) <= 0) {
            return false;
        }
        char byte;
        return ::recv(fd_, &byte, 1, MSG_DONTWAIT) <= 0;
    }

  private:
    int fd_;
    bool connected_ = false;
};

int statusOf(const std::string& reply) {
    return reply.starts_with("HTTP/1.1 ") ? std::atoi(reply.c_str() + 9) : 0;
}

class HubServerTest : public testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        store_ = kind_.open();
        service_ = std::make_unique<hub::HubService>(*store_);
        const std::string invite = hub::newTypedCode(4);
        store_->addInvite(hub::digest(hub::normalisedCode(invite)),
                          hub::HubService::systemNow() + 60000);
        auto reply = service_->handle(
            {"POST",
             "/v1/auth/register",
             {},
             "",
             json{{"login", "ann"}, {"password", "key"}, {"invite", invite}}.dump(),
             "127.0.0.1"});
        token_ = json::parse(reply.body)["token"];

        options_.port = 0;
        options_.threads = 2;
        options_.headerDeadline = std::chrono::milliseconds(300);
        options_.bodyDeadline = std::chrono::milliseconds(300);
        if (GetParam()) {
            options_.tls = hub::selfSignedIn(kind_.folder() / "tls", "127.0.0.1");
            fingerprint_ = hub::fingerprintOf(options_.tls->certificate);
        }
        server_ = std::make_unique<hub::HubServer>(*service_, options_);
    }

    HubClient client() const {
        return HubClient((GetParam() ? "https" : "http") + std::string("://127.0.0.1:") +
                             std::to_string(server_->port()),
                         fingerprint_, token_);
    }

    // A plain request's reply, sent by hand.
    std::string raw(const std::string& request) {
        RawClient connection(server_->port());
        connection.send(request);
        return connection.readToEnd();
    }

    StoreKind kind_{"sqlite"};
    std::unique_ptr<hub::Store> store_;
    std::unique_ptr<hub::HubService> service_;
    hub::ServerOptions options_;
    std::unique_ptr<hub::HubServer> server_;
    std::string token_;
    std::string fingerprint_;
};

TEST_P(HubServerTest, SilentAndTricklingClientsAreCutOffAndHoldNobodyUp) {
    std::vector<std::unique_ptr<RawClient>> slow;
    for (int i = 0; i < 16; ++i) {
        slow.push_back(std::make_unique<RawClient>(server_->port()));
        ASSERT_TRUE(slow.back()->connected());
        if (!GetParam()) {
            slow.back()->send("GET /v1/sync/vault HTTP/1.1\r\nHost: x\r\n");
        }
    }
    // Two workers, sixteen slow connections: every normal request is answered.
    const HubClient device = client();
    for (int i = 0; i < 8; ++i) {
        EXPECT_NO_THROW(device.pull("vault", 0)) << i;
    }
    // A header line every 50 ms does not keep a connection past its deadline.
    RawClient trickling(server_->port());
    const std::string line = GetParam() ? std::string(1, '\x16') : "X-Slow: 1\r\n";
    if (!GetParam()) {
        trickling.send("GET /v1/sync/vault HTTP/1.1\r\n");
    }
    bool cut = false;
    for (int i = 0; i < 200 && !cut; ++i) {
        cut = !trickling.send(line) || trickling.closedWithin(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(cut);
    for (auto& connection : slow) {
        EXPECT_TRUE(connection->closedWithin(std::chrono::seconds(10)));
    }
}

TEST_P(HubServerTest, LargePushesStillGoThrough) {
    // Megabytes take longer than the short deadlines above on a slow build.
    server_.reset();
    options_.headerDeadline = options_.bodyDeadline = std::chrono::seconds(30);
    server_ = std::make_unique<hub::HubServer>(*service_, options_);
    // Over a megabyte, the client asks to continue before sending the body.
    json items = json::array();
    for (int i = 0; i < 3; ++i) {
        items.push_back(
            wire::pushedEntry("big" + std::to_string(i), std::string(700000, 'b'), 1, false));
    }
    EXPECT_EQ(client().push("vault", items).size(), 3u);
    EXPECT_EQ(client().pull("vault", 0).items.size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Transports, HubServerTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "tls" : "plain");
                         });

using HubServerLimits = HubServerTest;

// Bodies are bounded by route before they are read: an account request is
// small, and a push is read only from a device signed in.
TEST_P(HubServerLimits, BodiesAreRefusedUnreadBeyondTheirRoutesLimit) {
    const std::string bigLogin =
        "POST /v1/auth/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
        "Content-Length: 16777216\r\n\r\n";
    const std::string anonymousPush =
        "POST /v1/sync/vault HTTP/1.1\r\nHost: x\r\nContent-Length: 8388608\r\n\r\n";
    const std::string forgedPush =
        "POST /v1/sync/vault HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer 00\r\n"
        "Content-Length: 8388608\r\n\r\n";
    EXPECT_EQ(statusOf(raw(bigLogin)), 413);
    EXPECT_EQ(statusOf(raw(anonymousPush)), 401);
    EXPECT_EQ(statusOf(raw(forgedPush)), 401);
    // Chunked, without a length: cut at the limit.
    const std::string chunk(8192, ' ');
    RawClient chunked(server_->port());
    chunked.send(
        "POST /v1/auth/register HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
        "2000\r\n" +
        chunk + "\r\n");
    EXPECT_EQ(statusOf(chunked.readToEnd()), 413);
}

TEST_P(HubServerLimits, HeaderLinesAreBounded) {
    RawClient connection(server_->port());
    connection.send("GET /v1/sync/vault HTTP/1.1\r\nHost: x\r\n");
    const std::string lines = [] {
        std::string many;
        for (int i = 0; i < 1000; ++i) {
            many += "X-Filler: a\r\n";
        }
        return many;
    }();
    // 200 KB of them, more than the limit by far.
    for (int i = 0; i < 16 && connection.send(lines); ++i) {
    }
    connection.send("\r\n");
    EXPECT_EQ(statusOf(connection.readToEnd()), 431);
}

INSTANTIATE_TEST_SUITE_P(Plain, HubServerLimits, testing::Values(false),
                         [](const testing::TestParamInfo<bool>&) { return std::string("plain"); });

}  // namespace
