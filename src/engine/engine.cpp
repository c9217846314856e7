// Engine construction, settings, snapshot and change notification.

#include "engine/engine.h"

#include <future>
#include <mutex>

#include <unicode/unistr.h>
#include <nlohmann/json.hpp>

#include "engine/folder_lock.h"
#include "engine/keychain_calls.h"
#include "engine/serial.h"
#include "engine/worker.h"
#include "icons/favicons.h"
#include "platform/settings_store.h"
#include "sync/hub_client.h"
#include "vault/vault.h"
#include "vault/vault_error.h"

namespace {

const nlohmann::json& registeredDefaults() {
    static const nlohmann::json defaults = {{"icons", true},
                                            {"autolock", 5},
                                            {"clear", 30},
                                            {"accent", "#4f6bed"},
                                            {"theme", "system"}};
    return defaults;
}

// Malformed UTF-8 becomes U+FFFD, as the keychain's bytes are read as text.
std::string repairUtf8(const std::string& bytes) {
    std::string text;
    icu::UnicodeString::fromUTF8(bytes).toUTF8String(text);
    return text;
}

}  // namespace

Engine::Engine(EngineServices services)
    : services_(std::move(services)),
      self_(std::make_shared<Engine*>(this)),
      hub_(std::make_shared<HubSlot>()),
      lastActivity_(services_.queue.now()),
      serial_(std::make_unique<Serial>()) {
    const auto& env = services_.environment;
    auto support = env.find("VAULT_SUPPORT");
    bool testSuite = support != env.end();
    service_ = testSuite ? "Vault.test" : "Vault";
    support_ = testSuite ? std::filesystem::path(support->second) : services_.dataHome / "Vault";

    folderLock_ = std::make_unique<FolderLock>(support_);
    vault_ = std::make_unique<Vault>(support_ / "vault.json");
    Favicons::setFolder(support_ / "favicons");

    defaults_ = std::make_unique<platform::SettingsStore>(
        services_.configHome / (testSuite ? "vault.test" : "Vault") / "settings.json");
    defaults_->registerDefaults(registeredDefaults());

    hubConfig_ = readHubConfig(
        env, {services_.configHome / "Vault" / "hub.json", services_.resources / "hub.json"});

    // The stored sign-in comes back when the keychain answers, unless the
    // user signed in or out first.
    keychainCalls_ = std::make_unique<KeychainCalls>(services_.keychain, services_.queue);
    keychainCalls_->read(service_, "token", [this](const std::optional<std::string>& token) {
        if (token && hubConfig_ && !tokenStored_) {
            setHub(std::make_shared<HubClient>(hubConfig_->url, hubConfig_->fingerprint,
                                               repairUtf8(*token)));
            syncState_ = "idle";
            update();
        }
    });
}

bool Engine::keychainPending() const {
    return keychainCalls_->pending();
}

Engine::~Engine() {
    services_.queue.cancel(timer_);
    services_.queue.cancel(pendingSync_);
    systemEvents_.reset();
}

void Engine::onMain(std::function<void(Engine&)> action) const {
    std::weak_ptr<Engine*> weak = self_;
    services_.queue.post([weak, action = std::move(action)] {
        if (auto self = weak.lock()) {
            action(**self);
        }
    });
}

RunOnOwner Engine::ownerRunner() const {
    std::weak_ptr<Engine*> weak = self_;
    auto* queue = &services_.queue;
    return [weak, queue](const std::function<void()>& action) {
        // The promise lives only in the task: a queue that drops the task
        // unrun breaks it.
        auto promise = std::make_shared<std::promise<void>>();
        auto result = promise->get_future();
        queue->post([weak, promise = std::move(promise), action] {
            if (!weak.lock()) {
                promise->set_exception(std::make_exception_ptr(VaultError(Message::ShuttingDown)));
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
            if (weak.expired()) {
                throw VaultError(Message::ShuttingDown);
            }
        }
        result.get();
    };
}

std::shared_ptr<HubClient> Engine::hub() const {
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

int64_t Engine::intSetting(const char* key, int64_t fallback) const {
    auto value = defaults_->get(key);
    return value && value->is_number_integer() ? value->get<int64_t>() : fallback;
}

void Engine::set(const std::string& key, const nlohmann::json& value) {
    if (key == "autolock" || key == "clear") {
        defaults_->set(key, value.is_number_integer() ? value : nlohmann::json(5));
    } else if (key == "accent" || key == "theme") {
        if (value.is_string()) {
            defaults_->set(key, value);
        } else {
            defaults_->remove(key);
        }
    } else if (key == "icons") {
        defaults_->set(key, value.is_boolean() ? value : nlohmann::json(true));
    } else {
        return;
    }
    update();
}

platform::JsonText Engine::snapshotText() const {
    auto text = [this](const char* key) {
        auto value = defaults_->get(key);
        return value && value->is_string() ? *value : registeredDefaults()[key];
    };
    auto icons = defaults_->get("icons");
    auto email = defaults_->get("email");
    // JSON text lists an object's keys in order: the item list, shared with
    // the vault, goes between the members before "items" and those after it.
    nlohmann::json before = {
        {"email", email && email->is_string() ? *email : nlohmann::json(nullptr)},
        {"googleReady", false},
        {"hasVault", vault_->exists()},
        {"hubReady", hubConfig_.has_value()},
    };
    nlohmann::json after = {
        {"locked", vault_->locked()},
        {"platform", "linux"},
        {"settings",
         {{"autolock", intSetting("autolock", 5)},
          {"clear", intSetting("clear", 30)},
          {"accent", text("accent")},
          {"theme", text("theme")},
          {"icons", icons && icons->is_boolean() ? icons->get<bool>() : true}}},
        {"signedIn", signedIn()},
        {"sync", {{"state", syncState_}, {"error", syncError_}, {"last", lastSync_ * 1000.0}}},
    };
    constexpr auto replace = nlohmann::json::error_handler_t::replace;
    std::string head = before.dump(-1, ' ', false, replace);
    head.back() = ',';
    head += "\"items\":";
    std::string tail = after.dump(-1, ' ', false, replace);
    tail.front() = ',';
    auto snapshot = platform::JsonText::of(std::move(head));
    snapshot.append(vault_->listText());
    snapshot.append(std::move(tail));
    return snapshot;
}

nlohmann::json Engine::snapshot() const {
    return nlohmann::json::parse(snapshotText().joined());
}

void Engine::update() {
    if (queued_) {
        return;
    }
    queued_ = true;
    std::weak_ptr<Engine*> weak = self_;
    services_.queue.postAfter(std::chrono::milliseconds(50), [weak] {
        if (auto self = weak.lock()) {
            Engine& engine = **self;
            engine.queued_ = false;
            engine.changed();
        }
    });
}
