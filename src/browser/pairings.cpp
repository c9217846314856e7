/*
 * Keeps two records in step: the stored list of browsers and the keys in memory, which come from
 * the keychain. `load` fills the keys once the list can be read, and `add` and `remove` change
 * both. Keychain results are posted to the main queue before they touch this object, so an id can
 * be listed while `key` still gives null.
 */
#include "browser/pairings.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "format/base64.h"
#include "format/hex.h"
#include "platform/keychain.h"
#include "platform/main_queue.h"
#include "platform/random_bytes.h"
#include "vault/crypto.h"

namespace browser {

Pairings::Pairings(PairingList stored, platform::Keychain& keychain, platform::MainQueue& queue,
                   std::string service)
    : stored_(std::move(stored)),
      keychain_(keychain),
      queue_(queue),
      service_(std::move(service)) {}

void Pairings::load() {
    for (const auto& browser : list()) {
        // The outer callback only posts to the queue, and `back` does the work there. It holds the
        // queue's own address, not `this`, because the answer may come after this object is gone.
        keychain_.read(service_, account(browser.id),
                       [queue = &queue_, id = browser.id,
                        back = alive_.bind([](Pairings& self, const std::string& id,
                                              std::optional<std::string> secret) {
                            auto bytes = secret ? base64Decode(*secret) : std::nullopt;
                            // A secret of the wrong length is treated like a missing one: the
                            // browser stays listed, and `key` gives null.
                            if (bytes && bytes->size() == crypto::keySize) {
                                self.keys_[id] = SecureBytes(*bytes);
                            }
                        })](std::optional<std::string> secret) mutable {
                           queue->post([back, id, secret = std::move(secret)]() mutable {
                               back(id, std::move(secret));
                           });
                       });
    }
}

std::vector<PairedBrowser> Pairings::list() const {
    std::vector<PairedBrowser> browsers;
    const nlohmann::json stored = stored_.read();
    if (!stored.is_array()) {
        return browsers;
    }
    for (const auto& entry : stored) {
        // An entry without a text id is skipped, while a bad name or time only falls back to "" or
        // 0, so one damaged entry does not hide the others.
        if (entry.is_object() && entry.value("id", nlohmann::json()).is_string()) {
            const auto name = entry.value("name", nlohmann::json());
            const auto added = entry.value("added", nlohmann::json());
            browsers.push_back({entry["id"].get<std::string>(),
                                name.is_string() ? name.get<std::string>() : "",
                                added.is_number_integer() ? added.get<int64_t>() : 0});
        }
    }
    return browsers;
}

bool Pairings::listed(const std::string& id) const {
    const auto browsers = list();
    return std::any_of(browsers.begin(), browsers.end(),
                       [&](const PairedBrowser& browser) { return browser.id == id; });
}

void Pairings::write(const std::vector<PairedBrowser>& browsers) {
    auto stored = nlohmann::json::array();
    for (const auto& browser : browsers) {
        stored.push_back({{"id", browser.id}, {"name", browser.name}, {"added", browser.added}});
    }
    stored_.write(stored);
}

// Points into `keys_`. A map keeps its elements in place when others are added or erased, so the
// pointer holds until this id is removed.
const SecureBytes* Pairings::key(const std::string& id) const {
    auto found = keys_.find(id);
    return found == keys_.end() ? nullptr : &found->second;
}

void Pairings::add(const std::string& name, Added done) {
    PairedBrowser browser{format::lowerHex(platform::randomBytes(8)), name,
                          static_cast<int64_t>(queue_.nowSeconds())};
    auto bytes = platform::randomBytes(crypto::keySize);
    // Shared because the callbacks below are copied on their way through the queue; the copies
    // then refer to one key.
    auto key = std::make_shared<SecureBytes>(bytes);
    std::string secret = base64Encode(std::span<const uint8_t>(bytes));
    // Wiped only now, after both the key object and its base64 text were made from these bytes.
    std::fill(bytes.begin(), bytes.end(), 0);
    auto stored = alive_.bind([browser, key, done](Pairings& self, bool ok) {
        if (!ok) {
            done(std::nullopt, SecureBytes());
            return;
        }
        // The key goes in before the browser is listed, so `listed` does not turn true for a new
        // browser without a key. The list is read here, not before the keychain call, so changes
        // made while waiting are kept.
        self.keys_[browser.id] = *key;
        auto browsers = self.list();
        browsers.push_back(browser);
        self.write(browsers);
        done(browser, *key);
    });
    keychain_.add(service_, account(browser.id), secret,
                  [queue = &queue_, stored](bool ok) mutable {
                      queue->post([stored, ok]() mutable { stored(ok); });
                  });
    std::fill(secret.begin(), secret.end(), '\0');
}

bool Pairings::remove(const std::string& id) {
    auto browsers = list();
    // An unknown id leaves here, before any key or keychain entry is touched.
    if (std::erase_if(browsers, [&](const PairedBrowser& browser) { return browser.id == id; }) ==
        0) {
        return false;
    }
    keys_.erase(id);
    // The result is ignored: the browser leaves the list even if the keychain fails to delete its
    // entry.
    keychain_.remove(service_, account(id), [](bool) {});
    write(browsers);
    return true;
}

}  // namespace browser
