#pragma once
// Vault: the one owner of the vault file, of the vault key while unlocked and
// of the decrypted view of the items.
//
// Threading: a Vault has no lock of its own and belongs to one thread (the
// main thread); every method is called there, except the static derive*
// functions, which touch no vault state and may run on any thread. The slow
// halves of unlock and changePassword are split out so that a worker derives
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
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vault/held_entries.h"
#include "vault/plain_item.h"
#include "vault/records.h"
#include "vault/secure_bytes.h"

class Vault {
  public:
    // The outcome of the slow half of unlock: the header it was derived for
    // and the key that opened its check.
    struct UnlockResult {
        Meta header;
        SecureBytes key;
    };

    // The outcome of the slow half of changePassword. `replacement` is none
    // when the new password is too short: applying then only unlocks under
    // the old key and reports the length error.
    struct PasswordChange {
        UnlockResult unlock;
        std::optional<std::pair<Meta, SecureBytes>> replacement;
    };

    // Reads the file once; any failure gives the empty store. A file that
    // exists but cannot be decoded is kept aside (renamed) before the first
    // write replaces it. Removes what killed writes left beside the file, so
    // it is made only while nothing else writes the file (the engine holds
    // the folder's lock).
    explicit Vault(std::filesystem::path file);

    bool exists() const { return stored_.meta.has_value(); }
    bool locked() const { return !key_.has_value(); }

    void create(std::string_view password);
    void unlock(std::string_view password);
    void lock();
    void changePassword(std::string_view oldPassword, std::string_view newPassword);
    void clearLocal();

    // Writes the whole store durably. Throws VaultError WriteFailed when it
    // cannot. The commands that change the store
    // (create, save, deleteItem, importCSV, changePassword, clearLocal) are
    // all-or-nothing: when their write fails, the store, the key and the
    // decrypted view are put back as they were before the command.
    void persist();

    // A new header for the password (fresh salt, 600000 iterations) and its key.
    static std::pair<Meta, SecureBytes> makeMeta(std::string_view password);

    // Rebuilds the decrypted view from the entries; entries that do not open
    // are skipped silently. On failure the view is left as it was.
    void decryptAll();

    // Milliseconds since 1970, truncated toward zero.
    static int64_t now();

    // Slow half of unlock, on any thread. Throws the VaultErrors of unlock.
    static UnlockResult deriveUnlock(const std::optional<Meta>& header, std::string_view password);
    // Owner thread. False (and nothing changed) when the header is no longer
    // the one the result was derived for; derive again then. When opening the
    // items throws, the key and the view keep their previous values.
    bool applyUnlock(UnlockResult&& result);

    // Slow half of changePassword, on any thread. Throws the VaultErrors of
    // the unlock step.
    static PasswordChange deriveChangePassword(const std::optional<Meta>& header,
                                               std::string_view oldPassword,
                                               std::string_view newPassword);
    // Owner thread. False (and nothing changed) when the header changed since
    // the derivation. Throws the length error after unlocking under the old
    // key, and the write error with the vault as it was before the call.
    bool applyChangePassword(PasswordChange&& change);

    // The store itself, for the synchronisation; taking it for a change drops
    // the listed items' text.
    Stored& stored() {
        itemsChanged();
        return stored_;
    }
    const Stored& stored() const { return stored_; }
    // The decrypted view: every entry that opened, by id.
    const std::map<std::string, PlainItem>& plain() const { return plain_; }
    const std::filesystem::path& file() const { return file_; }

    // Items (vault_items.cpp). The views stay valid until the vault changes.
    std::vector<ListedItem> list() const;
    // The listed items as one JSON array, exactly as a compact dump of their
    // values writes it. Written on first use and shared until the items
    // change (or the vault locks); empty while locked.
    std::shared_ptr<const std::string> listText() const;
    std::string save(nlohmann::json item);
    void deleteItem(std::string_view id);
    // The current codes of the TOTP items at `at` (unix seconds; now when none).
    std::vector<nlohmann::json> codes(std::optional<double> at = std::nullopt) const;

    // Seals items recovered from under an old key (HeldEntries) again under
    // the current one, as changes that sync, and writes the file; an unpushed
    // local change at least as new as a recovered item keeps its place.
    // Returns how many were sealed. Throws VaultLocked when locked,
    // and the write error with the store and the view as they were.
    int64_t reseal(const std::vector<RecoveredItem>& items);

    // CSV exchange (vault_csv.cpp).
    static std::vector<std::vector<std::string>> parseCSV(std::string_view text);
    int64_t importCSV(std::string_view text);
    std::string exportCSV() const;

  private:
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

    // Position of the first entry with each id, for a batch of saves.
    using EntryIndex = std::unordered_map<std::string, size_t>;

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

    Stored stored_;
    std::optional<SecureBytes> key_;
    std::map<std::string, PlainItem> plain_;
    mutable std::shared_ptr<const std::string> listText_;
    std::filesystem::path file_;
    // The file on disk could not be decoded; it is renamed before the first write.
    bool keepUnreadable_ = false;
};
