/*
 * Keeps secrets in a map under the pair of service and account, guarded by one mutex. The
 * overloads with a callback first get the answer from the plain ones, which release the lock on
 * return, so a callback may use the keychain again. While failing is on, reads find nothing and
 * writes change nothing; the items stay and are found again once it is off.
 */
#pragma once
// In-memory keychain for tests, answering inside each call. `setFailing(true)`
// makes every call fail as an unreachable keychain does. The plain overloads
// answer directly, for a test to look or to prepare.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/keychain.h"

namespace platform {

class MemoryKeychain final : public Keychain {
  public:
    void read(const std::string& service, const std::string& account, Found found) override {
        found(read(service, account));
    }
    void add(const std::string& service, const std::string& account, const std::string& secret,
             Done done) override {
        done(add(service, account, secret));
    }
    void remove(const std::string& service, const std::string& account, Done done) override {
        done(remove(service, account));
    }

    std::optional<std::string> read(const std::string& service, const std::string& account) {
        std::lock_guard lock(mutex_);
        auto it = items_.find({service, account});
        // Failing and absent look the same to the caller: no value.
        if (failing_ || it == items_.end()) {
            return std::nullopt;
        }
        return it->second;
    }
    bool add(const std::string& service, const std::string& account, const std::string& secret) {
        std::lock_guard lock(mutex_);
        if (!failing_) {
            // Replaces a secret already held under this pair.
            items_[{service, account}] = secret;
        }
        return !failing_;
    }
    bool remove(const std::string& service, const std::string& account) {
        std::lock_guard lock(mutex_);
        if (!failing_) {
            // Removing a pair that is not held still reports success.
            items_.erase({service, account});
        }
        return !failing_;
    }
    void setFailing(bool failing) {
        std::lock_guard lock(mutex_);
        failing_ = failing;
    }

  private:
    std::mutex mutex_;
    bool failing_ = false;
    std::map<std::pair<std::string, std::string>, std::string> items_;
};

}  // namespace platform
