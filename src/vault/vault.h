#pragma once
// Vault: the one owner of the vault file, of the vault key while unlocked and
// of the decrypted view of the items.
//
// Threading: a Vault has no lock of its own and belongs to one thread (the
// main thread); every method is called there, except the static derive*
// functions, which touch no vault state and may run on any thread. The slow
// halves of unlock and of a password change are split out so that a worker derives
// the key while the owner keeps reading; the owner then applies the result,
// which is refused when the header changed in between. Readers on the owner
// thread see the vault before or after an operation, never half-way.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vault/current_code.h"
#include "vault/entry_index.h"
#include "vault/held_entries.h"
#include "vault/merge_count.h"
#include "vault/plain_item.h"
#include "vault/records.h"
#include "vault/secure_bytes.h"

namespace crypto {
class Cipher;
}

class Vault {
  public:
    // The outcome of the slow half of unlock: the header it was derived for
    // and the key that opened its check.
    struct UnlockResult {
        Meta header;
        SecureBytes key;
    };

    // The outcome of the slow half of a password change. `replacement` is none
    // when the new password is too short: applying then only unlocks under
    // the old key and reports the length error.
    struct PasswordChange {
        UnlockResult unlock;
        std::optional<std::pair<Meta, SecureBytes>> replacement;
    };

    // Reads the file once; any failure gives the empty store, so it never
    // throws. A file that exists but cannot be decoded is kept aside (renamed)
    // before the first write replaces it. Removes what killed writes left
    // beside the file, so it is made only while nothing else writes the file
    // (the engine holds the folder's lock).
    //
    // `clock` gives the time every change is stamped with, in milliseconds
    // since 1970 (tests set a device's clock with it); none is the system's.
    using Clock = std::function<int64_t()>;
    explicit Vault(std::filesystem::path file, Clock clock = {});

    bool exists() const { return stored_.meta.has_value(); }
    bool locked() const { return !key_.has_value(); }

    // Every command that writes the file, but the synchronisation's steps
    // (beginSync, keepMerged, finishSync), is all-or-nothing: when the write
    // fails it throws VaultError writeFailed (below: "the write error") and
    // the store, the key and the decrypted view are put back as they were
    // before the command, so a retry is safe. The codes named below are VaultError codes (Message).

    // Makes the vault: a new header for `password` (fresh salt, 600000
    // iterations), unlocked with an empty view; entries already in the store
    // stay. Writes the file. Throws masterPasswordTooShort or
    // vaultExists (nothing changed), or the write error.
    void create(std::string_view password);
    // deriveUnlock then applyUnlock, on the owner thread. Writes nothing.
    void unlock(std::string_view password);
    // Drops the key and the decrypted view. Never throws; writes nothing.
    void lock();
    // Forgets the vault on this device: header, entries, cursors, key and
    // view, and the changes held for an old master password. Writes the
    // empty store. Throws the write error (the vault is already empty when
    // only a held file stayed).
    void clearLocal();

    // Writes the whole store durably, as it is in memory. Throws the write
    // error and changes nothing in memory.
    void persist();

    // Whether a password is long enough to seal a vault (or a backup of one):
    // 8 user-perceived characters. Any thread.
    static bool longEnough(std::string_view password);

    // A new header for the password (fresh salt, 600000 iterations) and its
    // key. Touches no vault; any thread.
    static std::pair<Meta, SecureBytes> makeMeta(std::string_view password);

    // Rebuilds the decrypted view from the entries; entries that do not open
    // are skipped silently. Writes nothing. On failure (only out of memory or
    // threads) the view is left as it was.
    void decryptAll();

    // Milliseconds since 1970, truncated toward zero.
    static int64_t now();

