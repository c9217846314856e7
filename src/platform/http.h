#pragma once
// One blocking HTTPS exchange on libcurl: the single place that knows about
// TLS, certificate pinning, redirects, byte limits and time-outs. Serves the
// hub client and the icon resolver; call it from worker threads only.
//
// Thread-safe: every call uses its own handle; `perform` may run on many
// threads at once.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace http {

struct Request {
    std::string method = "GET";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    // Sent as the body when present (a POST without one sends none).
    std::optional<std::string> body;

    // Give up once no byte has moved either way for `stallTimeout` (checked
    // about once a second), so a large reply still arriving slowly is never
    // cut off; and in any case once the whole exchange has taken `timeout`,
    // or the connection is not up after `connectTimeout`.
    std::chrono::milliseconds stallTimeout{30000};
    std::chrono::milliseconds timeout{600000};
    std::chrono::milliseconds connectTimeout{10000};

    // Lower-case hex SHA-256 of the leaf certificate's DER. When set, it is
    // checked inside the handshake and again before every request on a
    // reused connection; chain and host-name validation are then skipped.
    // When empty, the normal CA and host-name validation applies.
    std::string pin;

    // Stop reading (and fail) once the body passes this many bytes; 0 = no limit.
    std::size_t maxBytes = 0;
    // Follow redirects, to https addresses only.
    bool followHttpsRedirects = false;
    // Refuse anything but https, before any network access.
    bool httpsOnly = false;
    // Connect only to public internet addresses (platform/public_address.h):
    // each address is checked after name resolution, for redirects too, and
    // no proxy is used, so a name cannot lead the request into the local
    // network.
    bool publicAddressesOnly = false;

    // Test seams, never set by production code: a PEM file of trust anchors
    // used in place of the system ones, and connection overrides in libcurl's
    // CONNECT_TO form "HOST:PORT:CONNECT-TO-HOST:CONNECT-TO-PORT" (so a
    // request for https://site.test/ can reach a test server on 127.0.0.1).
    std::string caFile;
    std::vector<std::string> connectTo;
};

struct Response {
    // False when no HTTP response arrived (no connection, time-out or stall,
    // TLS or pin failure, byte limit passed, refused scheme).
    bool received = false;
    long status = 0;
    std::string body;
};

Response perform(const Request& request);

}  // namespace http
