#pragma once
// Engine: the one controller between the page's commands and the native
// services. It owns the vault, the settings, the hub session, the timers and
// the sync status, decides where every file lives, and builds the snapshot
// the page renders.
//
// Thread rules: every member is called on the main queue's thread. Slow work
// (key derivation, network) runs on the Worker; its results come back through
// the main queue. Callbacks held by timers, observers and workers refer to the
// engine weakly and do nothing once it is gone.

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "engine/hub_config.h"
#include "platform/json_text.h"
#include "platform/main_queue.h"
#include "platform/system_events.h"
#include "sync/vault_sync.h"
#include "vault/records.h"
#include "vault/vault_error.h"

class FolderLock;
class HubClient;
class KeychainCalls;
class Serial;
class Vault;
class Worker;
namespace platform {
class Clipboard;
class Keychain;
class QrReader;
class SettingsStore;
}  // namespace platform

// Everything the engine reaches outside itself; the caller keeps each service
// alive for the engine's life.
struct EngineServices {
    platform::MainQueue& queue;
    platform::Keychain& keychain;
    platform::Clipboard& clipboard;
    const platform::QrReader& qrReader;
    Worker& worker;
    // Starts watching sleep and screen lock when `start` runs; the callback
    // arrives on the main thread. May be empty, or return null, for no watcher.
    std::function<std::unique_ptr<platform::SystemEvents>(platform::SystemEvents::Callback)>
        watchSystem;
    // The process environment (VAULT_SUPPORT, VAULT_HUB_URL).
    std::map<std::string, std::string> environment;
    // $XDG_DATA_HOME: the support folder is dataHome/Vault unless VAULT_SUPPORT says otherwise.
    std::filesystem::path dataHome;
    // $XDG_CONFIG_HOME: settings, and the user's own hub.json in configHome/Vault.
    std::filesystem::path configHome;
    // The installed resources folder, holding the default hub.json.
    std::filesystem::path resources;
    // The name this device gives the hub.
    std::string deviceName;
};

class Engine {
  public:
    // Called with the failure, or none on success; always exactly once, on
    // the main thread (not when the engine is destroyed first).
    using Done = std::function<void(const std::optional<VaultError>& error)>;

    // Takes the support folder's lock first: throws VaultError VaultInUse when
    // another engine holds it, and then changes nothing.
    explicit Engine(EngineServices services);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Called on the main thread after state changes, at most once per 50 ms.
    std::function<void()> changed = [] {};

    Vault& vault() { return *vault_; }
    platform::SettingsStore& defaults() { return *defaults_; }

    // Settings, snapshot, change notification. The snapshot's text shares
    // the vault's item list; snapshot() is the same state parsed.
    void set(const std::string& key, const nlohmann::json& value);
    platform::JsonText snapshotText() const;
    nlohmann::json snapshot() const;
    void update();

    // Timers, system events and activity.
    void start();
    void tick();
    void lock();
    void touch();

    // Hub account and sync. The token goes to the keychain in the
    // background, after the keychain calls asked before.
    void store(const std::optional<std::string>& token);
    void scheduleSync();
    void sync();
    void signIn(std::string login, std::string password, std::optional<std::string> invite,
                std::optional<std::string> code, Done done);
    void signOut();

    // Vault commands. Each throws the vault's VaultError with the vault as it
    // was before the command, publishes that state, and does none of its
    // other follow-up steps.
    void create(std::string_view password);
    std::string save(nlohmann::json item);
    void deleteItem(std::string_view id);
    int64_t importCSV(std::string_view text);
    void wipe();
    void copy(const std::string& text, bool sensitive);
    std::optional<std::string> qr(const std::filesystem::path& in) const;