    // Slow half of unlock, on any thread; touches no vault. Throws noVault when
    // there is no header or it cannot be used (salt not Base64, iteration
    // count out of range), wrongMasterPassword when the key does not open the
    // header's check.
    static UnlockResult deriveUnlock(const std::optional<Meta>& header, std::string_view password);
    // Owner thread. Sets the key and opens every entry into the view. False
    // (and nothing changed) when the header is no longer the one the result
    // was derived for; derive again then. Entries that open only under a
    // former key are sealed again under this one and marked changed. Writes
    // nothing to the vault file, and drops the held entries it holds later versions of
    // (dropCoveredHeld). When opening the items throws, the key and the
    // view keep their previous values.
    bool applyUnlock(UnlockResult&& result);

    // Slow half of a password change, on any thread; touches no vault. Throws
    // the VaultErrors of deriveUnlock for the old password.
    static PasswordChange deriveChangePassword(const std::optional<Meta>& header,
                                               std::string_view oldPassword,
                                               std::string_view newPassword);
    // Owner thread. Puts in the new header and key and seals every item again
    // under it, each entry marked changed (dirty) and dated as a copy sealed
    // again (resealTime), which no later edit gives way to; the old key is
    // kept among the former keys (Stored::former). Writes the file. False
    // (and nothing changed) when the header changed since the derivation.
    // Throws masterPasswordTooShort after unlocking under the old key
    // (nothing written), or the write error.
    bool applyChangePassword(PasswordChange&& change);

    // Read-only views: the records as they would be written, the decrypted
    // items by id, and the file. Changes go through the operations here.
    const Stored& stored() const { return stored_; }
    // The header the key is derived from; none before the vault exists.
    const std::optional<Meta>& header() const { return stored_.meta; }
    // The decrypted view: every entry that opened, by id.
    const std::map<std::string, PlainItem>& plain() const { return plain_; }
    const std::filesystem::path& file() const { return file_; }

    // Items (vault_items.cpp).

    // The items the view holds, in store order, each with its "id", "coll"
    // and "updated": views that stay valid until the vault changes. Never
    // throws; writes nothing.
    std::vector<ListedItem> list() const;
    // The listed items as one JSON array, exactly as a compact dump of their
    // values writes it. Written on first use and shared until the items
    // change (or the vault locks); "[]" while locked.
    std::shared_ptr<const std::string> listText() const;
    // Seals `item` under the key into the entry of its "id" (a new id when
    // it has no non-empty text id), in the collection of its type, marked
    // changed (dirty); the entry keeps its place and seq. Writes the file and
    // returns the id. Throws vaultLocked, unknownItemType or itemNotUtf8
    // (nothing changed), or the write error.
    std::string save(nlohmann::json item);
    // Turns the entry into a tombstone marked changed, locked or not, and
    // writes the file. An unknown id changes and writes nothing. Throws the
    // write error.
    void deleteItem(std::string_view id);
    // The current codes of the TOTP items at `at` (unix seconds; now when
    // none), in store order; their ids are views valid until the vault
    // changes. Never throws; writes nothing.
    std::vector<CurrentCode> codes(std::optional<double> at = std::nullopt) const;

    // What reseal did with the recovered items.
    struct Resealed {
        int64_t sealed = 0;
        // Items changed again since (here, or elsewhere after the password
        // change), by a later change that is kept.
        int64_t superseded = 0;
    };
    // Seals items recovered from under an old key (HeldEntries) again under
    // the current one, as copies sealed again (resealTime) that sync, and
    // writes the file. A recovered item never replaces a version of it at
    // least as late: a later change, made here or elsewhere (superseded), or
    // the same version sealed again (nothing to do). A version the current
    // key does not open replaces nothing. An item of no known type is passed
    // over. Throws vaultLocked when locked, and the write error.
    // `current` holds versions in the vault that only the old key opened
    // (unopened): the latest of them and the recovered items is the one
    // sealed again, and a recovered item older than one of them is
    // superseded.
    Resealed reseal(const std::vector<RecoveredItem>& items,
                    const std::vector<RecoveredItem>& current = {});
    // Copies of the entries that are no deletion and do not open under the
    // current key (every one while locked).
    std::vector<Entry> unopened() const;

