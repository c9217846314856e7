// Auto-lock: the 15-second tick, the system events that lock at once, and activity.

#include <nlohmann/json.hpp>

#include "engine/engine.h"
#include "icons/favicons.h"
#include "platform/clipboard.h"
#include "platform/settings_store.h"
#include "sync/hub_client.h"
#include "vault/vault.h"

void Engine::start() {
    std::weak_ptr<HubSlot> slot = hub_;
    favicons::setViaHub([slot](const std::string& domain) -> std::optional<std::string> {
        std::shared_ptr<HubClient> client;
        if (auto held = slot.lock()) {
            std::lock_guard lock(held->mutex);
            client = held->client;
        }
        if (!client) {
            return std::nullopt;
        }
        auto reply = client->data("GET", "/v1/icon/" + domain, favicons::iconLimit);
        if (reply.status != 200) {
            return std::nullopt;
        }
        return std::move(reply.bytes);
    });

    std::weak_ptr<Engine*> weak = self_;
    services_.queue.cancel(timer_);
    timer_ = services_.queue.postEvery(std::chrono::seconds(15), [weak] {
        if (auto self = weak.lock()) {
            (*self)->tick();
        }
    });

    if (services_.watchSystem) {
        systemEvents_ = services_.watchSystem([weak](platform::SystemEvent) {
            if (auto self = weak.lock()) {
                (*self)->lock();
            }
        });
    }
}

void Engine::tick() {
    if (vault_->locked()) {
        return;
    }
    auto minutes = intSetting("autolock", 5);
    std::chrono::duration<double> idle = services_.queue.now() - lastActivity_;
    if (minutes >= 1 && idle.count() > static_cast<double>(minutes) * 60.0) {
        lockNow();
    } else if (signedIn() && services_.queue.nowSeconds() - lastSync_ > 60.0) {
        sync();
    }
    update();
}

void Engine::lock() {
    lockNow();
    update();
}

void Engine::touch() {
    lastActivity_ = services_.queue.now();
}

void Engine::lockNow() {
    vault_->lock();
    clearSensitiveCopy();
}

void Engine::clearSensitiveCopy() {
    if (sensitiveCopy_ && services_.clipboard.changeCount() == *sensitiveCopy_) {
        services_.clipboard.clear();
    }
    sensitiveCopy_.reset();
}
