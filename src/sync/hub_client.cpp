/*
 * Sends requests to one hub and turns its replies into values or VaultErrors. Sign-in, pull and
 * push encode their request with the wire functions and go through call, which sends it and lets
 * readHubReply judge the status; data uses send directly and returns the raw status and bytes. The
 * constructor decides once whether the address is acceptable, and send checks that decision before
 * every request. The token and the account may change while other threads send, so a mutex guards
 * both.
 */
#include "sync/hub_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include <arpa/inet.h>
#include <nlohmann/json.hpp>

#include "format/outside_json.h"
#include "format/unicode.h"
#include "platform/http.h"
#include "vault/crypto.h"
#include "vault/vault_error.h"

using nlohmann::json;

namespace {

// The most records one page of a pull asks for.
constexpr int64_t pageLimit = 500;

bool loopbackHost(std::string host) {
    std::transform(host.begin(), host.end(), host.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (host == "localhost") {
        return true;
    }
    // An IPv6 host arrives in brackets, as in "[::1]", and inet_pton wants the bare address.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        in6_addr address{};
        return inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), &address) == 1 &&
               IN6_IS_ADDR_LOOPBACK(&address);
    }
    in_addr address{};
    return inet_pton(AF_INET, host.c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}

}  // namespace

bool hubAddressAllowed(const std::string& url) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
        return false;
    }
    char* scheme = nullptr;
    char* host = nullptr;
    bool allowed = false;
    if (curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK) {
        const std::string name = scheme;
        allowed = name == "https" || (name == "http" && loopbackHost(host));
    }
    // Both strings belong to libcurl's allocator. Either may still be null here, which curl_free
    // accepts.
    curl_free(scheme);
    curl_free(host);
    return allowed;
}

// `received` tells a missing reply from a failing one, which has a status of its own.
struct HubClient::Reply {
    bool received = false;
    long status = 0;
    std::string bytes;
};

// allowed_ is computed from base_, not from `url`, which has been moved from by then. That relies
// on base_ being declared before allowed_ in the class.
HubClient::HubClient(std::string url, const std::string& fingerprint, std::string token)
    : base_(std::move(url)), allowed_(hubAddressAllowed(base_)), token_(std::move(token)) {
    pin_.reserve(fingerprint.size());
    // hubAddressAllowed covers the address; the fingerprint is only brought to lower case here, so
    // that either spelling of the hex digits gives the same pin.
    for (unsigned char c : fingerprint) {
        pin_ += static_cast<char>(std::tolower(c));
    }
}

// Returns a copy made under the lock; a reference could be read while setToken replaces the
// string.
std::string HubClient::token() const {
    std::lock_guard lock(tokenMutex_);
    return token_;
}

void HubClient::setToken(std::string token) {
    std::lock_guard lock(tokenMutex_);
    token_ = std::move(token);
}

std::string HubClient::account() const {
    std::lock_guard lock(tokenMutex_);
    return account_;
}

void HubClient::setAccount(std::string account) {
    std::lock_guard lock(tokenMutex_);
    account_ = std::move(account);
}

HubClient::Reply HubClient::send(const std::string& method, const std::string& path,
                                 const std::string* jsonBody, std::size_t maxBytes) const {
    // The default Reply has `received` false, so callers treat a refused address exactly like a
    // hub that cannot be reached.
    if (!allowed_) {
        return {};
    }
    http::Request request;
    request.method = method;
    request.url = base_ + path;
    // A large page may arrive slowly; only a hub that stops sending fails.
    request.stallTimeout = std::chrono::seconds(30);
    request.timeout = std::chrono::minutes(10);
    request.maxBytes = maxBytes;
    request.pin = pin_;
    // One copy of the token serves both the test and the header, so a setToken in between cannot
    // mix two values. With no token the header is left out, as before the first sign-in.
    if (const std::string token = this->token(); !token.empty()) {
        request.headers.emplace_back("Authorization", std::string(wire::bearerPrefix) + token);
    }
    if (jsonBody != nullptr) {
        request.headers.emplace_back("Content-Type", "application/json");
        request.body = *jsonBody;
    }
    http::Response response = http::perform(request);
    return {response.received, response.status, std::move(response.body)};
}