    // CSV exchange (vault_csv.cpp).

    // The rows of a CSV text, read leniently. Never throws; touches no vault.
    static std::vector<std::vector<std::string>> parseCSV(std::string_view text);
    // Saves each row with a password or a user name as a new login and writes
    // the file once; returns how many. Throws emptyFile or
    // noPasswordColumn (nothing changed); a row that fails (the errors of
    // save) keeps and writes the rows before it, then throws its error. When
    // the write fails nothing of the import is kept (the write error).
    int64_t importCSV(std::string_view text);
    // The logins of the view as CSV text. Never throws; writes nothing.
    std::string exportCSV() const;
    // The login items importCSV would save, one per row with a password or a
    // user name, without ids. Throws emptyFile or noPasswordColumn; touches no vault.
    static std::vector<nlohmann::json> csvLogins(std::string_view text);

    // Items brought in from elsewhere (vault_incoming.cpp).

    // Saves every item as a new one (any "id" it has is dropped) and writes
    // the file once; returns how many. All or nothing: an item that fails
    // (the errors of save) or the failed write keeps none of them.
    int64_t importItems(std::vector<nlohmann::json> items);
    // Merges items kept elsewhere (a backup) by id: an item whose entry here
    // changed at the same time or later is skipped; the others are sealed
    // with their own change time, so that a later change made anywhere still
    // wins, and marked changed so that they sync. Writes the file once (not
    // at all when every item is skipped); all or nothing, like importItems.
    // Throws vaultLocked when locked.
    MergeCount mergeItems(const std::vector<RecoveredItem>& items);

    // Synchronisation (vault_merge.cpp). The sync calls these on the owner
    // thread between its hub requests: beginSync once, then for each
    // collection cursor and mergePulled (then keepMerged) for each page, then for each
    // collection unpushed and acknowledgePushed for each chunk it sends, and
    // finishSync at the end. They work on sealed blobs only, locked or not,
    // and keep the decrypted view in step with the entries at every step.
    // Between beginSync and finishSync they throw nothing, and only
    // keepMerged writes: a run that fails half-way leaves its merged state in
    // memory (and on screen) for the next write of the file. Once the vault is
    // wiped (clearLocal) the rest of the run changes nothing: what it pulled
    // belongs to the store that is gone.

