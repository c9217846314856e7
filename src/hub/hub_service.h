#pragma once
// HubService: the hub's routes, apart from HTTP. Takes one request (method,
// path, query, bearer token, body, client address) and gives the reply the
// client of the vault reads: account routes under /v1/auth, /v1/logout, the
// sync routes /v1/sync/COLLECTION and the icons /v1/icon/DOMAIN.
//
// Thread-safe: `handle` runs on many server threads at once.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "hub/store.h"

namespace hub {

struct HubRequest {
    std::string method;
    std::string path;
    std::map<std::string, std::string> query;
    std::string authorization;  // the Authorization header as sent
    std::string body;
    std::string remoteAddress;
    // Set by the server when the request comes back after waiting its turn.
    bool waited = false;
};

struct HubResponse {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    // Not an answer yet: the request waits this long for its turn (see
    // HubLimits::attackSpacing) and is handled again with `waited` set. The
    // server waits on a timer, holding no worker.
    std::chrono::milliseconds retryIn{0};
};

struct HubLimits {
    std::size_t maxBodyBytes = 16 << 20;
    std::size_t maxRecordsPerPush = 500;
    std::size_t maxBlobBytes = 4 << 20;
    std::size_t maxIdBytes = 128;
    int pageLimit = 500;
    // A pull page carries records up to this many bytes (ids and blobs);
    // `more` brings the rest. A larger record still goes, alone.
    std::size_t pageBytes = 4 << 20;
    // What one account may keep (ids and blobs of its records); the operator
    // sets it (vault-hub serve --quota).
    std::int64_t accountQuotaBytes = std::int64_t{256} << 20;
    // Failed sign-ins, counted in the store within the window: per login and
    // client address together (the owner, elsewhere, is never held back by a
    // stranger's guesses), and per address whatever the login or route. An
    // IPv6 address counts by its /64, which one subscriber holds whole.
    // A login failing from many addresses is slowed down, not refused: the
    // addresses that failed it may try again once per `attackSpacing`, and
    // those that did not wait for a turn of their own, one per
    // `attackSpacing` in all, up to `longestWait` ahead (a turn further away
    // is refused: the device's request would time out first).
    int loginFailures = 5;
    int addressFailures = 20;
    int loginUnderAttack = 20;
    std::chrono::milliseconds attackSpacing = std::chrono::seconds(2);
    std::chrono::milliseconds longestWait = std::chrono::seconds(20);
    std::chrono::milliseconds failureWindow = std::chrono::minutes(15);
};

struct Icon {
    std::string type;
    std::string bytes;
};
// What an icon lookup gives: the icon, none, or `busy` when too many lookups
// are running to start one more.
struct IconLookup {
    std::optional<Icon> icon;
    bool busy = false;
};
// A site's icon for an account, by the domain name the device asked for.
using IconSource = std::function<IconLookup(int64_t accountId, const std::string& domain)>;

class HubService {
  public:
    HubService(Store& store, HubLimits limits = {}, IconSource icons = {},
               std::function<int64_t()> clock = {});

    HubResponse handle(const HubRequest& request);
    // Whether the Authorization header names a live token: the server asks
    // before it reads a push's body.
    bool acceptsToken(const std::string& authorization);

    static int64_t systemNow();

    // Argon2id by default; tests put a counting or cheaper one in its place.
    void setKeyHasher(std::function<std::string(std::string_view)> hasher);

  private:
    HubResponse route(const HubRequest& request);
    HubResponse registerAccount(const HubRequest& request);
    HubResponse login(const HubRequest& request);
    HubResponse redeem(const HubRequest& request);
    HubResponse signedIn(int64_t accountId, const std::string& email, const std::string& device);
    std::optional<TokenOwner> bearer(const HubRequest& request);
    HubResponse pull(const TokenOwner& owner, const std::string& collection,
                     const HubRequest& request);
    HubResponse push(const TokenOwner& owner, const std::string& collection,
                     const HubRequest& request);
    HubResponse icon(const TokenOwner& owner, const std::string& domain);
    bool heldBack(const std::string& address);
    void noteFailure(const std::string& address);

    Store& store_;
    HubLimits limits_;
    IconSource icons_;
    std::function<int64_t()> now_;
    std::function<std::string(std::string_view)> hashKey_;
    // Checked when a login is unknown, so that the answer takes as long as for a known one.
    std::string decoyHash_;
};

}  // namespace hub
