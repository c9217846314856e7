#pragma once
// SimHub: the real hub service over a real SQLite store in a folder, answered
// in process. Accounts are made in the store directly and devices sign in
// with one-time codes, as an administrator would hand them out. The store
// can be copied aside and later put back, as an operator restoring an older
// backup would, following the documented procedure.
//
// Thread rules: the simulator's thread only.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hub/hub_service.h"
#include "hub/store.h"
#include "platform/http.h"
#include "vault/records.h"

namespace sim {

class SimHub {
  public:
    explicit SimHub(std::filesystem::path folder);
    ~SimHub();

    void addAccount(const std::string& login);
    // A fresh one-time sign-in code for the account.
    std::string code(const std::string& login);

    // `path` is the route and query as the device sent them.
    http::Response handle(const std::string& method, const std::string& path,
                          const http::Request& request);

    // The header the hub keeps for the account, when it keeps one that decodes.
    std::optional<Meta> header(const std::string& login);
    // Every record the hub keeps for the account in the collection, the header's too.
    std::vector<RemoteItem> records(const std::string& login, const std::string& collection);

    void backUp();
    // Puts the last backup back (nothing when there is none) and announces
    // it, as the operator's restore procedure does (`vault-hub restored`).
    void restore();

  private:
    void open();
    void close();

    std::filesystem::path folder_;
    std::unique_ptr<hub::Store> store_;
    std::unique_ptr<hub::HubService> service_;
    bool backedUp_ = false;
};

}  // namespace sim
