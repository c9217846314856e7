/*
 * Turns HTTP requests into plain HubRequest values, passes them to the HubService and writes its
 * replies back through httplib. The constructor does the setup in order: kind of server, limits,
 * routes, error texts, binding, then a background thread that accepts connections. It returns once
 * that thread is serving, and the destructor stops the server and joins it. Two free functions
 * split a listen address and tell whether a host is loopback.
 */
#include "hub/hub_server.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <sys/socket.h>

#include <stdexcept>

#include "vault/messages.h"

namespace hub {
namespace {

HubRequest toHubRequest(const httplib::Request& request) {
    HubRequest out{
        request.method, request.path,       {}, request.get_header_value("Authorization"),
        request.body,   request.remote_addr};
    for (const auto& [name, value] : request.params) {
        out.query.emplace(name, value);  // the first of repeated names counts
    }
    return out;
}

}  // namespace

// The request handler keeps a reference to `service`, so the service must outlive this object.
// Handlers run on the pool's threads, several at once.
HubServer::HubServer(HubService& service, const ServerOptions& options) {
    if (options.tls) {
        server_ = std::make_unique<httplib::SSLServer>(options.tls->certificate.c_str(),
                                                       options.tls->key.c_str());
        if (!server_->is_valid()) {
            throw std::runtime_error("cannot use the certificate " +
                                     options.tls->certificate.string() + " with its key");
        }
    } else {
        server_ = std::make_unique<httplib::Server>();
    }
    const size_t threads = std::max<size_t>(1, options.threads);
    server_->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    server_->set_tcp_nodelay(true);
    server_->set_payload_max_length(options.maxBodyBytes);
    // An idle or slow client holds a worker thread: keep such waits short.
    server_->set_keep_alive_timeout(2);
    server_->set_read_timeout(10, 0);
    server_->set_write_timeout(10, 0);
    auto handler = [&service](const httplib::Request& request, httplib::Response& response) {
        HubResponse reply = service.handle(toHubRequest(request));
        response.status = reply.status;
        response.set_content(std::move(reply.body), reply.contentType);
    };
    server_->Get(".*", handler);
    server_->Post(".*", handler);
    server_->Put(".*", handler);
    server_->Delete(".*", handler);
    server_->Patch(".*", handler);
    // Failures httplib answers itself (an oversized body, a bad request line)
    // still carry a text a person can read.
    server_->set_error_handler([](const httplib::Request&, httplib::Response& response) {
        // httplib also runs this for the service's own error replies. Those already have a JSON
        // body, which must stay as it is.
        if (!response.body.empty()) {
            return;
        }
        const Message code = response.status == 413   ? Message::HubRequestTooLarge
                             : response.status == 404 ? Message::HubNoSuchAddress
                                                      : Message::HubBadRequest;
        response.set_content(std::string("{\"error\":\"") + messageText(code) + "\"}",
                             "application/json");
    });

    // httplib listens with a backlog of 5, too short for many devices
    // connecting at once: the listening socket is widened once bound.
    server_->set_socket_options([this](socket_t sock) {
        // Setting a callback replaces httplib's default socket options, so they are applied here
        // by hand.
        httplib::default_socket_options(sock);
        listening_ = sock;
    });
    if (options.port == 0) {
        port_ = server_->bind_to_any_port(options.host);
    } else if (server_->bind_to_port(options.host, options.port)) {
        port_ = options.port;
    }
    // bind_to_any_port gives -1 on failure and a failed bind_to_port leaves the initial 0, so one
    // test covers both.
    if (port_ <= 0) {
        throw std::runtime_error("cannot listen on " + options.host + ":" +
                                 std::to_string(options.port));
    }
    if (listening_ >= 0) {
        ::listen(listening_, SOMAXCONN);
    }
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() has no effect on a server that is not running yet, so destroying this object too
    // early would leave join() waiting.
    while (!server_->is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

HubServer::~HubServer() {
    server_->stop();
    thread_.join();
}

std::pair<std::string, int> splitListenAddress(const std::string& text) {
    const auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) {
        throw std::invalid_argument("listen address must be HOST:PORT");
    }
    std::string host = text.substr(0, colon);
    // "[::1]:8443" splits at the last colon into "[::1]" and "8443", and the brackets are dropped.
    // "::1:8443" would leave "::1" without brackets, which is refused because its end is
    // ambiguous.
    if (host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    } else if (host.find(':') != std::string::npos) {
        throw std::invalid_argument("write an IPv6 address in brackets: [ADDRESS]:PORT");
    }
    const std::string port = text.substr(colon + 1);
    // The port is not empty here. Digits only, and at most five, keep stoi from throwing: 99999
    // fits an int and then fails the range test.
    if (port.find_first_not_of("0123456789") != std::string::npos || port.size() > 5 ||
        std::stoi(port) > 65535) {
        throw std::invalid_argument("listen port must be a number from 0 to 65535");
    }
    return {host, std::stoi(port)};
}

bool isLoopbackHost(const std::string& host) {
    if (host == "localhost" || host == "::1") {
        return true;
    }
    in_addr address{};
    return inet_pton(AF_INET, host.c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}

}  // namespace hub
