#pragma once
// The system keychain as the engine needs it: one secret text per (service,
// account) pair. A keychain that cannot be reached is an ordinary outcome:
// reads find none and writes report false, and callers carry on.
//
// Thread rules: every call returns at once, from any thread; its result
// comes later, exactly once, through the callback, on whichever thread the
// keychain finishes on (possibly inside the call). A keychain may take
// minutes (a person answering an unlock prompt) but always answers in the end.

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace platform {

class Keychain {
  public:
    using Found = std::function<void(std::optional<std::string> secret)>;
    using Done = std::function<void(bool ok)>;

    virtual ~Keychain() = default;
    // The stored secret, or none when there is none or the keychain failed.
    virtual void read(const std::string& service, const std::string& account, Found found) = 0;
    // Stores the secret, replacing any earlier one; false on failure.
    virtual void add(const std::string& service, const std::string& account,
                     const std::string& secret, Done done) = 0;
    // Deletes the secret; true also when there was none; false on failure.
    virtual void remove(const std::string& service, const std::string& account, Done done) = 0;
};

// In-memory keychain for tests, answering inside each call. `setFailing(true)`
// makes every call fail as an unreachable keychain does. The plain overloads
// answer directly, for a test to look or to prepare.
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
        if (failing_ || it == items_.end()) {
            return std::nullopt;
        }
        return it->second;
    }
    bool add(const std::string& service, const std::string& account, const std::string& secret) {
        std::lock_guard lock(mutex_);
        if (!failing_) {
            items_[{service, account}] = secret;
        }
        return !failing_;
    }
    bool remove(const std::string& service, const std::string& account) {
        std::lock_guard lock(mutex_);
        if (!failing_) {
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
