#pragma once
// The system keychain as the engine needs it: one secret text per (service,
// account) pair. A keychain that cannot be reached is an ordinary outcome:
// reads give none and writes report false, and callers carry on.
//
// Thread rules: implementations are safe from any thread; every call returns
// within a bounded time (a few seconds at most), even when the keychain
// service hangs.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace platform {

class Keychain {
  public:
    virtual ~Keychain() = default;
    // The stored secret, or none when there is none or the keychain failed.
    virtual std::optional<std::string> read(const std::string& service,
                                            const std::string& account) = 0;
    // Stores the secret, replacing any earlier one; false on failure.
    virtual bool add(const std::string& service, const std::string& account,
                     const std::string& secret) = 0;
    // Deletes the secret; true also when there was none; false on failure.
    virtual bool remove(const std::string& service, const std::string& account) = 0;
};

// In-memory keychain for tests; `setFailing(true)` makes every call fail as
// an unreachable keychain does.
class MemoryKeychain final : public Keychain {
  public:
    std::optional<std::string> read(const std::string& service,
                                    const std::string& account) override {
        std::lock_guard lock(mutex_);
        auto it = items_.find({service, account});
        if (failing_ || it == items_.end()) {
            return std::nullopt;
        }
        return it->second;
    }
    bool add(const std::string& service, const std::string& account,
             const std::string& secret) override {
        std::lock_guard lock(mutex_);
        if (!failing_) {
            items_[{service, account}] = secret;
        }
        return !failing_;
    }
    bool remove(const std::string& service, const std::string& account) override {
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
