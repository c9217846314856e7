#include "platform/http.h"

#include "format/hex.h"
#include "platform/public_address.h"

#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include <strings.h>

namespace http {
namespace {

void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string fingerprint(X509* cert) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (cert == nullptr || X509_digest(cert, EVP_sha256(), digest, &length) != 1) {
        return {};
    }
    return format::lowerHex({digest, length});
}

// Replaces OpenSSL's whole chain verification: the leaf certificate must carry
// the pinned fingerprint, nothing else is consulted. Failing here aborts the
// handshake, so not a byte of the request is sent.
int verifyPinned(X509_STORE_CTX* store, void* arg) {
    const auto* pin = static_cast<const std::string*>(arg);
    const bool ok = fingerprint(X509_STORE_CTX_get0_cert(store)) == *pin;
    if (!ok) {
        X509_STORE_CTX_set_error(store, X509_V_ERR_CERT_REJECTED);
    }
    return ok ? 1 : 0;
}

CURLcode onSslContext(CURL*, void* sslContext, void* pin) {
    auto* context = static_cast<SSL_CTX*>(sslContext);
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_cert_verify_callback(context, verifyPinned, pin);
    return CURLE_OK;
}

struct Exchange {
    CURL* curl = nullptr;
    const Request* request = nullptr;
    std::string body;
    bool overLimit = false;
    // Bytes moved either way at the last progress call, and when that changed.
    curl_off_t moved = -1;
    std::chrono::steady_clock::time_point lastMove;
};

// Runs before every request, including those on a reused connection or a
// resumed session that skipped the handshake callback.
int beforeRequest(void* arg, char*, char*, int, int) {
    auto* exchange = static_cast<Exchange*>(arg);
    if (exchange->request->pin.empty()) {
        return CURL_PREREQFUNC_OK;
    }
    curl_tlssessioninfo* info = nullptr;
    if (curl_easy_getinfo(exchange->curl, CURLINFO_TLS_SSL_PTR, &info) != CURLE_OK ||
        info == nullptr || info->backend != CURLSSLBACKEND_OPENSSL || info->internals == nullptr) {
        return CURL_PREREQFUNC_ABORT;  // a pinned hub is never spoken to without TLS
    }
    X509* peer = SSL_get0_peer_certificate(static_cast<SSL*>(info->internals));
    return fingerprint(peer) == exchange->request->pin ? CURL_PREREQFUNC_OK : CURL_PREREQFUNC_ABORT;
}

curl_socket_t openPublicOnly(void*, curlsocktype, curl_sockaddr* address) {
    if (!platform::isPublicAddress(&address->addr)) {
        return CURL_SOCKET_BAD;
    }
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

size_t onBody(char* data, size_t size, size_t count, void* arg) {
    auto* exchange = static_cast<Exchange*>(arg);
    const size_t length = size * count;
    const size_t limit = exchange->request->maxBytes;
    if (limit != 0 && exchange->body.size() + length > limit) {
        exchange->overLimit = true;
        return 0;  // makes libcurl stop reading
    }
    exchange->body.append(data, length);
    return length;
}

// libcurl calls this often while bytes move and about once a second while
// none do; a non-zero result aborts the exchange.
int onProgress(void* arg, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
    auto* exchange = static_cast<Exchange*>(arg);
    const auto now = std::chrono::steady_clock::now();
    if (received + sent != exchange->moved) {
        exchange->moved = received + sent;
        exchange->lastMove = now;
        return 0;
    }
    return now - exchange->lastMove > exchange->request->stallTimeout ? 1 : 0;
}

bool startsWithHttps(const std::string& url) {
    static const std::string scheme = "https://";
    if (url.size() < scheme.size()) {
        return false;
    }
    return std::equal(scheme.begin(), scheme.end(), url.begin(), [](char a, char b) {
        return a == std::tolower(static_cast<unsigned char>(b));
    });
}

struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

void append(Slist& list, const std::string& line) {
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (grown != nullptr) {
        list.release();
        list.reset(grown);
    }
}

// A line break in a header would let its value write further headers.
bool headersWellFormed(const Request& request) {
    return std::none_of(request.headers.begin(), request.headers.end(), [](const auto& header) {
        return (header.first + header.second).find_first_of(std::string("\r\n\0", 3)) !=
               std::string::npos;
    });
}

bool hasHeader(const Request& request, const char* name) {
    return std::any_of(request.headers.begin(), request.headers.end(), [&](const auto& header) {
        return strcasecmp(header.first.c_str(), name) == 0;
    });
}

}  // namespace

Response perform(const Request& request) {
    if ((request.httpsOnly && !startsWithHttps(request.url)) || !headersWellFormed(request)) {
        return {};
    }
    globalInit();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), curl_easy_cleanup);
    if (!handle) {
        return {};
    }
    CURL* curl = handle.get();
    Exchange exchange{curl, &request, {}, false, -1, std::chrono::steady_clock::now()};

    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(request.connectTimeout.count()));
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, request.httpsOnly ? "https" : "http,https");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &exchange);
    curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, beforeRequest);
    curl_easy_setopt(curl, CURLOPT_PREREQDATA, &exchange);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &exchange);

    if (request.publicAddressesOnly) {
        curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, openPublicOnly);
        curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    }

    if (request.followHttpsRedirects) {
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
        curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    }

    if (!request.pin.empty()) {
        // The chain and host name are replaced by the pin, checked in the
        // handshake; no session is resumed past that check.
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
        curl_easy_setopt(curl, CURLOPT_SSL_SESSIONID_CACHE, 0L);
        curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, onSslContext);
        curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, const_cast<std::string*>(&request.pin));
    } else if (!request.caFile.empty()) {
        curl_easy_setopt(curl, CURLOPT_CAINFO, request.caFile.c_str());
        curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
    }

    Slist connectTo;
    for (const auto& line : request.connectTo) {
        append(connectTo, line);
    }
    if (connectTo) {
        curl_easy_setopt(curl, CURLOPT_CONNECT_TO, connectTo.get());
    }

    Slist headers;
    for (const auto& [name, value] : request.headers) {
        append(headers, name + ": " + value);
    }
    if (request.method == "GET") {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "HEAD") {
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else {
        // A POST always states its length, zero included, so the server does
        // not wait for a body that never comes.
        static const std::string none;
        const std::string& body = request.body ? *request.body : none;
        if (request.body || request.method == "POST") {
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(body.size()));
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
            // Only the caller's headers describe the body: no form type, no
            // 100-continue round trip.
            if (!hasHeader(request, "Content-Type")) {
                append(headers, "Content-Type:");
            }
            append(headers, "Expect:");
        }
        if (request.method != "POST") {
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        }
    }
    if (headers) {
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    }

    const CURLcode result = curl_easy_perform(curl);
    Response response;
    if (result != CURLE_OK || exchange.overLimit) {
        return response;
    }
    response.received = true;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
    response.body = std::move(exchange.body);
    return response;
}

}  // namespace http
