// The store's side of a synchronisation: the bookkeeping of the account, the
// header reconciliation, the merge of pulled pages and the bookkeeping of
// pushes. The sync owns the requests and their order; each step here works
// on the store as it is when called.

#include <openssl/crypto.h>

#include <algorithm>
#include <unordered_map>

#include "vault/crypto.h"
#include "vault/vault.h"
#include "vault/vault_error.h"

namespace {

bool sameRecord(const Entry& a, const Entry& b) {
    return a.coll == b.coll && a.blob == b.blob && a.updated == b.updated && a.deleted == b.deleted;
}

}  // namespace

Vault::HeaderOutcome Vault::beginSync(const std::string& hub, const std::string& account,
                                      const std::optional<Meta>& remote) {
    contested_.clear();
    syncWipes_ = wipes_;
    const bool rebound = bindBookkeeping(hub, account);
    const bool hadHeader = exists();
    HeaderOutcome outcome = reconcileHeader(remote);
    syncSalt_ = stored_.meta ? stored_.meta->salt : std::string();
    headerMoved_ = false;
    if (rebound || outcome.relocked || (hadHeader && !remote) || (!hadHeader && exists())) {
        // The marks are on disk before anything goes up; a relock, once
        // said, is not undone by a process that ends before the run does,
        // nor is the account's vault, once taken, forgotten.
        persist();
    }
    openStragglers();
    return outcome;
}

void Vault::openStragglers() {
    if (stored_.former.empty() || locked()) {
        return;
    }
    const std::vector<SecureBytes> keys = formerKeys();
    for (Entry& entry : stored_.entries) {
        openWithFormerKey(entry, keys);
    }
}

bool Vault::bindBookkeeping(const std::string& hub, const std::string& account) {
    if (stored_.hub == hub && stored_.account == account) {
        return false;
    }
    if (stored_.hub.empty() && stored_.account.empty()) {
        // Recorded by no run yet (a file from before the bookkeeping named
        // its account): it is the account this device has been syncing with.
        stored_.hub = hub;
        stored_.account = account;
        unsaved_ = true;
        return false;
    }
    // The cursors, marks and seqs say what another account (or hub) has:
    // this one may hold none of it, or other changes.
    forgetHubNumbers();
    stored_.hub = hub;
    stored_.account = account;
    return true;
}

void Vault::markAllForUpload() {
    for (Entry& entry : stored_.entries) {
        entry.dirty = true;
    }
    stored_.cursors.clear();
    unsaved_ = true;
}

Vault::HeaderOutcome Vault::reconcileHeader(const std::optional<Meta>& remote) {
    std::optional<Meta>& local = stored_.meta;
    if (!local) {
        if (remote) {
            stored_.meta = remote;  // a new device takes over the account's vault
            unsaved_ = true;
        }
        return {};
    }
    if (!remote) {
        // An account without a vault (a new one, or one wiped): all of this
        // vault goes up, not only what changed since the last push. The
        // cursors start over, so the pull before the push still merges
        // whatever the hub holds.
        markAllForUpload();
        return {local, false};
    }
    if (remote->salt == local->salt) {
        return {};
    }
    const auto& replaced = stored_.replaced;
    const bool seen = std::find(replaced.begin(), replaced.end(), remote->salt) != replaced.end();
    if (!seen && remote->updated >= local->updated) {
        relock(*remote);
        return {std::nullopt, true};
    }
    if (local->updated <= remote->updated) {
        // This device's clock is behind the one that made the hub's header:
        // the replacement must still read as the later one everywhere.
        local->updated = remote->updated + 1;
        unsaved_ = true;
    }
    return {local, false};
}

void Vault::relock(const Meta& remote) {
    // What this vault holds is sealed under the old key, which no other
    // device can open: it is held aside with the old header until the old
    // password re-seals it, and never pushed. Unpushed changes at least, but
    // pushed items too: the device that made the new header may never have
    // sealed them again (it had not pulled them, it changed the password at
    // the same time as this one, it left before its upload ended). Once the
    // new key opens a later version of a pushed item, its held copy goes
    // (dropCoveredHeld). Deletions carry no sealed data: they stay, to be
    // pushed unless the hub holds them (it may have lost pushed ones, put
    // back from a copy). While unlocked, what the old key does not open (left
    // from a key before it) is no change of this vault's.
    std::vector<Entry> held;
    for (const Entry& entry : stored_.entries) {
        if (!entry.deleted && (entry.dirty || locked() || plain_.contains(entry.id))) {
            held.push_back(entry);
        }
    }
    if (!held.empty()) {
        HeldEntries(file_).hold(*stored_.meta, held, stored_.former);  // on failure nothing changes
    }
    remember(*stored_.meta);
    stored_.meta = remote;
    stored_.former.clear();  // sealed under the key that goes
    std::erase_if(stored_.entries, [](const Entry& entry) { return !entry.deleted; });
    for (Entry& entry : stored_.entries) {
        entry.dirty = true;  // the pull from the start clears what the hub holds
    }
    stored_.cursors.clear();
    unsaved_ = true;
    lock();
}

