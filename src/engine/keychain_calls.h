#pragma once
// KeychainCalls: the engine's keychain calls, one at a time in the order they
// were asked, each result applied on the main thread. Nothing waits on the
// keychain: an unlock prompt left open or a frozen service only delays the
// keychain calls asked after it.
//
// Thread rules: every member on the main thread. Results that arrive after
// the object is gone are dropped.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/serial.h"

namespace platform {
class Keychain;
class MainQueue;
}  // namespace platform

class KeychainCalls {
  public:
    using Found = std::function<void(const std::optional<std::string>& secret)>;

    // Both services outlive this object.
    KeychainCalls(platform::Keychain& keychain, platform::MainQueue& queue);
    ~KeychainCalls();
    KeychainCalls(const KeychainCalls&) = delete;
    KeychainCalls& operator=(const KeychainCalls&) = delete;

    // Reads the secret; `found` gets it (none on failure) on the main thread.
    void read(std::string service, std::string account, Found found);
    // Deletes the secret, then stores `secret` unless it is none. Failures
    // are ignored: the secret is then missing at the next read.
    void store(std::string service, std::string account, std::optional<std::string> secret);
    // Whether a call was asked whose result is not applied yet.
    bool pending() const { return pending_ > 0; }

  private:
    struct Gate;
    using Step = std::function<void(KeychainCalls&)>;
    // From any thread: runs `step` at once unless this object is gone; it
    // cannot go while the step runs.
    static void ifAlive(const std::shared_ptr<Gate>& gate, const Step& step);
    // From any thread: runs `step` later on the main thread unless this
    // object is gone by then.
    static void onMain(const std::shared_ptr<Gate>& gate, Step step);

    platform::Keychain& keychain_;
    std::shared_ptr<Gate> gate_;
    Serial serial_;
    int pending_ = 0;
};
