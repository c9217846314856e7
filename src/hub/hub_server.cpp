/*
 * Accepts connections and takes each through a chain of asynchronous steps: read the header, read
 * the body, handle the request, write the reply, then either the next header or a short drain and
 * close. A few I/O threads run these steps, while calls into HubService go to the worker pool and
 * post their result back to the connection's strand, so a connection's own members need no lock.
 * The connection counters are shared between connections and sit behind a mutex. HubServer
 * prepares TLS and the listener before it starts any thread, and its destructor winds down in a
 * fixed order.
 */
#include "hub/hub_server.h"

#include <arpa/inet.h>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <array>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "format/hub_wire.h"
#include "format/messages.h"
#include "hub/request_target.h"

namespace hub {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// Reading and writing bytes is cheap: two threads serve every connection,
// while the workers of the pool run the routes.
constexpr int ioThreadCount = 2;
// A refused request may still be sending its body: the reply goes out, then
// a little of the rest is read and dropped so that the client sees the reply
// rather than a reset connection.
constexpr size_t drainBytes = 1 << 20;
constexpr auto drainTime = std::chrono::seconds(1);

std::string errorBody(Message code) {
    return wire::encodeErrorReply(messageText(code)).dump();
}

std::string addressText(const asio::ip::address& address) {
    if (address.is_v6() && address.to_v6().is_v4_mapped()) {
        return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).to_string();
    }
    return address.to_string();
}

std::string text(beast::string_view view) {
    return std::string(view.data(), view.size());
}

}  // namespace

// Shared by the acceptor and every connection; outlives them all.
// Members are destroyed bottom up: connections still queued in `io` go with
// it, and need the counters and the TLS context above it.
struct HubServer::State {
    HubService& service;
    ServerOptions options;
    // Guards perAddress and connections, which are changed from more than one thread.
    std::mutex mutex;
    // Open connections by client address; an address with none has no entry, so the map does not
    // grow with past clients.
    std::map<std::string, size_t> perAddress;
    size_t connections = 0;
    std::optional<asio::ssl::context> tls;
    asio::thread_pool workers;
    asio::io_context io;
    // Built from `io`, so it must be declared after it.
    tcp::acceptor acceptor{io};
    std::vector<std::thread> ioThreads;

    // At least one worker, because a pool without threads would never run a request.
    State(HubService& service, const ServerOptions& options)
        : service(service), options(options), workers(std::max<size_t>(1, options.threads)) {}

    // False when the client already holds its share of connections.
    bool admit(const std::string& address) {
        std::lock_guard lock(mutex);
        // Inserts a zero entry for a new address, which is why a refusal below has to remove it
        // again. With a limit of 64, the 64th connection finds 63 here and is let in; the 65th
        // finds 64 and is refused.
        size_t& mine = perAddress[address];
        if (connections >= options.maxConnections || mine >= options.maxConnectionsPerAddress) {
            if (mine == 0) {
                perAddress.erase(address);
            }
            return false;
        }
        ++mine;
        ++connections;
        return true;
    }

    // Must be called exactly once for each admit that returned true, otherwise the unsigned
    // counters would wrap below zero.
    void leave(const std::string& address) {
        std::lock_guard lock(mutex);
        --connections;
        if (--perAddress[address] == 0) {
            perAddress.erase(address);
        }
    }

    void accept();
};

namespace {

// One client connection, over `Stream` (TCP, or TLS over TCP). Every step is
// an asynchronous operation under the connection's deadline; the connection
// lives as long as one of them is pending.
template <typename Stream>
class Connection : public std::enable_shared_from_this<Connection<Stream>> {
  public:
    // The timer takes its executor from stream_, not from the moved parameter, and so relies on
    // stream_ being declared before turn_. Sharing the strand keeps timer handlers from running
    // beside stream handlers.
    Connection(HubServer::State& server, Stream stream, std::string address)
        : server_(server),
          stream_(std::move(stream)),
          turn_(stream_.get_executor()),
          address_(std::move(address)) {}
    // Runs when the last handler holding `self` is gone, so the slot taken by admit comes back
    // however the connection ended.
    ~Connection() { server_.leave(address_); }