int64_t Vault::cursor(const std::string& coll) const {
    auto found = stored_.cursors.find(coll);
    return found == stored_.cursors.end() ? 0 : found->second;
}

int64_t Vault::highestSeq() const {
    int64_t highest = 0;
    for (const Entry& entry : stored_.entries) {
        highest = std::max(highest, entry.seq);
    }
    return highest;
}

void Vault::startOver() {
    if (wipedDuringSync()) {
        return;
    }
    forgetHubNumbers();
}

void Vault::forgetHubNumbers() {
    markAllForUpload();
    for (Entry& entry : stored_.entries) {
        entry.seq = 0;
    }
}

void Vault::reopen(const Entry& entry) {
    if (locked()) {
        return;
    }
    plain_.erase(entry.id);
    if (entry.deleted) {
        return;
    }
    crypto::Cipher cipher(*key_);
    std::optional<std::vector<uint8_t>> plaintext = openEntry(cipher, entry);
    if (!plaintext) {
        return;  // not for this key: missing from the view, as in decryptAll
    }
    if (auto item = PlainItem::read(
            {reinterpret_cast<const char*>(plaintext->data()), plaintext->size()})) {
        plain_.insert_or_assign(entry.id, std::move(*item));
    }
    OPENSSL_cleanse(plaintext->data(), plaintext->size());
}

bool Vault::shownOverUnopened(const Entry& local, const Entry& pulled,
                              std::span<const SecureBytes> former) const {
    if (locked() || local.deleted || pulled.deleted || !plain_.contains(local.id)) {
        return false;
    }
    const std::string label = recordLabel(pulled.id, pulled.coll);
    std::vector<const SecureBytes*> keys{&*key_};
    for (const SecureBytes& key : former) {
        keys.push_back(&key);
    }
    for (const SecureBytes* key : keys) {
        try {
            std::vector<uint8_t> plaintext = crypto::open(pulled.blob, *key, label);
            OPENSSL_cleanse(plaintext.data(), plaintext.size());
            return false;
        } catch (const DecryptionError&) {
        } catch (const VaultError&) {
            return false;
        }
    }
    return true;
}

void Vault::takePulled(size_t position, Entry pulled, std::span<const SecureBytes> former) {
    Entry& local = stored_.entries[position];
    local = std::move(pulled);
    reopen(local);
    openWithFormerKey(local, former);
    itemsChanged();
    unsaved_ = true;
}

