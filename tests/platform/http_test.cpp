// The HTTPS transport under the hub client and the icon resolver: trust by CA
// and host name, pinning across redirects, https-only redirects, byte limits
// and time-outs, against small local sites.

#include "platform/http.h"
#include "platform/certificate_probe.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/pem.h>

#include <atomic>
#include <memory>
#include <thread>

#include "support/test_tls.h"

namespace {

// One HTTPS (or plain) site on 127.0.0.1 with handlers set by the test.
class Site {
  public:
    // Returns once the server is running, so a test can send requests at once. The host names go
    // into the certificate and have no effect on a plain site.
    explicit Site(bool tls = true, std::vector<std::string> hostNames = {}) {
        if (tls) {
            identity = std::make_unique<testtls::Identity>(hostNames);
            // With -1 OpenSSL measures the text up to its NUL, which suits PEM because it is plain
            // text.
            auto* certBio = BIO_new_mem_buf(identity->certificatePem().data(), -1);
            auto* keyBio = BIO_new_mem_buf(identity->privateKeyPem().data(), -1);
            X509* cert = PEM_read_bio_X509(certBio, nullptr, nullptr, nullptr);
            EVP_PKEY* key = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
            // The server's TLS context takes its own references to the certificate and key, so
            // both can be freed right after.
            server = std::make_unique<httplib::SSLServer>(cert, key);
            X509_free(cert);
            EVP_PKEY_free(key);
            BIO_free(certBio);
            BIO_free(keyBio);
        } else {
            server = std::make_unique<httplib::Server>();
        }
        // Sends small writes at once instead of letting the system gather them, which would blur
        // the timed replies below.
        server->set_tcp_nodelay(true);
        server->Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
            // Counted before the handler runs, so a test that has its reply also sees the hit. The
            // handler is looked up anew for each request, which lets tests replace it after
            // construction.
            ++hits;
            handler(request, response);
        });
        port = server->bind_to_any_port("127.0.0.1");
        // Listening blocks until stop(), so it needs its own thread; the port is bound before
        // that, so its number is already known.
        thread = std::thread([this] { server->listen_after_bind(); });
        // Without the wait, a short test could call stop() before the listening loop has begun.
        while (!server->is_running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~Site() {
        // stop() makes the listening call return. The join must follow, because destroying a
        // thread that is still joinable ends the program, and the thread uses the server until
        // then.
        server->stop();
        thread.join();
    }
    // A missing identity marks a plain site and selects the http scheme.
    std::string url(const std::string& host = "127.0.0.1") const {
        return std::string(identity ? "https" : "http") + "://" + host + ":" + std::to_string(port);
    }

    std::unique_ptr<testtls::Identity> identity;
    std::unique_ptr<httplib::Server> server;
    // Set this before sending the first request, since the server's threads call it without a
    // lock.
    std::function<void(const httplib::Request&, httplib::Response&)> handler =
        [](const httplib::Request&, httplib::Response& response) {
            response.set_content("hello", "text/plain");
        };
    // Atomic because the server's threads increase it while the test reads it.
    std::atomic<int> hits{0};
    int port = 0;
    std::thread thread;
};

// Sets no CA file and no pin, so each test adds the trust it needs; the five seconds keep a failed
// exchange from hanging the run.
http::Request get(const std::string& url) {
    http::Request request;
    request.url = url;
    request.timeout = std::chrono::seconds(5);
    return request;
}

TEST(HttpTest, CaAndHostNameValidationWithoutPin) {
    Site site(true, {"site.test"});
    auto request = get(site.url("localhost") + "/");
    EXPECT_FALSE(http::perform(request).received) << "untrusted CA";

    request.caFile = site.identity->caFile();
    const auto response = http::perform(request);
    EXPECT_TRUE(response.received);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "hello");

    // A name reached through a connection override is checked against the
    // certificate like any other.
    const std::string port = std::to_string(site.port);
    auto named = get("https://site.test:" + port + "/");
    named.caFile = site.identity->caFile();
    // The first host and port are those in the URL, the second pair is where the connection really
    // goes.
    named.connectTo = {"site.test:" + port + ":127.0.0.1:" + port};
    EXPECT_TRUE(http::perform(named).received);
    // Reaches the same server with the same CA file, so the name missing from the certificate is
    // the one thing that can fail it.
    auto otherName = get("https://other.test:" + port + "/");
    otherName.caFile = site.identity->caFile();
    otherName.connectTo = {"other.test:" + port + ":127.0.0.1:" + port};
    EXPECT_FALSE(http::perform(otherName).received);
}

TEST(HttpTest, ACertificateIsReadForAPersonToCompare) {
    Site site(true, {"site.test"});
    // An untrusted certificate does not fail the probe: its fingerprint is still returned, with
    // trusted left false.
    const auto untrusted = http::probeCertificate(site.url("localhost"));
    EXPECT_TRUE(untrusted.reached);
    EXPECT_FALSE(untrusted.trusted);
    EXPECT_EQ(untrusted.fingerprint, site.identity->fingerprint());

    const auto trusted = http::probeCertificate(site.url("localhost"), std::chrono::seconds(5),
                                                site.identity->caFile());
    EXPECT_TRUE(trusted.trusted);
    EXPECT_EQ(trusted.fingerprint, site.identity->fingerprint());
    EXPECT_EQ(site.hits, 0) << "no request is sent";

    EXPECT_FALSE(http::probeCertificate("https://127.0.0.1:1").reached);
    // This site accepts the connection but cannot complete a TLS handshake, so reached means more
    // than an open port.
    Site plain(false);
    EXPECT_FALSE(http::probeCertificate(plain.url()).reached);
}

