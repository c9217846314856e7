#include "platform/certificate_probe.h"

#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <memory>
#include <mutex>
#include <optional>

#include "format/hex.h"

namespace http {
namespace {

struct Seen {
    bool validate = false;
    std::string fingerprint;
};

// Stands in for OpenSSL's chain verification to see the leaf certificate;
// when validating, the ordinary verification still decides.
int verifyAndRecord(X509_STORE_CTX* store, void* arg) {
    auto* seen = static_cast<Seen*>(arg);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    X509* leaf = X509_STORE_CTX_get0_cert(store);
    if (leaf != nullptr && X509_digest(leaf, EVP_sha256(), digest, &length) == 1) {
        seen->fingerprint = format::lowerHex({digest, length});
    }
    return seen->validate ? X509_verify_cert(store) : 1;
}

CURLcode recordOnHandshake(CURL*, void* sslContext, void* seen) {
    SSL_CTX_set_cert_verify_callback(static_cast<SSL_CTX*>(sslContext), verifyAndRecord, seen);
    return CURLE_OK;
}

// One TLS handshake, validating as the system does (host name included) or
// not at all; the leaf's fingerprint when it completed, none otherwise.
std::optional<std::string> handshake(const std::string& url, bool validate,
                                     std::chrono::milliseconds timeout, const std::string& caFile) {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), curl_easy_cleanup);
    if (!handle) {
        return std::nullopt;
    }
    CURL* curl = handle.get();
    Seen seen{validate, {}};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_CONNECT_ONLY, 1L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    curl_easy_setopt(curl, CURLOPT_SSL_SESSIONID_CACHE, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, validate ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, validate ? 2L : 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, recordOnHandshake);
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, &seen);
    if (!caFile.empty()) {
        curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
        curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
    }
    if (curl_easy_perform(curl) != CURLE_OK || seen.fingerprint.empty()) {
        return std::nullopt;
    }
    return seen.fingerprint;
}

}  // namespace

ProbedCertificate probeCertificate(const std::string& url, std::chrono::milliseconds timeout,
                                   const std::string& caFile) {
    if (auto trusted = handshake(url, true, timeout, caFile)) {
        return {true, std::move(*trusted), true};
    }
    // Not trusted by the system (self-signed, as the hub makes its own), or
    // not there at all: the second handshake tells which.
    if (auto seen = handshake(url, false, timeout, caFile)) {
        return {true, std::move(*seen), false};
    }
    return {};
}

}  // namespace http