    // Separate from the constructor because shared_from_this works only once a shared_ptr owns the
    // object.
    void start() {
        if constexpr (std::is_same_v<Stream, beast::tcp_stream>) {
            readHeader();
        } else {
            lowest().expires_after(server_.options.headerDeadline);
            stream_.async_handshake(asio::ssl::stream_base::server,
                                    [self = this->shared_from_this()](beast::error_code error) {
                                        // After a failed handshake no further operation is
                                        // started, so the last reference goes and the socket
                                        // closes with it.
                                        if (!error) {
                                            self->readHeader();
                                        }
                                    });
        }
    }

  private:
    beast::tcp_stream& lowest() { return beast::get_lowest_layer(stream_); }

    void readHeader() {
        // A Beast parser handles one message, so each request gets a new one. buffer_ is kept, as
        // it may already hold the first bytes of the next request.
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(server_.options.maxHeaderBytes));
        // A provisional limit: onHeader sets the route's own once the target is known.
        parser_->body_limit(server_.options.maxBodyBytes);
        lowest().expires_after(server_.options.headerDeadline);
        http::async_read_header(stream_, buffer_, *parser_,
                                [self = this->shared_from_this()](beast::error_code error, size_t) {
                                    self->onHeader(error);
                                });
    }

    void onHeader(beast::error_code error) {
        if (error == http::error::header_limit) {
            return refuse(http::status::request_header_fields_too_large,
                          Message::hubRequestTooLarge);
        }
        if (error) {
            return close();  // gone, broken, or too slow
        }
        auto& request = parser_->get();
        target_ = parseTarget(text(request.target()));
        if (!target_) {
            return refuse(http::status::bad_request, Message::hubBadRequest);
        }
        const bool push =
            request.method() == http::verb::post && target_->path.starts_with(wire::syncRoute);
        const size_t limit =
            push ? server_.options.maxBodyBytes : server_.options.maxSmallBodyBytes;
        // A declared length over the limit is refused before the body is read. A chunked body
        // declares none; the limit set below stops it during the read, and onBody answers.
        if (parser_->content_length() && *parser_->content_length() > limit) {
            return refuse(http::status::payload_too_large, Message::hubRequestTooLarge);
        }
        parser_->body_limit(limit);
        if (!push) {
            return readBody();
        }
        // A push may be large: only a device signed in may send one.
        std::string authorization = text(request[http::field::authorization]);
        // The token check calls the service and so runs on a worker, not on an I/O thread. The
        // header value is copied into the task, which then needs nothing from the parser.
        asio::post(server_.workers,
                   [self = this->shared_from_this(), authorization = std::move(authorization)] {
                       const bool accepted = self->server_.service.acceptsToken(authorization);
                       // Back to the strand before touching the stream or the parser.
                       asio::post(self->stream_.get_executor(), [self, accepted] {
                           if (accepted) {
                               self->readBody();
                           } else {
                               self->refuse(http::status::unauthorized, Message::signInAgain);
                           }
                       });
                   });
    }

    void readBody() {
        auto& request = parser_->get();
        // Such a client holds its body back until told to go on. This comes after the length and
        // token checks, so a refused request is never invited to send its body. A parser already
        // done has no body to wait for.
        if (beast::iequals(request[http::field::expect], "100-continue") && !parser_->is_done()) {
            auto proceed =
                std::make_shared<http::response<http::empty_body>>(http::status::continue_, 11);
            lowest().expires_after(server_.options.writeDeadline);
            return http::async_write(
                stream_, *proceed,
                [self = this->shared_from_this(), proceed](beast::error_code error, size_t) {
                    if (!error) {
                        self->readRest();
                    }
                });
        }
        readRest();
    }

    void readRest() {
        lowest().expires_after(server_.options.bodyDeadline);
        http::async_read(stream_, buffer_, *parser_,
                         [self = this->shared_from_this()](beast::error_code error, size_t) {
                             self->onBody(error);
                         });
    }

    void onBody(beast::error_code error) {
        if (error == http::error::body_limit) {
            return refuse(http::status::payload_too_large, Message::hubRequestTooLarge);
        }
        if (error) {
            return close();
        }
        auto& request = parser_->get();
        // Remembered here because the reply is written later, after the worker has finished.
        keepAlive_ = request.keep_alive();
        // The request gets its own copy of what the service needs, and is shared because serve may
        // handle it twice.
        serve(std::make_shared<HubRequest>(HubRequest{
            text(request.method_string()), std::move(target_->path), std::move(target_->query),
            text(request[http::field::authorization]), std::move(request.body()), address_}));
    }

