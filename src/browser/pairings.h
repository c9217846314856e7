#pragma once
// Pairings: the browsers a person let connect, one random key each. The list
// (id, name, when) lives in the settings file, reached through a PairingList;
// each key lives only in the keychain (service as the engine's, account
// "browser:<id>") and in memory while the app runs, never in the clear on disk.
//
// Thread rules: the main thread only; keychain answers come back through the
// main queue and are dropped once this object is gone.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/alive_guard.h"
#include "vault/secure_bytes.h"

namespace platform {
class Keychain;
class MainQueue;
}  // namespace platform

namespace browser {

struct PairedBrowser {
    std::string id;
    std::string name;
    int64_t added = 0;  // seconds since 1970
};

// Where the list is kept: `read` gives the stored value (anything but an
// array reads as no browser), `write` replaces it and tells whoever shows it.
struct PairingList {
    std::function<nlohmann::json()> read;
    std::function<void(const nlohmann::json& list)> write;
};

class Pairings {
  public:
    // Each service outlives this object.
    Pairings(PairingList stored, platform::Keychain& keychain, platform::MainQueue& queue,
             std::string service);

    // Reads the key of every listed browser from the keychain; a browser
    // whose key cannot be read stays listed but cannot connect.
    void load();

    std::vector<PairedBrowser> list() const;
    bool listed(const std::string& id) const;
    // The key of a paired browser, once read; null otherwise.
    const SecureBytes* key(const std::string& id) const;

    // Makes a key for a newly paired browser and stores it in the keychain;
    // then lists the browser. `done` gets the browser and its key, or none
    // when the keychain refused it (nothing is listed then).
    using Added =
        std::function<void(const std::optional<PairedBrowser>& browser, const SecureBytes& key)>;
    void add(const std::string& name, Added done);
    // Forgets the browser and deletes its key; false when it is not listed.
    bool remove(const std::string& id);

  private:
    void write(const std::vector<PairedBrowser>& browsers);
    std::string account(const std::string& id) const { return "browser:" + id; }

    PairingList stored_;
    platform::Keychain& keychain_;
    platform::MainQueue& queue_;
    std::string service_;
    std::map<std::string, SecureBytes> keys_;
    platform::AliveGuard<Pairings> alive_{*this};
};

}  // namespace browser
