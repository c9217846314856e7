// The store's side of a synchronisation: the header reconciliation, the merge
// of pulled pages and the bookkeeping of pushes. The sync owns the requests
// and their order; each step here works on the store as it is when called.

#include <algorithm>
#include <unordered_map>

#include "vault/vault.h"

Vault::HeaderOutcome Vault::reconcileHeader(const std::optional<Meta>& remote) {
    const std::optional<Meta>& local = stored_.meta;
    if (!local) {
        stored_.meta = remote;  // a new device takes over the account's vault
        return {};
    }
    if (!remote) {
        // An account without a vault (a new one, or another account than
        // before): all of this vault goes up, not only what changed since the
        // last push to the previous account. The cursors start over, so the
        // pull before the push still merges whatever the hub holds.
        for (Entry& entry : stored_.entries) {
            entry.dirty = true;
        }
        stored_.cursors.clear();
        return {local, false};
    }
    if (remote->salt == local->salt) {
        return {};
    }
    if (remote->updated < local->updated) {
        return {local, false};
    }
    relock(*remote);
    return {std::nullopt, true};
}

void Vault::relock(const Meta& remote) {
    // Unpushed changes are sealed under the old key, which no other device
    // can open: they are held aside with the old header until the old
    // password re-seals them, and never pushed. Unpushed deletions carry no
    // sealed data and stay to be pushed.
    std::vector<Entry> held;
    for (const Entry& entry : stored_.entries) {
        if (entry.dirty && !entry.deleted) {
            held.push_back(entry);
        }
    }
    if (!held.empty()) {
        HeldEntries(file_).hold(*stored_.meta, held);  // on failure nothing changes
    }
    stored_.meta = remote;
    std::erase_if(stored_.entries,
                  [](const Entry& entry) { return !entry.dirty || !entry.deleted; });
    stored_.cursors.clear();
    lock();
}

int64_t Vault::cursor(const std::string& coll) const {
    auto found = stored_.cursors.find(coll);
    return found == stored_.cursors.end() ? 0 : found->second;
}

int64_t Vault::mergePulled(const std::string& coll, const std::vector<RemoteItem>& records,
                           int64_t cursor) {
    std::vector<Entry>& entries = stored_.entries;
    EntryIndex index(entries);
    int64_t applied = 0;
    for (const RemoteItem& record : records) {
        if (record.id == headerRecordId) {
            continue;
        }
        Entry pulled{record.id,      coll,  record.blob, record.updated,
                     record.deleted, false, record.seq};
        if (auto position = index.find(record.id)) {
            Entry& local = entries[*position];
            if (local.dirty && local.updated >= record.updated) {
                continue;  // the unpushed local change wins
            }
            local = std::move(pulled);
        } else {
            index.add(record.id, entries.size());
            entries.push_back(std::move(pulled));
        }
        ++applied;
    }
    stored_.cursors[coll] = cursor;
    if (applied > 0) {
        itemsChanged();  // times and tombstones show before the items are opened again
    }
    return applied;
}

std::vector<Entry> Vault::unpushed(const std::string& coll) const {
    std::vector<Entry> changed;
    std::copy_if(stored_.entries.begin(), stored_.entries.end(), std::back_inserter(changed),
                 [&](const Entry& entry) { return entry.dirty && entry.coll == coll; });
    return changed;
}

void Vault::acknowledgePushed(std::span<const Entry> sent, const std::vector<PushResult>& results) {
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
        if (what != sentById.end() &&
            (entry.blob != what->second->blob || entry.updated != what->second->updated ||
             entry.deleted != what->second->deleted)) {
            continue;
        }
        entry.dirty = false;
        entry.seq = result.seq;
    }
}

void Vault::finishSync() {
    if (!locked()) {
        decryptAll();
    }
    persist();
}
