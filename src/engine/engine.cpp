// Engine construction, state reads, settings, snapshot and change notification.

#include "engine/engine.h"

#include <future>
#include <mutex>
#include <stdexcept>

#include <unicode/unistr.h>
#include <nlohmann/json.hpp>

#include "engine/folder_lock.h"
#include "engine/keychain_calls.h"
#include "engine/serial.h"
#include "engine/worker.h"
#include "format/hub_wire.h"
#include "health/health_check.h"
#include "sync/hub_client.h"
#include "vault/vault.h"
#include "vault/vault_error.h"

namespace {

// Malformed UTF-8 becomes U+FFFD, as the keychain's bytes are read as text.
std::string repairUtf8(const std::string& bytes) {
    // toUTF8String appends to its argument, so text has to start empty. Well-formed bytes come
    // back unchanged.
    std::string text;
    icu::UnicodeString::fromUTF8(bytes).toUTF8String(text);
    return text;
}

}  // namespace

Engine::Engine(EngineServices services)
    : services_(std::move(services)),
      paths_(platform::appPaths(services_.environment, services_.dataHome, services_.configHome,
                                services_.resources)),
      folderLock_(std::make_unique<FolderLock>(paths_.support)),
      vault_(std::make_unique<Vault>(paths_.vaultFile())),
      settings_(std::make_unique<Settings>(paths_.settingsFile)),
      hub_(std::make_shared<HubSlot>()),
      lastActivity_(services_.queue.now()),
      hubConfig_(
          readHubConfig(services_.environment, {paths_.userHubFile, paths_.installedHubFile})),
      service_(paths_.testSupport ? "Vault.test" : "Vault"),
      keychainCalls_(std::make_unique<KeychainCalls>(services_.keychain, services_.queue)),
      clipboard_(services_.clipboard, services_.queue),
      icons_(std::make_shared<const favicons::Resolver>(paths_.iconFolder(), iconsViaHub(hub_)),
             services_.worker, services_.queue),
      serial_(std::make_unique<Serial>()),
      health_(std::make_shared<health::HealthCheck>()) {
    // The stored sign-in comes back when the keychain answers, unless the
    // user signed in or out first.
    keychainCalls_->read(service_, "token", [this](const std::optional<std::string>& token) {
        if (token && hubConfig_ && !tokenStored_) {
            auto client = std::make_shared<HubClient>(hubConfig_->url, hubConfig_->fingerprint,
                                                      repairUtf8(*token));
            client->setAccount(settings_->email().value_or(""));
            setHub(std::move(client));
            sync_.state = SyncState::idle;
            notifySoon();
        }
    });
}

Engine::~Engine() {
    // Either handle may still be 0 here, when start() was not called or no sync is scheduled.
    services_.queue.cancel(timer_);
    services_.queue.cancel(pendingSync_);
    systemEvents_.reset();
}

favicons::HubHook Engine::iconsViaHub(const std::shared_ptr<HubSlot>& slot) {
    // Weakly: lookups still running on the worker find no hub once the engine is gone.
    return [weak = std::weak_ptr<HubSlot>(slot)](
               const std::string& domain) -> std::optional<std::string> {
        std::shared_ptr<HubClient> client;
        if (auto held = weak.lock()) {
            std::lock_guard lock(held->mutex);
            client = held->client;
        }
        if (!client) {
            return std::nullopt;
        }
        auto reply =
            client->data("GET", std::string(wire::iconRoute) + domain, favicons::iconLimit);
        if (reply.status == 200) {
            return std::move(reply.bytes);
        }
        if (reply.status == 404) {
            return std::nullopt;
        }
        // Busy or failing: no answer, so that the miss is not remembered.
        throw std::runtime_error("the hub gave no icon answer: " + std::to_string(reply.status));
    };
}

bool Engine::keychainPending() const {
    return keychainCalls_->pending();
}

RunOnOwner Engine::ownerRunner() const {
    return [watch = alive_.watch(), queue = &services_.queue](const std::function<void()>& action) {
        // The promise lives only in the task: a queue that drops the task
        // unrun breaks it.
        auto promise = std::make_shared<std::promise<void>>();
        auto result = promise->get_future();
        queue->post([watch, promise, action] {
            if (watch.expired()) {
                promise->set_exception(std::make_exception_ptr(VaultError(Message::shuttingDown)));
                return;
            }
            try {
                action();
                promise->set_value();
            } catch (...) {
                promise->set_exception(std::current_exception());
            }
        });
        // Stop waiting once the engine is gone: its queue may never run again.
        while (result.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
            if (watch.expired()) {
                throw VaultError(Message::shuttingDown);
            }
        }
        result.get();
    };
}

