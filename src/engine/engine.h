#pragma once
// Engine: the one controller between the page's commands and the native
// services. It owns the vault, the settings, the hub session, the timers, the
// sync status, the clipboard guard and the site icons, keeps its files where
// platform/paths says (appPaths), and builds the snapshot the page renders.
//
// Thread rules: every member is called on the main queue's thread. Slow work
// (key derivation, network) runs on the Worker; its results come back through
// the main queue. Callbacks held by timers, observers and workers go through
// the engine's AliveGuard and do nothing once it is gone.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engine/clipboard_guard.h"
#include "engine/hub_config.h"
#include "engine/icon_queue.h"
#include "engine/item_feed.h"
#include "engine/settings.h"
#include "engine/sync_status.h"
#include "format/json_text.h"
#include "icons/favicons.h"
#include "platform/alive_guard.h"
#include "platform/main_queue.h"
#include "platform/paths.h"
#include "platform/system_events.h"
#include "sync/vault_sync.h"
#include "vault/current_code.h"
#include "vault/merge_count.h"
#include "vault/plain_item.h"
#include "vault/records.h"
#include "vault/vault_error.h"

namespace transfer {
struct CodeImage;
struct Incoming;
struct IncomingFile;
}  // namespace transfer

class FolderLock;
class HubClient;
namespace health {
class HealthCheck;
struct Report;
}  // namespace health
class KeychainCalls;
class Serial;
class Vault;
class Worker;
namespace platform {
class Clipboard;
class Keychain;
class QrReader;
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
    // $XDG_DATA_HOME, $XDG_CONFIG_HOME and the installed resources folder:
    // with the environment, platform::appPaths makes every file's place of them.
    std::filesystem::path dataHome;
    std::filesystem::path configHome;
    std::filesystem::path resources;
    // The name this device gives the hub.
    std::string deviceName;
};

class Engine {
  public:
    // Called with the failure, or none on success; always exactly once, on
    // the main thread (not when the engine is destroyed first).
    using Done = std::function<void(const std::optional<VaultError>& error)>;

    // Takes the support folder's lock first: throws VaultError vaultInUse
    // when another engine holds it, and then changes nothing. Creates the
    // support folder (0700) and its lock file, and removes the leftovers of
    // writes killed half-way.
    explicit Engine(EngineServices services);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Called on the main thread after state changes: at once after the task
    // that made the first change in a while, then at most once per 50 ms.
    std::function<void()> changed = [] {};

    // State, as the page, the bridge and the command line read it. None of
    // these throws unless it says so, and none writes anything.
    // The snapshot: publishState's value without "rev", parsed.
    nlohmann::json snapshot() const;
    // What the page is sent, counted in revisions (ItemFeed). publishState:
    // the snapshot with "rev" added; the next change is counted from its
    // items. publish: the change since the last publication as the event
    // "items", the snapshot with "rev" whose "items" are replaced by
    // "changed" (the items added or changed, in list order) and "removed"
    // (the ids gone); or the event "state" with publishState's value when a
    // change cannot say it (the first publication, a lock or an unlock, the
    // order changed).
    struct Publication {
        std::string_view event;
        format::JsonText value;
    };
    format::JsonText publishState();
    Publication publish();
    bool hasVault() const;
    bool locked() const;
    // The items, in the vault's order; empty while locked. Views that stay
    // valid until the vault changes.
    std::vector<ListedItem> items() const;
    // The current codes of the one-time-code items; empty while locked.
    std::vector<CurrentCode> codes() const;
    // The items as CSV. Throws VaultError vaultLocked while locked.
    std::string exportCSV() const;
    bool signedIn() const;
    // Signed in, without a vault, and the last sync found none on the hub
    // either: a vault made here becomes the account's.
    bool accountEmpty() const;
    // Whether a keychain call is still out: the stored sign-in read at start
    // (signedIn may still change then), or a token being stored.
    bool keychainPending() const;
    bool syncing() const { return syncing_; }
    SyncState syncState() const { return sync_.state; }
    const std::string& syncError() const { return sync_.error; }
    // The same message as a VaultError (none when syncError is empty).
    const std::optional<VaultError>& syncReason() const { return sync_.reason; }
    // The keychain service the engine's secrets are stored under.
    const std::string& service() const { return service_; }

