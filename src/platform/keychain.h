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
#include <optional>
#include <string>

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

}  // namespace platform
