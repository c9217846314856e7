#pragma once
// TestHub: the real hub service over a real SQLite store in a temporary
// folder, served on 127.0.0.1 over HTTPS (or, on request, plain HTTP) behind
// a thin scripting layer: a route can be told to answer with a given status
// and body, pulls to keep "more" true, every reply to come slowly; and every
// request received is logged. Accounts, tokens, codes and records are made
// in the store directly, as an administrator would.
//
// Thread-safe: every method may be called while requests are being served.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vault/records.h"

namespace testhub {

struct Received {
    std::string method;
    std::string target;                          // path and query, as sent
    std::string path;                            // without the query
    std::map<std::string, std::string> headers;  // names lower-cased
    std::string body;

    bool hasHeader(const std::string& lowerName) const { return headers.count(lowerName) != 0; }
};

struct Options {
    bool tls = true;
    // Extra DNS names for the server certificate.
    std::vector<std::string> hostNames;
};

class TestHub {
  public:
    explicit TestHub(Options options = {});
    ~TestHub();
    TestHub(const TestHub&) = delete;
    TestHub& operator=(const TestHub&) = delete;

    int port() const;
    // "https://127.0.0.1:PORT" (or "http://..." for a plain hub), no final slash.
    std::string url() const;
    // Lower-case hex SHA-256 of the server certificate; empty for a plain hub.
    std::string fingerprint() const;
    // PEM file of the CA that signed the server certificate; empty for a plain hub.
    std::string caFile() const;

    // Accounts. `password` is what the client sends (its derived key).
    void addInvite(const std::string& code);
    // Makes the account and returns a fresh token for it.
    std::string addAccount(const std::string& login, const std::string& password,
                           const std::string& email = "");
    std::string issueToken(const std::string& login);
    // A one-time code that signs in to the account once (the account may
    // come later, by registration).
    void addCode(const std::string& code, const std::string& login);
    void revokeTokens();

    // A record, as a push would store it (a new seq, the newer of the pushed
    // and the stored one kept); returns the seq.
    int64_t put(const std::string& login, const std::string& collection, RemoteItem item);
    // The collection's records in seq order.
    std::vector<RemoteItem> records(const std::string& login, const std::string& collection) const;

    void setIcon(const std::string& domain, const std::string& bytes);

    // Scripting. The next `times` requests with this method and path (no
    // query) get this reply instead of the normal one; times 0 = always.
    void script(const std::string& method, const std::string& path, int status,
                const std::string& body, int times = 0);
    // The next `times` requests with this method and path get a 200 reply
    // of exactly `bytes` bytes (a pull reply padded with a long text),
    // produced as it is sent; times 0 = always.
    void scriptLarge(const std::string& method, const std::string& path, size_t bytes,
                     int times = 0);
    void clearScripts();
    // Every pull reply says "more": true.
    void keepMore(bool on);
    // Every reply waits this long first.
    void setDelay(std::chrono::milliseconds delay);

    std::vector<Received> received() const;
    size_t receivedCount(const std::string& method, const std::string& pathPrefix) const;
    void clearReceived();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace testhub
