#pragma once
// HubClient: the one client of the hub. Builds JSON requests on the HTTPS
// transport, carries the bearer token, pins the server certificate when a
// fingerprint is configured, and turns failing replies into the user's
// messages. Also the sync routes (pull, push) and a raw fetch for icons.
//
// Every network call blocks: run it off the main thread. Calls may run on
// several threads at once; the token is read once per request.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "format/hub_wire.h"

// Whether `url` may serve as a hub address: any https address, and plain
// http only on a loopback host (127.0.0.0/8, ::1, localhost), since the token
// and the authentication key would otherwise cross the network in the clear.
bool hubAddressAllowed(const std::string& url);

// The JSON object of a reply the hub sent to `path` (an empty object when the
// body is not one); throws VaultError with the user's message for a failing status.
nlohmann::json readHubReply(const std::string& path, long status, const std::string& bytes);

class HubClient {
  public:
    using Account = wire::AccountReply;
    struct Data {
        long status = 0;
        std::string bytes;
    };

    // `fingerprint` is the hex SHA-256 of the hub's certificate, any case;
    // empty means ordinary certificate validation. A base that
    // hubAddressAllowed refuses is never contacted: every call then fails as
    // if the hub were unreachable.
    HubClient(std::string url, const std::string& fingerprint, std::string token = {});

    const std::string& base() const { return base_; }
    const std::string& pin() const { return pin_; }
    std::string token() const;
    void setToken(std::string token);
    // The account the token signs in to, as the hub named it at sign-in
    // (its e-mail address); empty when unknown. The sync keeps its
    // bookkeeping per hub address and account.
    std::string account() const;
    void setAccount(std::string account);

    // The most any reply may carry, far above a full page of records: a
    // larger one fails like a broken connection.
    static constexpr std::size_t maxReplyBytes = 64u << 20;

    // The reply's JSON object (empty when the body is not one); throws
    // VaultError with the user's message for a failing reply or transport.
    nlohmann::json call(const std::string& method, const std::string& path,
                        const nlohmann::json* body = nullptr) const;

    Account registerAccount(const std::string& login, const std::string& password,
                            const std::string& invite, const std::string& device) const;
    Account login(const std::string& login, const std::string& password,
                  const std::string& device) const;
    Account redeem(const std::string& code, const std::string& device) const;

    // Status 0 and no bytes when no reply arrived, or when it passed
    // `maxBytes`; never throws.
    Data data(const std::string& method, const std::string& path,
              std::size_t maxBytes = maxReplyBytes) const;

    // One page of a collection after the cursor `since`; with `only`, just
    // the records with that id (the request is the same). `seen` is the
    // highest sequence number the hub ever gave this device for the account
    // (0: none): a hub whose numbers are all below it lost records (it was
    // restored from an older copy) and answers from the start with "reset".
    wire::PullPage pull(const std::string& collection, int64_t since,
                        const std::optional<std::string>& only = std::nullopt,
                        int64_t seen = 0) const;
    // `items` is a JSON array of pushed records.
    std::vector<PushResult> push(const std::string& collection, const nlohmann::json& items) const;

  private:
    struct Reply;
    Reply send(const std::string& method, const std::string& path, const std::string* jsonBody,
               std::size_t maxBytes) const;

    std::string base_;
    std::string pin_;
    bool allowed_;
    mutable std::mutex tokenMutex_;
    std::string token_;
    std::string account_;
};