    // What reconcileHeader decided.
    struct HeaderOutcome {
        // The local header, for a hub that holds none or an older one under
        // another password: the sync sends it.
        std::optional<Meta> push;
        // The hub's header replaced this one (the master password changed on
        // another device); the vault is locked.
        bool relocked = false;
    };
    // Starts a run with the account `account` of the hub at `hub`. The
    // bookkeeping of another hub or account starts over: every entry is
    // marked changed with seq 0 and the cursors empty, so that this account
    // gets the whole vault and sends all of its own. Bookkeeping that names
    // no account yet (an older file) is taken to be this account's.
    // Then reconciles the local header with the hub's (`remote`, none when
    // the hub has none that decodes). No local header: the hub's is taken as
    // it is. No remote header: every entry is marked changed and the cursors
    // reset, so that the whole vault goes up. Another salt: a header this
    // vault replaced itself (Stored::replaced), or an older one, is pushed
    // over, the local header dated after it; any other means the password
    // changed elsewhere: relock. The items sealed under the old key (every
    // one: see relock) are held aside with the old header (HeldEntries), the hub's header
    // replaces this one, every entry but deletions goes, the cursors
    // empty and the vault locks. Whatever marks entries for upload, and a
    // relock, is written to the file before this returns, so that an
    // interrupted upload resumes and a relock stays (so is a header taken
    // over, which the view shows at once); the held entries are
    // written first. Throws the write error then.
    HeaderOutcome beginSync(const std::string& hub, const std::string& account,
                            const std::optional<Meta>& remote);
    // The hub cursor the collection has reached, 0 before its first pull.
    int64_t cursor(const std::string& coll) const;
    // The highest sequence number the hub gave any entry (pulled or pushed),
    // 0 for none: the hub holds a record at least that high unless it lost
    // records since.
    int64_t highestSeq() const;
    // Marks every entry changed and empties the cursors, for a hub that lost
    // records (it started over for the whole account): the merge of the
    // pages that follow, pulled from the start, clears the marks of what it
    // still holds. The seqs go back to 0: the hub's numbering starts over.
    void startOver();
    // Merges one pulled page of `coll` and moves the collection's cursor to
    // `cursor`. A record replaces the entry with its id wherever it is (and
    // moves it to `coll`) unless that entry is an unpushed change at least as
    // new: the local change is then dated after the record when it is not
    // already, so that the hub takes it. Copies only sealed again are dated
    // just after the version they seal (resealTime), so the later version
    // wins whatever key sealed it. A taken record that opens only under a
    // former key is sealed again under the current one (and marked changed).
    // A record equal to the unpushed change marks it pushed. Unknown ids are
    // appended; the header's record is skipped, unless it is another header
    // than this vault's, one it never had: the master password changed
    // elsewhere during the run, and the merge stops there (nothing more is
    // merged in this run, the cursor stays; the next run relocks).
    // Returns how many records were applied.
    int64_t mergePulled(const std::string& coll, const std::vector<RemoteItem>& records,
                        int64_t cursor);
    // Writes what the run merged so far, when it changed anything, so that
    // what the view shows stays on this device when the process ends before
    // the run does (a device signed out afterwards never pulls it again).
    // Nothing once the vault was wiped during the run. A failed write is
    // left to finishSync, which writes the whole store again.
    void keepMerged();
    // Copies of the entries of `coll` changed here and not yet acknowledged
    // by the hub, in store order; none once the header changed since
    // beginSync (the master password changed meanwhile).
    std::vector<Entry> unpushed(const std::string& coll) const;
    // Marks the entries the hub acknowledged as pushed, with the hub's seq.
    // An entry that changed since `sent` was taken stays changed, so the
    // newer change goes up too; results naming no entry are ignored. A
    // result with the seq of the record this run's merge preferred the
    // entry to means the hub kept that record: the entry takes it.
    void acknowledgePushed(std::span<const Entry> sent, const std::vector<PushResult>& results);
    // Writes the file when the run changed anything (nothing otherwise), and
    // drops the held entries the vault now holds later versions of. Throws
    // the write error; the merged state stays in memory.
    void finishSync();

  private:
    // Drops the pushed items held for an old master password that a version
    // the current key opens, at least as new, makes needless (unpushed
    // changes wait for reseal). Nothing while locked; a held file that
    // cannot be written keeps what it held.
    void dropCoveredHeld();

    // Everything a command may change, kept to put back when its write fails.
    struct State {
        Stored stored;
        std::optional<SecureBytes> key;
        std::map<std::string, PlainItem> plain;
    };
    void restoreState(State&& state);

    // Drops the listed items' text; called by every change to the entries or the view.
    void itemsChanged() const { listText_.reset(); }

    // persist(), calling `undo` first when the write fails.
    void persistOrUndo(const std::function<void()>& undo);

    // The decrypted view of every entry that opens under `key`.
    std::map<std::string, PlainItem> openAll(const SecureBytes& key) const;

    // Calls visit(entry, item) for every entry that list shows, in store
    // order: not a tombstone, and opened into the decrypted view.
    template <typename Visit>
    void forEachListed(Visit&& visit) const;

    // What one save replaced, enough to take the save back.
    struct SavedEntry {
        std::string id;
        size_t position;
        std::optional<Entry> previous;  // none: the entry was appended
        std::optional<PlainItem> previousPlain;
    };