    // The user's settings, to read. `set` stores one of the page's settings
    // (writing the settings file) and notifies; an unknown key changes
    // nothing. `setPairedBrowsers` stores the list of paired browsers
    // (Settings::pairedBrowsers) and notifies. Neither throws.
    const Settings& settings() const { return *settings_; }
    void set(const std::string& key, const nlohmann::json& value);
    void setPairedBrowsers(const nlohmann::json& list);

    // Timers, system events and activity. `start` installs the 15-second tick
    // and the sleep and screen-lock watch. `lock` locks the vault and clears
    // a sensitive copy still on the clipboard. `touch` counts as activity.
    // None throws or writes a file.
    void start();
    void lock();
    void touch();

    // Hub account and sync. `sync` starts a sync now unless one runs; it
    // reports in syncState and syncError, and a rejected token signs out.
    // The vault file is written as the run goes: at its start when it binds
    // to another account, marks the vault for upload, takes the hub's header
    // or relocks (Vault::beginSync), after pulled pages that changed
    // anything (keepMerged), and at its end whenever anything changed since
    // the last write (finishSync). Never throws.
    void sync();
    // Signs in with a login and password, registers with an invite, or
    // redeems a device code. On success writes the token to the keychain and
    // the address to the settings, then syncs; `done` gets the failure
    // otherwise (the hub not configured, refused, or holding another vault).
    void signIn(std::string login, std::string password, std::optional<std::string> invite,
                std::optional<std::string> code, Done done);
    // Tells the hub (in the background, failures ignored), deletes the token
    // and the address, and sets the sync state to off. Never throws.
    void signOut();

    // Vault commands. Each writes the vault file, and on failure throws the
    // vault's VaultError with the vault as it was before the command, and
    // publishes that state, doing none of its other follow-up steps. After
    // success: create, save and delete count as activity; all but wipe
    // schedule a sync.
    //
    // Signed in without a vault, create makes one only once a sync found
    // that the account has none (otherwise the device takes the account's
    // vault, and a new one would lock every other device out of it): it
    // throws accountVaultFirst, unless `replaceAccount` says that a person
    // chose to replace the account's vault after being warned.
    void create(std::string_view password, bool replaceAccount = false);
    // Adds or replaces an item; returns its id.
    std::string save(nlohmann::json item);
    void deleteItem(std::string_view id);
    // Adds the rows of a CSV text; returns how many.
    int64_t importCSV(std::string_view text);
    // Empties the vault, writes the empty file and leaves the vault locked,
    // clearing a sensitive copy still on the clipboard.
    void wipe();
    // Writes `text` to the clipboard (activity); a sensitive copy is cleared
    // after "clear" seconds or when the vault locks, if still there. Never throws.
    void copy(const std::string& text, bool sensitive);
    // The text of the QR code in an image file, or none. Reads the file only.
    std::optional<std::string> qr(const std::filesystem::path& in) const;

