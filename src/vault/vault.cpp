#include "vault/vault.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <exception>
#include <system_error>
#include <thread>
#include <utility>

#include "format/base64.h"
#include "format/unicode.h"
#include "platform/atomic_file.h"
#include "platform/random_bytes.h"
#include "platform/whole_file.h"
#include "vault/crypto.h"
#include "vault/held_entries.h"
#include "vault/vault_error.h"

namespace fs = std::filesystem;

namespace {

// The plaintext of every header's check value. Changing it makes every
// existing vault unopenable.
constexpr std::string_view checkMarker = "VAULT-OK";

constexpr size_t minimumPasswordLength = 8;
constexpr int64_t minimumIterations = 100000;
constexpr int64_t maximumIterations = 5000000;
// How many replaced headers a vault remembers: far more password changes
// than a device misses between two syncs.
constexpr size_t maximumReplaced = 32;
// How many former keys a vault keeps: records sealed under an older one come
// from a device that missed that many password changes in a row.
constexpr size_t maximumFormerKeys = 4;
// Below this many entries a second decryption thread costs more than it saves.
constexpr size_t parallelDecryptThreshold = 256;

// A view, not a copy: the text must outlive the span.
std::span<const uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Missing and unreadable are kept apart because only an unreadable file has contents to set aside
// before the first write.
enum class ReadOutcome { missing, unreadable, ok };

// Assigns `stored` only on ok, so the caller keeps its empty store otherwise. symlink_status does
// not follow links, so a dangling link counts as unreadable, not missing.
ReadOutcome readStore(const fs::path& file, Stored& stored) {
    std::optional<std::string> content = platform::readWholeFile(file);
    if (!content) {
        std::error_code error;
        return fs::exists(fs::symlink_status(file, error)) ? ReadOutcome::unreadable
                                                           : ReadOutcome::missing;
    }
    std::optional<Stored> decoded = decodeStored(*content);
    if (!decoded) {
        return ReadOutcome::unreadable;
    }
    stored = std::move(*decoded);
    return ReadOutcome::ok;
}

// Opens the entries in [begin, end) into `opened`, one cipher context per call.
void openRange(const std::vector<Entry>& entries, const SecureBytes& key, size_t begin, size_t end,
               std::vector<std::optional<PlainItem>>& opened) {
    crypto::Cipher cipher(key);
    for (size_t i = begin; i < end; ++i) {
        const Entry& entry = entries[i];
        if (entry.deleted) {
            continue;
        }
        std::optional<std::vector<uint8_t>> plaintext = openEntry(cipher, entry);
        if (!plaintext) {
            continue;
        }
        opened[i] =
            PlainItem::read({reinterpret_cast<const char*>(plaintext->data()), plaintext->size()});
        OPENSSL_cleanse(plaintext->data(), plaintext->size());
    }
}

}  // namespace

Vault::Vault(fs::path file, Clock clock) : clock_(std::move(clock)), file_(std::move(file)) {
    // Each write killed half-way leaves a whole sealed copy beside the file.
    platform::removeLeftoverWrites(file_);
    keepUnreadable_ = readStore(file_, stored_) == ReadOutcome::unreadable;
}

// Length in user-perceived characters, so that accents and emoji count once.
bool Vault::longEnough(std::string_view password) {
    return unicode::graphemeCount(password) >= minimumPasswordLength;
}

int64_t Vault::now() {
    using Seconds = std::chrono::duration<double>;
    double seconds =
        std::chrono::duration_cast<Seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    return static_cast<int64_t>(seconds * 1000);
}

int64_t Vault::time() const {
    return clock_ ? clock_() : now();
}

int64_t Vault::changeTime(const Entry* previous) const {
    const int64_t current = time();
    const int64_t at = previous && previous->updated >= current ? previous->updated + 1 : current;
    // A whole second, the next one when `at` falls inside one.
    const int64_t rest = ((at % changeQuantum) + changeQuantum) % changeQuantum;
    return rest == 0 ? at : at - rest + changeQuantum;
}

int64_t Vault::resealTime(int64_t updated) {
    return updated + 1;
}

bool Vault::laterChange(int64_t a, int64_t b) {
    const auto second = [](int64_t t) {
        return t / changeQuantum - (t % changeQuantum < 0 ? 1 : 0);
    };
    return second(a) > second(b);
}

std::pair<Meta, SecureBytes> Vault::makeMeta(std::string_view password) {
    std::vector<uint8_t> salt = platform::randomBytes(16);
    SecureBytes key = crypto::key(password, salt, crypto::iterations);
    Meta meta;
    meta.v = 1;
    meta.salt = base64Encode(salt);
    meta.iter = crypto::iterations;
    meta.check = crypto::seal(bytesOf(checkMarker), key, metaLabel);
    meta.updated = now();
    return {std::move(meta), std::move(key)};
}

