#pragma once
// Fetches a server's TLS certificate, so that a person can compare its
// fingerprint with the one the server's operator gave them before trusting
// it. Only the handshake happens: no request is sent.
//
// Thread rules: blocking; call it from worker threads only. Safe on many
// threads at once.

#include <chrono>
#include <string>

namespace http {

struct ProbedCertificate {
    // False when no TLS handshake completed (no connection, time-out, not TLS).
    bool reached = false;
    // Lower-case hex SHA-256 of the leaf certificate's DER, the form a pin takes.
    std::string fingerprint;
    // The system's ordinary validation (chain and host name) accepts it.
    bool trusted = false;
};

// `url` is an https URL; its host and port are contacted. `caFile`, for
// tests only, replaces the system's trust anchors.
ProbedCertificate probeCertificate(const std::string& url,
                                   std::chrono::milliseconds timeout = std::chrono::seconds(10),
                                   const std::string& caFile = {});

}  // namespace http