    // Handles the request on a worker. One told to wait for its turn waits on
    // a timer, holding no worker, and is handled again.
    void serve(std::shared_ptr<HubRequest> request) {
        asio::post(server_.workers, [self = this->shared_from_this(), request] {
            auto reply = std::make_shared<HubResponse>(self->server_.service.handle(*request));
            asio::post(self->stream_.get_executor(), [self, request, reply] {
                // `waited` limits this to one wait. A first reply with a retryIn of 300 ms is
                // dropped and the request handled again after 300 ms; the second reply is sent
                // even if it asks for another wait.
                if (reply->retryIn.count() > 0 && !request->waited) {
                    request->waited = true;
                    self->turn_.expires_after(reply->retryIn);
                    return self->turn_.async_wait([self, request](beast::error_code error) {
                        if (!error) {
                            self->serve(request);
                        }
                    });
                }
                self->write(static_cast<http::status>(reply->status), std::move(reply->body),
                            reply->contentType, self->keepAlive_);
            });
        });
    }

    // Answers without reading the rest of the request, then closes.
    void refuse(http::status status, Message code) {
        // Never keeps the connection alive: the unread body would be taken for the start of the
        // next request.
        write(status, errorBody(code), "application/json", false);
    }

    void write(http::status status, std::string body, const std::string& type, bool keepAlive) {
        auto response = std::make_shared<http::response<http::string_body>>(status, 11);
        response->set(http::field::content_type, type);
        response->body() = std::move(body);
        response->keep_alive(keepAlive);
        // Sets Content-Length, by which a client on a kept-alive connection finds the end of the
        // reply.
        response->prepare_payload();
        // A fresh deadline, since the one for the body may have run out while the request was
        // being handled.
        lowest().expires_after(server_.options.writeDeadline);
        http::async_write(stream_, *response,
                          [self = this->shared_from_this(), response, keepAlive](
                              beast::error_code error, size_t) {
                              if (error) {
                                  return self->close();
                              }
                              if (keepAlive) {
                                  return self->readHeader();
                              }
                              self->drain();
                          });
    }

    // Half-closes, reads and drops what the client still sends for a
    // moment, then closes.
    void drain() {
        beast::error_code ignored;
        // Tells the client that the reply is complete while the receiving side stays open. This
        // works below TLS, so what still arrives is dropped without being decrypted.
        lowest().socket().shutdown(tcp::socket::shutdown_send, ignored);
        // Set once for the whole drain. drainSome does not renew it, so a client that sends slowly
        // cannot stretch the time.
        lowest().expires_after(drainTime);
        drainSome(0);
    }

    void drainSome(size_t dropped) {
        auto scratch = std::make_shared<std::array<char, 16384>>();
        lowest().async_read_some(asio::buffer(*scratch),
                                 [self = this->shared_from_this(), scratch, dropped](
                                     beast::error_code error, size_t bytes) {
                                     // Ends on an error, the deadline or the byte limit: at 16384
                                     // bytes a read, the 64th full read reaches 1 MiB and closes.
                                     if (!error && dropped + bytes < drainBytes) {
                                         self->drainSome(dropped + bytes);
                                     } else {
                                         self->close();
                                     }
                                 });
    }

    // Errors from the shutdown are ignored, as the client may already be gone.
    void close() {
        beast::error_code ignored;
        lowest().socket().shutdown(tcp::socket::shutdown_both, ignored);
        lowest().close();
    }

    HubServer::State& server_;
    Stream stream_;
    asio::steady_timer turn_;
    std::string address_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::optional<RequestTarget> target_;
    bool keepAlive_ = false;
};

}  // namespace

void HubServer::State::accept() {
    // Each socket gets its own strand, so the handlers of one connection never overlap although
    // several threads run `io`.
    acceptor.async_accept(
        asio::make_strand(io), [this](beast::error_code error, tcp::socket socket) {
            // Closing the acceptor ends the pending accept with this error; returning without
            // another accept() ends the loop.
            if (error == asio::error::operation_aborted) {
                return;  // stopping
            }
            if (!error) {
                beast::error_code ignored;
                socket.set_option(tcp::no_delay(true), ignored);
                // Fails when the client has already disconnected. There is then no address to
                // count, and the socket is closed as it goes out of scope.
                const auto peer = socket.remote_endpoint(ignored);
                const std::string address = ignored ? std::string() : addressText(peer.address());
                // The error is tested first, so admit takes a slot only when a Connection follows
                // to give it back.
                if (!ignored && admit(address)) {
                    beast::tcp_stream stream(std::move(socket));
                    if (tls) {
                        std::make_shared<Connection<beast::ssl_stream<beast::tcp_stream>>>(
                            *this, beast::ssl_stream<beast::tcp_stream>(std::move(stream), *tls),
                            address)
                            ->start();
                    } else {
                        std::make_shared<Connection<beast::tcp_stream>>(*this, std::move(stream),
                                                                        address)
                            ->start();
                    }
                }
            }
            accept();
        });
}