    // Steps of save that change the store and the view, without the write,
    // so that a batch of saves is written once. With an index (of every id in
    // the store) the entry is found through it, and the index is kept current.
    SavedEntry saveInMemory(nlohmann::json item, EntryIndex* index = nullptr);
    // Takes back saves in the reverse of their order (the index is not kept).
    void undoSaves(std::vector<SavedEntry>& saves);

    // The steps of beginSync.
    bool bindBookkeeping(const std::string& hub, const std::string& account);
    HeaderOutcome reconcileHeader(const std::optional<Meta>& remote);
    void markAllForUpload();
    // Every entry marked for upload with no number of the hub's: what a hub
    // that starts over, or another account, may not hold.
    void forgetHubNumbers();
    void relock(const Meta& remote);
    // Keeps a header this vault leaves among the replaced ones.
    void remember(const Meta& old);
    // The former keys (Stored::former) that open under the current key;
    // none while locked.
    std::vector<SecureBytes> formerKeys() const;
    // Seals the newest few of `keys` under the cipher's key as the former keys.
    void keepFormerKeys(crypto::Cipher& cipher, std::span<const SecureBytes> keys);
    // An entry that does not open under the current key but under one of
    // `keys` is sealed again under the current key, marked changed, and
    // shown. False when it was not (locked, or no key opens it).
    bool openWithFormerKey(Entry& entry, std::span<const SecureBytes> keys);
    // Replaces the entry at `position` by `pulled`, the view following; one
    // sealed under a former key is sealed again under the current one.
    void takePulled(size_t position, Entry pulled, std::span<const SecureBytes> former);
    // Whether `local` shows (unlocked) and `pulled`, no deletion, opens
    // neither under the current key nor under one of `former`.
    bool shownOverUnopened(const Entry& local, const Entry& pulled,
                           std::span<const SecureBytes> former) const;
    // Seals again what opens only under a former key (pulled while locked).
    void openStragglers();
    // The decrypted view's item for the entry, opened again (or gone).
    void reopen(const Entry& entry);

    // The time a change is stamped with; after `previous`, the version it
    // replaces, even on a clock that is behind. Changes are dated in whole
    // seconds (changeQuantum): the milliseconds count how often the same
    // version was sealed again under another key (resealTime), so that a
    // copy sealed again is later than the copy it replaces, and still earlier
    // than any change made after that version, here or elsewhere. The hub
    // and every merge compare `updated` alone, and a password change never
    // beats an edit.
    int64_t time() const;
    int64_t changeTime(const Entry* previous) const;
    static constexpr int64_t changeQuantum = 1000;
    // The time of a copy of a version dated `updated`, sealed again.
    static int64_t resealTime(int64_t updated);
    // Whether a copy dated `a` holds a change made after that of one dated
    // `b`, not only the same version (or one made in the same second) sealed
    // again.
    static bool laterChange(int64_t a, int64_t b);

    Clock clock_;
    Stored stored_;
    std::optional<SecureBytes> key_;
    std::map<std::string, PlainItem> plain_;
    mutable std::shared_ptr<const std::string> listText_;
    std::filesystem::path file_;
    // The file on disk could not be decoded; it is renamed before the first write.
    bool keepUnreadable_ = false;
    // The store changed since the file was last written.
    bool unsaved_ = false;
    // How many times clearLocal ran, and how many when the running sync began.
    uint64_t wipes_ = 0;
    uint64_t syncWipes_ = 0;
    bool wipedDuringSync() const { return wipes_ != syncWipes_; }
    // The salt of the header the running sync agreed on with the hub, and
    // whether a pulled page showed it replaced since (by a header this vault
    // never had): the rest of the run merges nothing.
    std::string syncSalt_;
    bool headerMoved_ = false;
    bool replacedDuringRun(const RemoteItem& record) const;
    // The pulled records this run's merge preferred an unpushed change to, by id.
    std::unordered_map<std::string, Entry> contested_;
};