void Vault::create(std::string_view password) {
    if (!longEnough(password)) {
        throw VaultError(Message::masterPasswordTooShort);
    }
    if (exists()) {
        throw VaultError(Message::vaultExists);
    }
    auto [meta, key] = makeMeta(password);
    meta.updated = time();
    // Without a header the vault is locked and its view empty: undoing the
    // command only takes the header and the key away again.
    stored_.meta = std::move(meta);
    key_ = std::move(key);
    persistOrUndo([this] {
        stored_.meta.reset();
        key_.reset();
    });
}

Vault::UnlockResult Vault::deriveUnlock(const std::optional<Meta>& header,
                                        std::string_view password) {
    std::optional<std::vector<uint8_t>> salt;
    if (header) {
        salt = base64Decode(header->salt);
    }
    if (!salt || header->iter < minimumIterations || header->iter > maximumIterations) {
        throw VaultError(Message::noVault);
    }
    SecureBytes key = crypto::key(password, *salt, static_cast<uint32_t>(header->iter));
    bool opens = false;
    try {
        opens = crypto::open(header->check, key, metaLabel) ==
                std::vector<uint8_t>(checkMarker.begin(), checkMarker.end());
    } catch (const DecryptionError&) {
    } catch (const VaultError&) {
    }
    if (!opens) {
        throw VaultError(Message::wrongMasterPassword);
    }
    return {*header, std::move(key)};
}

bool Vault::applyUnlock(UnlockResult&& result) {
    if (stored_.meta != result.header) {
        return false;
    }
    auto opened = openAll(result.key);
    key_ = std::move(result.key);
    plain_ = std::move(opened);
    itemsChanged();
    // What was pulled while locked under a key this vault replaced opens now,
    // signed in or not (the next write keeps it sealed again).
    openStragglers();
    dropCoveredHeld();
    return true;
}

void Vault::unlock(std::string_view password) {
    // The result can be ignored, since nothing changes the header between the two calls on the
    // owner thread.
    applyUnlock(deriveUnlock(stored_.meta, password));
}

void Vault::lock() {
    key_.reset();
    plain_.clear();
    itemsChanged();
}

Vault::PasswordChange Vault::deriveChangePassword(const std::optional<Meta>& header,
                                                  std::string_view oldPassword,
                                                  std::string_view newPassword) {
    // The old password is checked first, so a wrong one throws before the second slow derivation.
    PasswordChange change{deriveUnlock(header, oldPassword), std::nullopt};
    if (longEnough(newPassword)) {
        change.replacement = makeMeta(newPassword);
    }
    return change;
}

bool Vault::applyChangePassword(PasswordChange&& change) {
    if (stored_.meta != change.unlock.header) {
        return false;
    }
    if (!change.replacement) {
        applyUnlock(std::move(change.unlock));
        throw VaultError(Message::masterPasswordTooShort);
    }
    State before{stored_, key_, plain_};
    itemsChanged();
    try {
        applyUnlock(std::move(change.unlock));
        const Meta old = *stored_.meta;
        std::vector<SecureBytes> former = formerKeys();
        former.push_back(*key_);
        Meta& header = stored_.meta.emplace(std::move(change.replacement->first));
        // Later than the header it replaces, whatever this device's clock
        // says, so that every other device takes it over the old one.
        header.updated = std::max(time(), old.updated + 1);
        remember(old);
        key_ = std::move(change.replacement->second);
        crypto::Cipher cipher(*key_);
        keepFormerKeys(cipher, former);
        for (Entry& entry : stored_.entries) {
            auto item = plain_.find(entry.id);
            if (entry.deleted || item == plain_.end()) {
                continue;
            }
            entry.blob =
                cipher.seal(bytesOf(item->second.text()), recordLabel(entry.id, entry.coll));
            // Sealed again, not changed: the copy is later than the one it
            // replaces (the hub keeps only a later one) and earlier than any
            // later edit, here or elsewhere.
            entry.updated = resealTime(entry.updated);
            entry.dirty = true;
        }
        persist();
    } catch (...) {
        restoreState(std::move(before));
        throw;
    }
    return true;
}

std::vector<SecureBytes> Vault::formerKeys() const {
    if (locked()) {
        return {};
    }
    return openFormerKeys(stored_.former, *key_);
}