int64_t Vault::mergePulled(const std::string& coll, const std::vector<RemoteItem>& records,
                           int64_t cursor) {
    if (wipedDuringSync() || headerMoved_) {
        return 0;
    }
    std::vector<Entry>& entries = stored_.entries;
    EntryIndex index(entries);
    // Records sealed under a key this vault replaced itself come from a
    // device that had not yet learnt of the change: they open with it.
    const std::vector<SecureBytes> former = formerKeys();
    int64_t applied = 0;
    for (const RemoteItem& record : records) {
        if (record.id == headerRecordId) {
            if (replacedDuringRun(record)) {
                // The records after it are sealed under a key this vault does
                // not have yet: the next run relocks, then pulls them. What
                // this run pushes the changer opens with its former key.
                headerMoved_ = true;
                return applied;
            }
            continue;
        }
        Entry pulled{record.id,      coll,  record.blob, record.updated,
                     record.deleted, false, record.seq};
        auto position = index.find(record.id);
        if (!position) {
            index.add(record.id, entries.size());
            entries.emplace_back();
            takePulled(entries.size() - 1, std::move(pulled), former);
            ++applied;
            continue;
        }
        Entry& local = entries[*position];
        if (sameRecord(local, pulled)) {
            // The hub holds exactly this version (this device's own push, or
            // the whole vault marked for another account): nothing to show
            // anew, nothing to send. Only a replaced clean entry counts.
            applied += local.dirty ? 0 : 1;
            if (local.dirty || local.seq != pulled.seq) {
                local.dirty = false;
                local.seq = pulled.seq;
                unsaved_ = true;
            }
            continue;
        }
        // The later version wins. A copy only sealed again is dated just
        // after the version it seals (resealTime), so it wins over that
        // version's other copies and gives way to any later edit. One sealed
        // under a key this vault replaced, taken, is sealed again below.
        // Of two copies of one version (or of changes made in the same
        // second), one this vault shows beats one it cannot open, sealed
        // under another device's new key: one whose header lost to this one
        // (an unpushed copy here goes up over it), or one that replaced the
        // header this run agreed on (a clean copy stays; the next run
        // relocks).
        const bool shownWins =
            !laterChange(record.updated, local.updated) && shownOverUnopened(local, pulled, former);
        if (!local.dirty && shownWins) {
            continue;
        }
        if (local.dirty && (local.updated >= record.updated || shownWins)) {
            // The unpushed local change wins; if the hub keeps this record
            // all the same, the push results say so (acknowledgePushed).
            if (local.updated <= record.updated) {
                local.updated = record.updated + 1;
                unsaved_ = true;
            }
            contested_.insert_or_assign(record.id, std::move(pulled));
            continue;
        }
        takePulled(*position, std::move(pulled), former);
        ++applied;
    }
    if (cursor != this->cursor(coll) || !stored_.cursors.contains(coll)) {
        stored_.cursors[coll] = cursor;
        unsaved_ = true;
    }
    return applied;
}

void Vault::keepMerged() {
    if (!unsaved_ || wipedDuringSync()) {
        return;
    }
    try {
        persist();
    } catch (const VaultError&) {
    }
}

bool Vault::replacedDuringRun(const RemoteItem& record) const {
    const std::optional<Meta> header = decodeMeta(record.blob);
    if (!header || !stored_.meta || header->salt == stored_.meta->salt) {
        return false;
    }
    const auto& replaced = stored_.replaced;
    return std::find(replaced.begin(), replaced.end(), header->salt) == replaced.end();
}

std::vector<Entry> Vault::unpushed(const std::string& coll) const {
    std::vector<Entry> changed;
    // A password changed during the run sealed the entries under a header
    // the hub does not have yet: they go with the next run, after it.
    if (wipedDuringSync() || (stored_.meta ? stored_.meta->salt : std::string()) != syncSalt_) {
        return changed;
    }
    std::copy_if(stored_.entries.begin(), stored_.entries.end(), std::back_inserter(changed),
                 [&](const Entry& entry) { return entry.dirty && entry.coll == coll; });
    return changed;
}

void Vault::acknowledgePushed(std::span<const Entry> sent, const std::vector<PushResult>& results) {
    if (wipedDuringSync()) {
        return;
    }
    std::unordered_map<std::string_view, const Entry*> sentById;
    for (const Entry& entry : sent) {
        sentById.emplace(entry.id, &entry);
    }
    EntryIndex index(stored_.entries);
    for (const PushResult& result : results) {
        auto position = index.find(result.id);
        if (!position) {
            continue;
        }
        Entry& entry = stored_.entries[*position];
        // An entry changed again while its push was in flight keeps its
        // dirty mark, so the newer change is pushed too.
        auto what = sentById.find(result.id);
        if (what != sentById.end() && !sameRecord(entry, *what->second)) {
            continue;
        }
        unsaved_ = true;
        auto contested = contested_.find(result.id);
        if (contested != contested_.end() && contested->second.seq == result.seq) {
            // The hub kept the record the merge set aside (it holds that one
            // as the later): without taking it here, the cursor has passed it.
            takePulled(*position, std::move(contested->second), formerKeys());
            contested_.erase(contested);
            continue;
        }
        entry.dirty = false;
        entry.seq = result.seq;
    }
}

void Vault::finishSync() {
    contested_.clear();
    if (unsaved_) {
        persist();
    }
    dropCoveredHeld();
}

void Vault::dropCoveredHeld() {
    if (locked()) {
        return;
    }
    const EntryIndex index(stored_.entries);
    // Unpushed changes stay for reseal, which tells the person how many a
    // later edit superseded.
    HeldEntries(file_).drop([&](const Entry& held) {
        const auto position = index.find(held.id);
        if (held.dirty || !position) {
            return false;
        }
        const Entry& current = stored_.entries[*position];
        const bool opens = current.deleted || plain_.contains(current.id);
        return opens && current.updated >= held.updated;
    });
}
