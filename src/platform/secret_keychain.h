#pragma once
// Keychain on the Secret Service (libsecret): one item with the attributes
// "service" and "account" in the default collection. libsecret's calls can
// take long or forever (a frozen daemon, an unlock prompt nobody answers), so
// every call runs asynchronously on a private keychain thread, reports there,
// and is cancelled, as a failure, when `deadline` passes. The default leaves a
// person minutes to answer the unlock prompt of a locked keyring.
//
// Thread rules: safe from any thread; no call ever blocks its caller.

#include <chrono>

#include "platform/keychain.h"

namespace platform {

class SecretKeychain final : public Keychain {
  public:
    explicit SecretKeychain(std::chrono::milliseconds deadline = std::chrono::minutes(5));

    void read(const std::string& service, const std::string& account, Found found) override;
    void add(const std::string& service, const std::string& account, const std::string& secret,
             Done done) override;
    void remove(const std::string& service, const std::string& account, Done done) override;

  private:
    std::chrono::milliseconds deadline_;
};

}  // namespace platform