    // The slow vault operations: the key is derived on the worker and applied
    // on the main thread, one operation at a time in the order asked; `done`
    // gets the vault's failure. After an unlock: touch, notify, sync.
    // Changing the password rewrites the vault file, then notifies and syncs.
    void unlock(std::string password, Done done);
    void changePassword(std::string oldPassword, std::string newPassword, Done done);
    // Changes a relock held aside, sealed under an old master password
    // (HeldEntries): how many wait (reads their file; never throws), and
    // re-sealing them under the current key with that old password, as
    // changes written to the vault file that then sync. Recovering needs the
    // vault unlocked; `done` gets the failure, or none, how many items were
    // sealed again and how many had been changed later (those changes stay).
    using Recovered = std::function<void(const std::optional<VaultError>& error, int64_t restored,
                                         int64_t superseded)>;
    int64_t heldCount() const;
    // The ids of the items those changes concern (readable without the old
    // password), each once, in the order they were held.
    std::vector<std::string> heldIds() const;
    void recoverHeld(std::string oldPassword, Recovered done);
    // Backups and imports (engine_transfer.cpp). Like the other slow vault
    // operations, the key derivations run on the worker, one operation at a
    // time. `backup` writes every item into `file` (0600, replacing it whole),
    // sealed under `password`; `done` gets vaultLocked,
    // backupPasswordTooShort or fileUnwritable. `restore` merges the items of
    // the backup `file` opened with `password` (fileUnreadable,
    // backupDamaged, backupWrongPassword, vaultLocked, the write error), then
    // notifies and syncs.
    void backup(std::filesystem::path file, std::string password, Done done);
    using Restored = std::function<void(const std::optional<VaultError>& error, MergeCount count)>;
    void restore(std::filesystem::path file, std::string password, Restored done);
    // What the files hold (transfer::readIncoming with the engine's QR
    // reader); reads nothing else and writes nothing.
    transfer::Incoming readIncoming(const std::vector<transfer::IncomingFile>& files) const;
    // Reads the files and saves every item they hold as a new one, all or
    // nothing, then notifies and schedules a sync; returns what was read.
    transfer::Incoming importFiles(const std::vector<transfer::IncomingFile>& files);
    // The one-time codes as otpauth:// links, one per line. Throws VaultError
    // vaultLocked while locked.
    std::string exportCodes() const;
    // The same codes as QR images, one a code. Throws VaultError vaultLocked
    // while locked.
    std::vector<transfer::CodeImage> exportCodeImages() const;
    // The password health report over the logins, made on the worker; with
    // no `breachSource` the breach list of the "breaches" setting (none when
    // empty). `done` gets vaultLocked when the vault is locked, or locks
    // before the report is ready (its results are then dropped).
    using HealthDone = std::function<void(const std::optional<VaultError>& error,
                                          std::shared_ptr<const health::Report> report)>;
    void healthReport(std::optional<std::filesystem::path> breachSource, HealthDone done);
    // The breach list the report uses from now on: a sorted file or a folder
    // of range files; empty for none. Writes the settings file.
    void setBreachSource(const std::filesystem::path& source);

    // Choosing the hub in the app (engine_hub_setup.cpp). `probeHub` reads
    // the certificate of the hub at a typed address on the worker, for a
    // person to compare its fingerprint with the operator's; `done` gets
    // the failure (hubAddressInvalid, noConnection) or what was found.
    // `chooseHub` writes the user's hub file and uses the hub at once;
    // `forgetHub` leaves the app without a hub. Both need the user signed
    // out and no VAULT_HUB_URL (which decides over the file); they throw
    // signOutFirst, hubFixedByEnvironment, hubAddressInvalid,
    // hubFingerprintInvalid or hubSettingsNotSaved, with nothing changed.
    struct ProbedHub {
        std::string url;
        std::string fingerprint;
        // The system's certificate checks accept it: no pin is needed.
        bool trusted = false;
    };
    using Probed = std::function<void(const std::optional<VaultError>& error, const ProbedHub&)>;
    void probeHub(const std::string& typed, Probed done);
    void chooseHub(const std::string& typed, const std::string& fingerprint);
    void forgetHub();

    // Resolves a site icon on the worker, a few at a time: a "data:" URL or
    // none. Writes the icon cache.
    void favicon(std::string domain, std::function<void(std::optional<std::string>)> done);

  private:
    // Tests reach the members below through it (tests/support).
    friend struct EngineTestAccess;