// Throws before any thread is started, so a failed start leaves none to join.
HubServer::HubServer(HubService& service, const ServerOptions& options)
    : state_(std::make_unique<State>(service, options)) {
    State& s = *state_;
    if (options.tls) {
        s.tls.emplace(asio::ssl::context::tls_server);
        s.tls->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                           asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                           asio::ssl::context::no_tlsv1_1 | asio::ssl::context::single_dh_use);
        SSL_CTX_set_min_proto_version(s.tls->native_handle(), TLS1_2_VERSION);
        beast::error_code error;
        s.tls->use_certificate_chain_file(options.tls->certificate.string(), error);
        if (!error) {
            s.tls->use_private_key_file(options.tls->key.string(), asio::ssl::context::pem, error);
        }
        // Two files that each load well may still not belong together; this compares the key with
        // the certificate.
        if (error || SSL_CTX_check_private_key(s.tls->native_handle()) != 1) {
            throw std::runtime_error("cannot use the certificate " +
                                     options.tls->certificate.string() + " with its key");
        }
    }
    beast::error_code error;
    // make_address reads numeric addresses and looks up no names, so "localhost" is translated
    // here and any other host name ends in the error below. From here on each step runs only if
    // the one before succeeded, which keeps the first error for the message.
    const auto address =
        asio::ip::make_address(options.host == "localhost" ? "127.0.0.1" : options.host, error);
    const tcp::endpoint endpoint(address, static_cast<unsigned short>(options.port));
    if (!error) {
        s.acceptor.open(endpoint.protocol(), error);
    }
    if (!error && address.is_v6() && address.to_v6().is_unspecified()) {
        s.acceptor.set_option(asio::ip::v6_only(false), error);  // [::] takes IPv4 too
    }
    if (!error) {
        // Has to precede bind. It lets a restarted hub take its port again while old connections
        // are still in TIME_WAIT.
        s.acceptor.set_option(tcp::acceptor::reuse_address(true), error);
    }
    if (!error) {
        s.acceptor.bind(endpoint, error);
    }
    if (!error) {
        s.acceptor.listen(asio::socket_base::max_listen_connections, error);
    }
    if (error) {
        throw std::runtime_error("cannot listen on " + options.host + ":" +
                                 std::to_string(options.port) + ": " + error.message());
    }
    // The first accept is queued before the threads start, because io.run() returns at once when
    // there is no work.
    s.accept();
    for (int i = 0; i < ioThreadCount; ++i) {
        s.ioThreads.emplace_back([&s] { s.io.run(); });
    }
}

// The order matters: the I/O threads are joined before the State they use is destroyed.
HubServer::~HubServer() {
    State& s = *state_;
    asio::post(s.io, [&s] {
        beast::error_code ignored;
        s.acceptor.close(ignored);
    });
    s.workers.join();  // the requests being handled finish
    // Makes run() return without waiting for pending reads, so idle connections do not hold up the
    // shutdown.
    s.io.stop();
    for (auto& thread : s.ioThreads) {
        thread.join();
    }
}

// Asks the socket rather than the options, so that port 0 gives the port the system picked.
// Returns 0 if the socket cannot tell.
int HubServer::port() const {
    beast::error_code ignored;
    return state_->acceptor.local_endpoint(ignored).port();
}

// Splits at the last colon, as an IPv6 host has colons of its own: "[::1]:8443" gives "::1" and
// 8443.
std::pair<std::string, int> splitListenAddress(const std::string& text) {
    const auto colon = text.rfind(':');
    // Also rules out an empty host and an empty port, which front(), back() and stoi below depend
    // on.
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) {
        throw std::invalid_argument("listen address must be HOST:PORT");
    }
    std::string host = text.substr(0, colon);
    if (host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    } else if (host.find(':') != std::string::npos) {
        throw std::invalid_argument("write an IPv6 address in brackets: [ADDRESS]:PORT");
    }
    const std::string port = text.substr(colon + 1);
    // Digits and length are checked before stoi, so it sees at most 99999 and can neither fail nor
    // overflow; 65536 is then refused by value.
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
