/*
 * Runs keychain reads and stores one after another through serial_. A keychain callback hands a
 * step to onMain; on the main thread the step lowers pending_ and calls finish, which starts the
 * next operation. The callbacks share a Gate that tells them whether the owner still exists.
 */
#include "engine/keychain_calls.h"

#include <mutex>

#include "platform/keychain.h"
#include "platform/main_queue.h"

// Shared with the keychain's callbacks, which may run on any thread and
// arrive after the owner is gone. Recursive: a keychain may answer inside
// the call that a step makes.
struct KeychainCalls::Gate {
    Gate(platform::MainQueue& q, KeychainCalls* o) : queue(q), owner(o) {}

    std::recursive_mutex mutex;
    platform::MainQueue& queue;
    KeychainCalls* owner;
};

KeychainCalls::KeychainCalls(platform::Keychain& keychain, platform::MainQueue& queue)
    : keychain_(keychain), gate_(std::make_shared<Gate>(queue, this)) {}

// Waits for a step running on another thread, then turns later callbacks into no-ops.
KeychainCalls::~KeychainCalls() {
    std::lock_guard lock(gate_->mutex);
    gate_->owner = nullptr;
}

void KeychainCalls::ifAlive(const std::shared_ptr<Gate>& gate, const Step& step) {
    std::lock_guard lock(gate->mutex);
    if (gate->owner) {
        step(*gate->owner);
    }
}

// The owner is checked twice: before posting, because the queue is only sure to exist while the
// owner does, and again when the step runs, because the owner may have gone in between.
void KeychainCalls::onMain(const std::shared_ptr<Gate>& gate, Step step) {
    ifAlive(gate, [&gate, &step](KeychainCalls&) {
        gate->queue.post([gate, step = std::move(step)] { ifAlive(gate, step); });
    });
}

void KeychainCalls::read(std::string service, std::string account, Found found) {
    ++pending_;
    serial_.add([this, service = std::move(service), account = std::move(account),
                 found = std::move(found)](Serial::Finish finish) {
        keychain_.read(service, account,
                       [gate = gate_, found, finish](std::optional<std::string> secret) {
                           onMain(gate, [found, finish, secret](KeychainCalls& calls) {
                               --calls.pending_;
                               found(secret);
                               // finish reaches into serial_, a member of the owner, so it is
                               // called only inside a step.
                               finish();
                           });
                       });
    });
}

void KeychainCalls::store(std::string service, std::string account,
                          std::optional<std::string> secret) {
    ++pending_;
    serial_.add([this, service = std::move(service), account = std::move(account),
                 secret = std::move(secret)](Serial::Finish finish) {
        auto finished = [gate = gate_, finish](bool) {
            onMain(gate, [finish](KeychainCalls& calls) {
                --calls.pending_;
                finish();
            });
        };
        // The add waits for the removal to answer and goes ahead whatever the answer was.
        keychain_.remove(
            service, account, [gate = gate_, service, account, secret, finished](bool) {
                if (!secret) {
                    finished(true);
                    return;
                }
                // Run under the gate because keychain_ is reached through the owner.
                ifAlive(gate, [&service, &account, &secret, &finished](KeychainCalls& calls) {
                    calls.keychain_.add(service, account, *secret, finished);
                });
            });
    });
}
