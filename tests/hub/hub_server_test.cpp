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
#include <openssl/ssl.h>

#include <nlohmann/json.hpp>

#include <thread>

#include "format/hub_wire.h"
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
    int fd() const { return fd_; }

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
        items.push_back(wire::encodePushedRecord("big" + std::to_string(i),
                                                 std::string(700000, 'b'), 1, false));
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

namespace {

// A sign-in waiting for its turn on a login under attack waits on a timer:
// the only worker answers others meanwhile, and the key is checked once the
// turn comes.
TEST(HubServerTurns, ASignInWaitingItsTurnHoldsNoWorker) {
    StoreKind kind("sqlite");
    auto store = kind.open();
    hub::HubLimits limits;
    limits.loginUnderAttack = 1;
    limits.attackSpacing = std::chrono::seconds(2);
    hub::HubService service(*store, limits);
    const std::string invite = hub::newTypedCode(4);
    store->addInvite(hub::digest(hub::normalisedCode(invite)),
                     hub::HubService::systemNow() + 60000);
    const auto signUp =
        service.handle({"POST",
                        std::string(wire::registerRoute),
                        {},
                        "",
                        wire::encodeRegisterRequest({"ann", "key", invite, std::nullopt}).dump(),
                        "10.0.0.9"});
    const std::string token = wire::decodeAccountReply(json::parse(signUp.body)).token;
    const std::string wrong = json{{"login", "ann"}, {"password", "nope"}}.dump();
    // One failure puts the login under attack; the next fresh address takes the turn of now.
    for (const char* address : {"10.0.0.1", "10.0.0.2"}) {
        ASSERT_EQ(service.handle({"POST", "/v1/auth/login", {}, "", wrong, address}).status, 401);
    }

    hub::ServerOptions options;
    options.port = 0;
    options.threads = 1;
    hub::HubServer server(service, options);
    std::mutex mutex;
    std::vector<std::string> done;
    const std::string right = json{{"login", "ann"}, {"password", "key"}}.dump();
    std::thread signIn([&] {
        RawClient connection(server.port());
        connection.send(
            "POST /v1/auth/login HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
            "Content-Length: " +
            std::to_string(right.size()) + "\r\n\r\n" + right);
        const int status = statusOf(connection.readToEnd());
        std::lock_guard lock(mutex);
        done.push_back("sign-in " + std::to_string(status));
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the sign-in waits its turn
    RawClient pull(server.port());
    pull.send(
        "GET /v1/sync/vault HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
        "Authorization: Bearer " +
        token + "\r\n\r\n");
    const int pulled = statusOf(pull.readToEnd());
    {
        std::lock_guard lock(mutex);
        done.push_back("pull " + std::to_string(pulled));
    }
    signIn.join();
    EXPECT_EQ(done, (std::vector<std::string>{"pull 200", "sign-in 200"}));
}

}  // namespace

namespace {

// TLS 1.0 and 1.1 are refused at the handshake; 1.2 and 1.3 are served.
TEST(HubServerTls, OnlyTls12AndLaterAreServed) {
    StoreKind kind("sqlite");
    auto store = kind.open();
    hub::HubService service(*store);
    hub::ServerOptions options;
    options.port = 0;
    options.tls = hub::selfSignedIn(kind.folder() / "tls", "127.0.0.1");
    hub::HubServer server(service, options);
    const std::pair<int, bool> versions[] = {{TLS1_VERSION, false},
                                             {TLS1_1_VERSION, false},
                                             {TLS1_2_VERSION, true},
                                             {TLS1_3_VERSION, true}};
    for (const auto& [version, served] : versions) {
        SSL_CTX* context = SSL_CTX_new(TLS_client_method());
        SSL_CTX_set_security_level(context, 0);  // this client would speak the old ones
        SSL_CTX_set_min_proto_version(context, version);
        SSL_CTX_set_max_proto_version(context, version);
        RawClient connection(server.port());
        SSL* tls = SSL_new(context);
        SSL_set_fd(tls, connection.fd());
        EXPECT_EQ(SSL_connect(tls) == 1, served) << std::hex << version;
        SSL_free(tls);
        SSL_CTX_free(context);
    }
}

}  // namespace