TEST(HttpTest, PinHoldsAcrossRedirects) {
    Site target;
    Site start;
    start.handler = [&](const httplib::Request&, httplib::Response& response) {
        response.set_redirect(target.url() + "/icon");
    };
    auto request = get(start.url() + "/");
    // No CA file is given, so the single hit on the first site shows that a matching pin is enough
    // by itself.
    request.pin = start.identity->fingerprint();
    request.followHttpsRedirects = true;
    EXPECT_FALSE(http::perform(request).received);
    EXPECT_EQ(start.hits, 1);
    EXPECT_EQ(target.hits, 0) << "the other certificate fails the pin before any request";
}

TEST(HttpTest, RedirectsAreFollowedToHttpsOnly) {
    // Declared before the site whose handler refers to it, so it is destroyed after that server
    // has stopped.
    Site plain(false);
    Site site;
    site.handler = [&](const httplib::Request& request, httplib::Response& response) {
        if (request.path == "/to-https") {
            response.set_redirect(site.url() + "/final");
        } else if (request.path == "/to-http") {
            response.set_redirect(plain.url() + "/final");
        } else {
            response.set_content("final", "text/plain");
        }
    };
    auto request = get(site.url() + "/to-https");
    request.pin = site.identity->fingerprint();
    EXPECT_EQ(http::perform(request).status, 302) << "not followed unless asked";

    request.followHttpsRedirects = true;
    EXPECT_EQ(http::perform(request).body, "final");

    request.url = site.url() + "/to-http";
    // The redirect to http fails the whole exchange; the caller does not get the 302 back as it
    // does when following is off.
    EXPECT_FALSE(http::perform(request).received);
    EXPECT_EQ(plain.hits, 0);

    auto direct = get(plain.url() + "/");
    // Applies to the first address, while the redirect setting governs the hops after it.
    direct.httpsOnly = true;
    EXPECT_FALSE(http::perform(direct).received);
    EXPECT_EQ(plain.hits, 0);
}

TEST(HttpTest, ByteLimitStopsTheBody) {
    Site site;
    const std::string big(100000, 'x');
    site.handler = [&](const httplib::Request& request, httplib::Response& response) {
        if (request.path == "/chunked") {
            response.set_chunked_content_provider(
                "application/octet-stream", [&](size_t, httplib::DataSink& sink) {
                    // Ten writes of 10000 bytes make up the full 100000; the loop ends early once
                    // the client has hung up.
                    for (int i = 0; i < 10 && sink.is_writable(); ++i) {
                        sink.write(big.data(), 10000);
                    }
                    sink.done();
                    return true;
                });
        } else {
            response.set_content(big, "application/octet-stream");
        }
    };
    // The first reply announces its length, the second does not, so the limit must also hold by
    // counting bytes as they arrive.
    for (const std::string path : {"/sized", "/chunked"}) {
        auto request = get(site.url() + path);
        request.pin = site.identity->fingerprint();
        request.maxBytes = big.size();
        EXPECT_EQ(http::perform(request).body.size(), big.size()) << path;
        // The limit is inclusive: 100000 bytes pass at 100000 and fail at 99999, and the part
        // already read is dropped, not returned cut short.
        request.maxBytes = big.size() - 1;
        const auto response = http::perform(request);
        EXPECT_FALSE(response.received) << path;
        EXPECT_TRUE(response.body.empty());
    }
}

// A reply that keeps coming gets through however long it takes; one that
// stops coming fails once nothing has moved for the stall limit; and every
// exchange ends at its overall bound.
TEST(HttpTest, StalledRepliesFailButSlowSteadyOnesGetThrough) {
    using namespace std::chrono_literals;
    // Being constexpr, these can be used in the lambdas without a capture. At 100 ms a piece, the
    // 25 pieces take about 2.5 s and carry 25000 bytes.
    constexpr size_t pieces = 25, pieceSize = 1000;
    Site site;
    site.handler = [](const httplib::Request& request, httplib::Response& response) {
        const bool stalls = request.path == "/stall";
        response.set_chunked_content_provider(
            "text/plain", [stalls](size_t offset, httplib::DataSink& sink) {
                // The offset counts the body bytes already sent, so offset 1000 gives piece 1 and
                // offset 25000 gives piece 25, the end.
                const size_t piece = offset / pieceSize;
                if (piece == pieces) {
                    sink.done();
                    return true;
                }
                // The stalling reply pauses before its second piece, so it breaks off in mid-body,
                // and 3 s is well past the 1 s stall limit.
                std::this_thread::sleep_for(stalls && piece == 1 ? 3s : 100ms);
                const std::string chunk(pieceSize, 'x');
                return sink.write(chunk.data(), chunk.size());
            });
    };
    auto request = get(site.url() + "/trickle");
    request.pin = site.identity->fingerprint();
    request.stallTimeout = 1s;
    // Far longer than either reply takes, so only the stall limit can end these two exchanges.
    request.timeout = 60s;
    const auto response = http::perform(request);
    EXPECT_TRUE(response.received) << "2.5 s of steady progress outlasts a 1 s stall limit";
    EXPECT_EQ(response.body.size(), pieces * pieceSize);

    request.url = site.url() + "/stall";
    EXPECT_FALSE(http::perform(request).received);

    // The limits are swapped: the steady reply never nears a 30 s stall but needs 2.5 s, so the 1
    // s bound cuts it off.
    request.url = site.url() + "/trickle";
    request.stallTimeout = 30s;
    request.timeout = 1s;
    EXPECT_FALSE(http::perform(request).received) << "the overall bound";
}

}  // namespace