    // The snapshot as JSON text, sharing the vault's item list.
    format::JsonText snapshotText() const;
    double lastSync() const { return sync_.last; }
    platform::MainQueue::Clock::time_point lastActivity() const { return lastActivity_; }
    const std::filesystem::path& supportFolder() const { return paths_.support; }
    // The vault itself, for reading what is stored as it is.
    const Vault& vault() const { return *vault_; }
    // The site icons, their cache in the support folder, the hub asked last.
    const favicons::Resolver& favicons() const { return icons_.resolver(); }
    // Run every 15 seconds once started: locks the vault after the idle time
    // of "autolock", else syncs once a minute while signed in.
    void tick();
    // Writes the token to the keychain (none deletes it) in the background,
    // after the keychain calls asked before.
    void store(const std::optional<std::string>& token);
    // Syncs 2 s from now while signed in, replacing a sync scheduled before.
    void scheduleSync();
    // The hub in use is the one VAULT_HUB_URL names.
    bool hubFromEnvironment() const;
    // Schedules one `changed` call, unless one is scheduled: right after the
    // current task, or 50 ms after the last call when that was less ago.
    void notifySoon();

    // The signed-in client, shared with the icon hook on worker threads.
    struct HubSlot {
        std::mutex mutex;
        std::shared_ptr<HubClient> client;
    };

    // Blocks a worker until `action` has run on the main thread; rethrows its
    // failure. Throws when the engine goes away first.
    RunOnOwner ownerRunner() const;
    // Asks the signed-in hub for a domain's icon, from any thread.
    static favicons::HubHook iconsViaHub(const std::shared_ptr<HubSlot>& slot);

    std::shared_ptr<HubClient> hub() const;
    void setHub(std::shared_ptr<HubClient> client);

    // Runs a vault command. One that fails has left the vault as it was; the
    // state is published all the same, so that a page that showed the change
    // ahead of the answer goes back to what is true (engine_commands.cpp).
    template <typename Command>
    auto publishingFailures(Command&& command);

    // Locks the vault and clears a sensitive copy still on the clipboard.
    void lockNow();
    // Drops what the health report keeps of the unlocked vault; called
    // whenever the vault locks.
    void forgetHealth();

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

    // The snapshot with `items` (members written as JSON text, without
    // braces) in the place of "items", and "rev" when given.
    format::JsonText snapshotAround(format::JsonText items, std::optional<uint64_t> revision) const;

    EngineServices services_;
    platform::AppPaths paths_;
    std::unique_ptr<FolderLock> folderLock_;
    std::unique_ptr<Vault> vault_;
    std::unique_ptr<Settings> settings_;
    std::shared_ptr<HubSlot> hub_;
    platform::MainQueue::Clock::time_point lastActivity_;
    platform::MainQueue::Handle timer_ = 0;
    std::unique_ptr<platform::SystemEvents> systemEvents_;
    bool syncing_ = false;
    SyncStatus sync_;
    platform::MainQueue::Handle pendingSync_ = 0;
    bool queued_ = false;
    // When `changed` last ran: the next runs at once if that was 50 ms ago.
    std::optional<platform::MainQueue::Clock::time_point> lastChanged_;
    ItemFeed feed_;
    std::optional<HubConfig> hubConfig_;
    // The last sync of this session ended without a vault here or on the hub.
    bool accountEmpty_ = false;
    // The running sync started without a vault here and no wipe came since:
    // ending without one, it found none on the hub.
    bool syncSawNoVault_ = false;
    std::string service_;
    std::unique_ptr<KeychainCalls> keychainCalls_;
    // A token was stored since start: the one read at start is out of date.
    bool tokenStored_ = false;
    ClipboardGuard clipboard_;
    IconQueue icons_;
    std::unique_ptr<Serial> serial_;
    // Shared with report runs on the worker.
    std::shared_ptr<health::HealthCheck> health_;
    // Counts locks, so that a report begun before one is dropped.
    uint64_t locks_ = 0;
    // Last, so that callbacks stop before anything else goes.
    platform::AliveGuard<Engine> alive_{*this};
};
