#pragma once
// HubServer: the hub's routes served over HTTPS (or plain HTTP, for tests on
// loopback) with cpp-httplib, on a fixed pool of threads.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "hub/certificate.h"
#include "hub/hub_service.h"

namespace httplib {
class Server;
}

namespace hub {

struct ServerOptions {
    std::string host = "127.0.0.1";
    int port = 8443;              // 0 picks a free port
    std::optional<TlsFiles> tls;  // none: plain HTTP
    size_t threads = 16;
    size_t maxBodyBytes = 16 << 20;
};

class HubServer {
  public:
    // Binds and starts serving; throws std::runtime_error when it cannot bind.
    HubServer(HubService& service, const ServerOptions& options);
    // Stops accepting, finishes the requests under way.
    ~HubServer();
    HubServer(const HubServer&) = delete;
    HubServer& operator=(const HubServer&) = delete;

    int port() const { return port_; }

  private:
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    int listening_ = -1;  // the listening socket, once bound
};

// "HOST:PORT", "[IPv6]:PORT"; throws std::invalid_argument otherwise.
std::pair<std::string, int> splitListenAddress(const std::string& text);

// 127.0.0.0/8, ::1 and localhost.
bool isLoopbackHost(const std::string& host);

}  // namespace hub