// Throws noConnection only when no reply came; any reply, whatever its status, is left to
// readHubReply.
json HubClient::call(const std::string& method, const std::string& path, const json* body) const {
    std::string serialised;
    if (body != nullptr) {
        serialised = body->dump();  // throws before anything is sent
    }
    const Reply reply = send(method, path, body != nullptr ? &serialised : nullptr, maxReplyBytes);
    if (!reply.received) {
        throw VaultError(Message::noConnection);
    }
    return readHubReply(path, reply.status, reply.bytes);
}

// The order of the tests matters: statuses with a fixed meaning come first, then success, then the
// hub's own words, and last the bare number.
json readHubReply(const std::string& path, long status, const std::string& bytes) {
    json object = format::parseOutsideJson(bytes);
    // A body such as a proxy's HTML error page becomes an empty object, so the status alone
    // decides what happens next.
    if (!object.is_object()) {
        object = json::object();
    }
    if (status == 401) {
        // The same 401 means three things: a wrong login or password here, a refused code on the
        // other authentication routes, and an expired or invalid sign-in anywhere else. The exact
        // route is compared before the prefix so that it keeps its own message.
        if (path == wire::loginRoute) {
            throw VaultError(Message::wrongLogin);
        }
        if (path.starts_with(wire::authRoutes)) {
            throw VaultError(Message::codeRejected);
        }
        throw VaultError(Message::signInAgain);
    }
    if (status == 403 && path == wire::registerRoute) {
        throw VaultError(Message::wrongInvite);
    }
    if (status == 409) {
        throw VaultError(Message::loginTaken);
    }
    if (status == 429) {
        throw VaultError(Message::tooManyAttempts);
    }
    if (status == 507) {
        throw VaultError(Message::hubAccountFull);  // in the device's own language
    }
    // Anything outside 200 to 299 is a failure, redirects included: a 302 falls through to the
    // messages below.
    if (status >= 200 && status <= 299) {
        return object;
    }
    // The hub words other refusals itself; a reply without words gets its status.
    if (std::string error = wire::decodeErrorReply(object); !error.empty()) {
        throw VaultError(Message::hubSaid, std::move(error));
    }
    throw VaultError(Message::hubStatus, std::to_string(status));
}

HubClient::Account HubClient::registerAccount(const std::string& login, const std::string& password,
                                              const std::string& invite,
                                              const std::string& device) const {
    // The request carries the key derived from login and password in place of the password.
    // login() builds the same pair, and the two must stay alike, or a registered account could not
    // be signed in to.
    const json body = wire::encodeRegisterRequest(
        {unicode::lowercase(login), crypto::authKey(login, password), invite, device});
    return wire::decodeAccountReply(call("POST", std::string(wire::registerRoute), &body));
}

HubClient::Account HubClient::login(const std::string& login, const std::string& password,
                                    const std::string& device) const {
    const json body = wire::encodeLoginRequest(
        {unicode::lowercase(login), crypto::authKey(login, password), device});
    return wire::decodeAccountReply(call("POST", std::string(wire::loginRoute), &body));
}

HubClient::Account HubClient::redeem(const std::string& code, const std::string& device) const {
    const json body = wire::encodeRedeemRequest({code, device});
    return wire::decodeAccountReply(call("POST", std::string(wire::redeemRoute), &body));
}

// Skips readHubReply, so a 404 comes back as a status for the caller to judge instead of an
// exception.
HubClient::Data HubClient::data(const std::string& method, const std::string& path,
                                std::size_t maxBytes) const {
    Reply reply = send(method, path, nullptr, maxBytes);
    if (!reply.received) {
        return {};
    }
    return {reply.status, std::move(reply.bytes)};
}

wire::PullPage HubClient::pull(const std::string& collection, int64_t since,
                               const std::optional<std::string>& only, int64_t seen) const {
    const json reply = call("GET", wire::encodePullTarget(collection, {since, pageLimit, seen}));
    wire::PullPage page = wire::decodePullPage(reply, since);
    // The filter runs on the decoded page, while the cursor and the "more" flag still describe the
    // whole page. An empty result therefore does not prove that the record is absent from later
    // pages.
    if (only) {
        std::erase_if(page.items, [&](const RemoteItem& item) { return item.id != *only; });
    }
    return page;
}

// Sends all items in a single request; splitting a long list into chunks is up to the caller.
std::vector<PushResult> HubClient::push(const std::string& collection, const json& items) const {
    const json body = wire::encodePushBody(items);
    return wire::decodePushReply(call("POST", std::string(wire::syncRoute) + collection, &body));
}