std::shared_ptr<HubClient> Engine::hub() const {
    // Callers get their own reference, so a client in use outlives a sign-out that empties the
    // slot.
    std::lock_guard lock(hub_->mutex);
    return hub_->client;
}

void Engine::setHub(std::shared_ptr<HubClient> client) {
    std::lock_guard lock(hub_->mutex);
    hub_->client = std::move(client);
}

bool Engine::signedIn() const {
    return hub() != nullptr;
}

bool Engine::accountEmpty() const {
    return signedIn() && accountEmpty_ && !vault_->exists();
}

bool Engine::hasVault() const {
    return vault_->exists();
}

bool Engine::locked() const {
    return vault_->locked();
}

std::vector<ListedItem> Engine::items() const {
    return vault_->list();
}

std::vector<CurrentCode> Engine::codes() const {
    return vault_->codes(services_.queue.nowSeconds());
}

std::string Engine::exportCSV() const {
    return vault_->exportCSV();
}

void Engine::set(const std::string& key, const nlohmann::json& value) {
    if (settings_->set(key, value)) {
        notifySoon();
    }
}

void Engine::setPairedBrowsers(const nlohmann::json& list) {
    settings_->setPairedBrowsers(list);
    notifySoon();
}

format::JsonText Engine::snapshotText() const {
    auto items = format::JsonText::of("\"items\":");
    items.append(vault_->listText());
    return snapshotAround(std::move(items), std::nullopt);
}

format::JsonText Engine::publishState() {
    auto items = format::JsonText::of("\"items\":");
    items.append(feed_.whole(*vault_));
    return snapshotAround(std::move(items), feed_.revision());
}

Engine::Publication Engine::publish() {
    auto change = feed_.change(*vault_);
    if (!change) {
        return {"state", publishState()};
    }
    auto items = format::JsonText::of("\"changed\":");
    items.append(change->changed);
    items.append(",\"removed\":" + change->removed);
    return {"items", snapshotAround(std::move(items), feed_.revision())};
}

format::JsonText Engine::snapshotAround(format::JsonText items,
                                        std::optional<uint64_t> revision) const {
    auto email = settings_->email();
    // JSON text lists an object's keys in order: the item list, shared with
    // the vault or the feed, goes between the members before "items" and
    // those after it.
    nlohmann::json hub = nullptr;
    if (hubConfig_) {
        hub = {{"url", hubConfig_->url},
               {"fingerprint", hubConfig_->fingerprint},
               {"fixed", hubFromEnvironment()}};
    }
    nlohmann::json before = {
        {"accountEmpty", accountEmpty()},
        {"email", email ? nlohmann::json(*email) : nlohmann::json(nullptr)},
        {"googleReady", false},
        {"hasVault", vault_->exists()},
        {"hub", std::move(hub)},
        {"hubReady", hubConfig_.has_value()},
    };
    nlohmann::json after = {
        {"locked", vault_->locked()}, {"platform", "linux"},   {"settings", settings_->shown()},
        {"signedIn", signedIn()},     {"sync", sync_.shown()},
    };
    if (revision) {
        after["rev"] = *revision;
    }
    constexpr auto replace = nlohmann::json::error_handler_t::replace;
    std::string head = before.dump(-1, ' ', false, replace);
    head.back() = ',';
    std::string tail = after.dump(-1, ' ', false, replace);
    tail.front() = ',';
    auto snapshot = format::JsonText::of(std::move(head));
    snapshot.append(items);
    snapshot.append(std::move(tail));
    return snapshot;
}

nlohmann::json Engine::snapshot() const {
    // Parses the complete text, item list included, so this costs more than snapshotText().
    return nlohmann::json::parse(snapshotText().joined());
}

void Engine::notifySoon() {
    if (queued_) {
        return;
    }
    queued_ = true;
    // The first change in a while goes out at once (after the task that made
    // it, so that its other changes go with it); later ones wait until 50 ms
    // after the last call, and any number of them make one.
    constexpr auto window = std::chrono::milliseconds(50);
    platform::MainQueue::Duration wait(0);
    if (lastChanged_) {
        auto since = std::chrono::duration_cast<platform::MainQueue::Duration>(
            services_.queue.now() - *lastChanged_);
        // A clock set back counts as the window passed.
        if (since >= platform::MainQueue::Duration(0) && since < window) {
            wait = window - since;
        }
    }
    services_.queue.postAfter(wait, alive_.bind([](Engine& engine) {
        engine.queued_ = false;
        engine.lastChanged_ = engine.services_.queue.now();
        engine.changed();
    }));
}
