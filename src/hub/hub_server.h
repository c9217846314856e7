#pragma once
// HubServer: the hub's routes served over HTTPS (or plain HTTP, for tests on
// loopback). Connections are event-driven (Boost.Beast on Asio): reading a
// request and writing its reply hold no thread, so idle kept-alive and slow
// clients cost a socket each and never a worker. Only a complete request
// reaches the pool of workers that runs HubService. Every request must bring
// its headers, then its body, within a deadline; headers and bodies have
// byte limits, the body's chosen by route before it is read, and a push is
// read only once its token is accepted.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "hub/certificate.h"
#include "hub/hub_service.h"

namespace hub {

struct ServerOptions {
    std::string host = "127.0.0.1";
    int port = 8443;              // 0 picks a free port
    std::optional<TlsFiles> tls;  // none: plain HTTP
    size_t threads = 16;          // requests handled at once
    size_t maxBodyBytes = 16 << 20;
    // Every route but a push carries a small body (an account request is a
    // few hundred bytes).
    size_t maxSmallBodyBytes = 4096;
    // The request line and every header line together.
    size_t maxHeaderBytes = 16384;
    // From the end of the previous reply (or the connection's start, TLS
    // handshake included) to the end of the headers; then to the end of the body.
    std::chrono::milliseconds headerDeadline = std::chrono::seconds(10);
    std::chrono::milliseconds bodyDeadline = std::chrono::seconds(60);
    std::chrono::milliseconds writeDeadline = std::chrono::seconds(60);
    size_t maxConnections = 4096;
    size_t maxConnectionsPerAddress = 64;
};

class HubServer {
  public:
    // Binds and starts serving; throws std::runtime_error when it cannot bind
    // or use the certificate.
    HubServer(HubService& service, const ServerOptions& options);
    // Stops accepting and waits for the requests being handled.
    ~HubServer();
    HubServer(const HubServer&) = delete;
    HubServer& operator=(const HubServer&) = delete;

    int port() const;

    // What the listener and every connection share (in the source).
    struct State;

  private:
    std::unique_ptr<State> state_;
};

// "HOST:PORT", "[IPv6]:PORT"; throws std::invalid_argument otherwise.
std::pair<std::string, int> splitListenAddress(const std::string& text);

// 127.0.0.0/8, ::1 and localhost.
bool isLoopbackHost(const std::string& host);

}  // namespace hub