    // The slow vault operations: the key is derived on the worker and applied
    // on the main thread, one operation at a time in the order asked.
    // After an unlock: touch, update, sync. After a change: update, sync.
    void unlock(std::string password, Done done);
    void changePassword(std::string oldPassword, std::string newPassword, Done done);
    // Changes a relock held aside, sealed under an old master password
    // (HeldEntries): how many wait, and re-sealing them under the current key
    // with that old password, as changes that then sync. Recovering needs the
    // vault unlocked; `done` gets the failure, or none and how many
    // items were sealed again.
    using Recovered = std::function<void(const std::optional<VaultError>& error, int64_t count)>;
    int64_t heldCount() const;
    void recoverHeld(std::string oldPassword, Recovered done);
    // Resolves a site icon on the worker, a few at a time: a "data:" URL or none.
    void favicon(std::string domain, std::function<void(std::optional<std::string>)> done);

    // Read-only state, as the snapshot shows it.
    bool signedIn() const;
    // Whether a keychain call is still out: the stored sign-in read at start
    // (signedIn may still change then), or a token being stored.
    bool keychainPending() const;
    bool syncing() const { return syncing_; }
    const std::string& syncState() const { return syncState_; }
    const std::string& syncError() const { return syncError_; }
    double lastSync() const { return lastSync_; }
    platform::MainQueue::Clock::time_point lastActivity() const { return lastActivity_; }
    const std::optional<HubConfig>& hubConfig() const { return hubConfig_; }
    const std::string& service() const { return service_; }
    const std::filesystem::path& supportFolder() const { return support_; }

  private:
    // The signed-in client, shared with the icon hook on worker threads.
    struct HubSlot {
        std::mutex mutex;
        std::shared_ptr<HubClient> client;
    };

    // Runs `action` on the main thread with this engine, unless it is gone.
    void onMain(std::function<void(Engine&)> action) const;
    // Blocks a worker until `action` has run on the main thread; rethrows its
    // failure. Throws when the engine goes away first.
    RunOnOwner ownerRunner() const;

    std::shared_ptr<HubClient> hub() const;
    void setHub(std::shared_ptr<HubClient> client);
    int64_t intSetting(const char* key, int64_t fallback) const;

    // Locks the vault and clears a sensitive copy still on the clipboard.
    void lockNow();
    void clearSensitiveCopy();

    // The slow half of a vault operation, run on the worker for a copy of the
    // header; it returns the fast half, run on the main thread, which reports
    // false when the header changed meanwhile.
    using Apply = std::function<bool(Vault&)>;
    using Derive = std::function<Apply(const std::optional<Meta>&)>;
    void runDerived(Derive derive, std::function<void(Engine&)> after, Done done);
    void deriveAndApply(Derive derive, std::function<void(Engine&)> after, Done done,
                        std::function<void()> finish);

    void finishSync(const std::shared_ptr<HubClient>& client, bool relocked,
                    const std::optional<VaultError>& error);

    struct IconLookup {
        std::string domain;
        std::function<void(std::optional<std::string>)> done;
    };
    void startIconLookups();

    EngineServices services_;
    std::shared_ptr<Engine*> self_;
    std::filesystem::path support_;
    std::unique_ptr<FolderLock> folderLock_;
    std::unique_ptr<Vault> vault_;
    std::unique_ptr<platform::SettingsStore> defaults_;
    std::shared_ptr<HubSlot> hub_;
    platform::MainQueue::Clock::time_point lastActivity_;
    platform::MainQueue::Handle timer_ = 0;
    std::unique_ptr<platform::SystemEvents> systemEvents_;
    bool syncing_ = false;
    std::string syncState_ = "off";
    std::string syncError_;
    double lastSync_ = 0;
    platform::MainQueue::Handle pendingSync_ = 0;
    bool queued_ = false;
    std::optional<HubConfig> hubConfig_;
    std::string service_;
    std::unique_ptr<KeychainCalls> keychainCalls_;
    // A token was stored since start: the one read at start is out of date.
    bool tokenStored_ = false;
    // Change count of the last sensitive copy, while it may still be on the clipboard.
    std::optional<std::uint64_t> sensitiveCopy_;
    std::unique_ptr<Serial> serial_;
    std::deque<IconLookup> iconsWaiting_;
    int iconsRunning_ = 0;
};
