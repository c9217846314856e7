#pragma once
// Keychain on the Secret Service (libsecret): one item with the attributes
// "service" and "account" in the default collection. libsecret's blocking
// calls can hang for a long time or forever (a frozen daemon, an unlock
// prompt nobody answers), so every call runs asynchronously on a private
// keychain thread and is cancelled when `deadline` passes.
//
// Thread rules: safe from any thread; each call blocks its caller for at most
// `deadline`.

#include <chrono>

#include "platform/keychain.h"

namespace platform {

class SecretKeychain final : public Keychain {
  public:
    explicit SecretKeychain(std::chrono::milliseconds deadline = std::chrono::seconds(3));

    std::optional<std::string> read(const std::string& service,
                                    const std::string& account) override;
    bool add(const std::string& service, const std::string& account,
             const std::string& secret) override;
    bool remove(const std::string& service, const std::string& account) override;

  private:
    std::chrono::milliseconds deadline_;
};

}  // namespace platform