void Vault::keepFormerKeys(crypto::Cipher& cipher, std::span<const SecureBytes> keys) {
    const size_t kept = std::min(keys.size(), maximumFormerKeys);
    stored_.former.clear();
    for (const SecureBytes& key : keys.subspan(keys.size() - kept)) {
        stored_.former.push_back(cipher.seal(key.span(), formerKeyLabel));
    }
}

bool Vault::openWithFormerKey(Entry& entry, std::span<const SecureBytes> keys) {
    if (locked() || entry.deleted || plain_.contains(entry.id)) {
        return false;
    }
    const std::string label = recordLabel(entry.id, entry.coll);
    for (const SecureBytes& key : keys) {
        std::vector<uint8_t> plaintext;
        try {
            plaintext = crypto::open(entry.blob, key, label);
        } catch (const DecryptionError&) {
            continue;
        } catch (const VaultError&) {
            return false;
        }
        entry.blob = crypto::seal(plaintext, *key_, label);
        OPENSSL_cleanse(plaintext.data(), plaintext.size());
        // Sealed again, not changed, like the copies a password change makes.
        entry.updated = resealTime(entry.updated);
        entry.dirty = true;
        unsaved_ = true;
        reopen(entry);
        itemsChanged();
        return true;
    }
    return false;
}

void Vault::remember(const Meta& old) {
    auto& replaced = stored_.replaced;
    if (std::find(replaced.begin(), replaced.end(), old.salt) == replaced.end()) {
        replaced.push_back(old.salt);
    }
    if (replaced.size() > maximumReplaced) {
        replaced.erase(replaced.begin(),
                       replaced.end() - static_cast<std::ptrdiff_t>(maximumReplaced));
    }
}

void Vault::clearLocal() {
    State before{std::exchange(stored_, {}), std::exchange(key_, std::nullopt),
                 std::exchange(plain_, {})};
    itemsChanged();
    persistOrUndo([&] { restoreState(std::move(before)); });
    // Changes held for an old master password belong to the vault that is
    // gone: left behind, they would be recovered into whatever vault comes next.
    HeldEntries(file_).discard();
    ++wipes_;
}

void Vault::restoreState(State&& state) {
    stored_ = std::move(state.stored);
    key_ = std::move(state.key);
    plain_ = std::move(state.plain);
    itemsChanged();
}

void Vault::persistOrUndo(const std::function<void()>& undo) {
    try {
        persist();
    } catch (...) {
        undo();
        throw;
    }
}

void Vault::decryptAll() {
    plain_ = key_ ? openAll(*key_) : std::map<std::string, PlainItem>();
    itemsChanged();
}

std::map<std::string, PlainItem> Vault::openAll(const SecureBytes& key) const {
    std::map<std::string, PlainItem> plain;
    const std::vector<Entry>& entries = stored_.entries;
    // One slot per entry, sized up front, so both threads write separate elements without a lock.
    // With 300 entries, half is 150: the helper opens 150 to 299 and this thread 0 to 149.
    std::vector<std::optional<PlainItem>> opened(entries.size());
    size_t half = entries.size() / 2;
    if (entries.size() >= parallelDecryptThreshold) {
        std::exception_ptr failure;
        std::thread helper([&] {
            try {
                openRange(entries, key, half, entries.size(), opened);
            } catch (...) {
                // An exception leaving the thread function would end the process, so it is carried
                // over and rethrown after the join.
                failure = std::current_exception();
            }
        });
        try {
            openRange(entries, key, 0, half, opened);
        } catch (...) {
            // Destroying a joinable thread calls std::terminate, and the helper still uses these
            // locals, so it is joined before unwinding.
            helper.join();
            throw;
        }
        helper.join();
        if (failure) {
            std::rethrow_exception(failure);
        }
    } else {
        openRange(entries, key, 0, entries.size(), opened);
    }
    // Merged in store order, so if an id occurs twice the later entry that opened wins.
    for (size_t i = 0; i < entries.size(); ++i) {
        if (opened[i]) {
            plain.insert_or_assign(entries[i].id, std::move(*opened[i]));
        }
    }
    return plain;
}

void Vault::persist() {
    try {
        std::string content = encodeStored(stored_);
        if (keepUnreadable_) {
            fs::path kept = file_;
            kept += ".unreadable-" + std::to_string(now());
            std::error_code error;
            fs::rename(file_, kept, error);
            if (error && error != std::errc::no_such_file_or_directory) {
                throw std::system_error(error);
            }
            keepUnreadable_ = false;
        }
        platform::writeFileAtomically(file_, content);
        unsaved_ = false;
    } catch (const std::exception&) {
        throw VaultError(Message::writeFailed);
    }
}
