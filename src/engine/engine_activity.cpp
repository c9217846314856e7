// Auto-lock: the 15-second tick, the system events that lock at once, and activity.

#include <nlohmann/json.hpp>

#include "engine/engine.h"
#include "vault/vault.h"

void Engine::start() {
    // Calling start() again replaces the timer instead of adding a second one.
    services_.queue.cancel(timer_);
    timer_ = services_.queue.postEvery(std::chrono::seconds(15),
                                       alive_.bind([](Engine& engine) { engine.tick(); }));

    if (services_.watchSystem) {
        systemEvents_ = services_.watchSystem(
            alive_.bind([](Engine& engine, platform::SystemEvent) { engine.lock(); }));
    }
}

void Engine::tick() {
    if (vault_->locked()) {
        return;
    }
    const auto minutes = settings_->autolockMinutes();
    std::chrono::duration<double> idle = services_.queue.now() - lastActivity_;
    // A setting of 5 locks after more than 300 idle seconds, noticed at the next tick; below 1 the
    // idle lock is off. A tick that locks does not sync.
    if (minutes >= 1 && idle.count() > static_cast<double>(minutes) * 60.0) {
        lockNow();
    } else if (signedIn() && services_.queue.nowSeconds() - sync_.last > 60.0) {
        sync();
    }
    notifySoon();
}

void Engine::lock() {
    lockNow();
    notifySoon();
}

void Engine::touch() {
    lastActivity_ = services_.queue.now();
}

// Going through forgetHealth also raises locks_, which makes healthReport refuse a report begun
// before the lock.
void Engine::lockNow() {
    vault_->lock();
    feed_.forget();
    clipboard_.clearSensitive();
    forgetHealth();
}
