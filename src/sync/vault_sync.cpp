#include "sync/vault_sync.h"

#include <exception>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "sync/hub_client.h"
#include "sync/wire.h"
#include "vault/held_entries.h"
#include "vault/records.h"
#include "vault/vault.h"

namespace {

using nlohmann::json;

const char* const collections[] = {"vault", "totp"};
constexpr size_t chunkSize = 100;

// Runs `step` through the owner and hands its exception back to this thread,
// whatever the owner does with exceptions.
template <typename Step>
void onOwnerThread(const RunOnOwner& onOwner, Step&& step) {
    std::exception_ptr failure;
    onOwner([&] {
        try {
            step();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// Position of the first entry with each id. Built afresh for each step, as
// the owner may change the entries between steps.
class EntryIndex {
  public:
    explicit EntryIndex(const std::vector<Entry>& entries) {
        positions_.reserve(entries.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            positions_.emplace(entries[i].id, i);
        }
    }
    std::optional<size_t> find(const std::string& id) const {
        auto it = positions_.find(id);
        return it == positions_.end() ? std::nullopt : std::optional(it->second);
    }
    void add(const std::string& id, size_t position) { positions_.emplace(id, position); }

  private:
    std::unordered_map<std::string, size_t> positions_;
};

// The pushed header, or none when the local header cannot be encoded.
std::optional<json> pushedHeader(const Meta& local) {
    try {
        return json::array({wire::pushedHeader(encodeMeta(local), local.updated)});
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Header reconciliation on the owner: returns the header to push, if any.
std::optional<json> reconcileHeader(Vault& vault, const std::optional<Meta>& remote,
                                    VaultSync& result) {
    Stored& stored = vault.stored();
    const std::optional<Meta>& local = stored.meta;
    if (!local) {
        if (remote) {
            stored.meta = remote;  // a new device takes over the account's vault
        }
        return std::nullopt;
    }
    if (!remote) {
        // An account without a vault (a new one, or another account than
        // before): all of this vault goes up, not only what changed since the
        // last push to the previous account. The cursors start over, so the
        // pull before the push still merges whatever the hub holds.
        for (Entry& entry : stored.entries) {
            entry.dirty = true;
        }
        stored.cursors.clear();
        return pushedHeader(*local);
    }
    if (remote->salt != local->salt && remote->updated < local->updated) {
        return pushedHeader(*local);
    }
    if (remote->salt == local->salt) {
        return std::nullopt;
    }
    // The master password was changed elsewhere. Unpushed changes are sealed
    // under the old key, which no other device can open: they are held aside
    // with the old header until the old password re-seals them, and never
    // pushed. Unpushed deletions carry no sealed data and stay to be pushed.
    std::vector<Entry> held;
    for (const Entry& entry : stored.entries) {
        if (entry.dirty && !entry.deleted) {
            held.push_back(entry);
        }
    }
    if (!held.empty()) {
        HeldEntries(vault.file()).hold(*local, held);  // on failure nothing changes
    }
    stored.meta = remote;
    std::erase_if(stored.entries,
                  [](const Entry& entry) { return !entry.dirty || !entry.deleted; });
    stored.cursors.clear();
    vault.lock();
    result.relocked = true;
    return std::nullopt;
}

void mergePage(Stored& stored, const std::string& collection, const wire::PullReply& page,
               VaultSync& result) {
    EntryIndex index(stored.entries);
    for (const RemoteItem& item : page.items) {
        if (item.id == wire::headerId) {
            continue;
        }
        Entry pulled{item.id, collection, item.blob, item.updated, item.deleted, false, item.seq};
        if (auto position = index.find(item.id)) {
            Entry& local = stored.entries[*position];
            if (local.dirty && local.updated >= item.updated) {
                continue;  // the unpushed local change wins
            }
            local = std::move(pulled);
        } else {
            stored.entries.push_back(std::move(pulled));
            index.add(item.id, stored.entries.size() - 1);
        }
        ++result.pulled;
    }
    stored.cursors[collection] = page.cursor;
}

// What one chunk sent for an entry, to tell whether it changed since.
struct Sent {
    std::string id;
    std::string blob;
    int64_t updated;
    bool deleted;
};

struct Chunk {
    json items = json::array();
    std::vector<Sent> sent;
};

std::vector<Chunk> dirtyChunks(const Stored& stored, const std::string& collection) {
    std::vector<Chunk> chunks;
    for (const Entry& entry : stored.entries) {
        if (entry.coll != collection || !entry.dirty) {
            continue;
        }
        if (chunks.empty() || chunks.back().sent.size() == chunkSize) {
            chunks.emplace_back();
        }
        Chunk& chunk = chunks.back();
        chunk.items.push_back(
            wire::pushedEntry(entry.id, entry.blob, entry.updated, entry.deleted));
        chunk.sent.push_back({entry.id, entry.blob, entry.updated, entry.deleted});
    }
    return chunks;
}

void applyResults(Stored& stored, const Chunk& chunk,
                  const std::vector<wire::PushResult>& results) {
    std::unordered_map<std::string, const Sent*> sent;
    for (const Sent& item : chunk.sent) {
        sent.emplace(item.id, &item);
    }
    EntryIndex index(stored.entries);
    for (const wire::PushResult& pushed : results) {
        auto position = index.find(pushed.id);
        if (!position) {
            continue;
        }
        Entry& entry = stored.entries[*position];
        // An entry changed again while its push was in flight keeps its
        // dirty mark, so the newer change is pushed too.
        auto what = sent.find(pushed.id);
        if (what != sent.end() &&
            (entry.blob != what->second->blob || entry.updated != what->second->updated ||
             entry.deleted != what->second->deleted)) {
            continue;
        }
        entry.dirty = false;
        entry.seq = pushed.seq;
    }
}

}  // namespace

VaultSync syncVault(Vault& vault, const HubClient& hub, const RunOnOwner& onOwner) {
    VaultSync result;

    const std::optional<Meta> remote = remoteHeader(hub);
    std::optional<json> header;
    onOwnerThread(onOwner, [&] { header = reconcileHeader(vault, remote, result); });
    if (header) {
        hub.push("vault", *header);
    }

    for (const std::string collection : collections) {
        int64_t since = 0;
        onOwnerThread(onOwner, [&] {
            const auto& cursors = vault.stored().cursors;
            auto cursor = cursors.find(collection);
            since = cursor == cursors.end() ? 0 : cursor->second;
        });
        while (true) {
            const wire::PullReply page = hub.pull(collection, since);
            onOwnerThread(onOwner, [&] { mergePage(vault.stored(), collection, page, result); });
            // A hub that says "more" without moving the cursor forward (the
            // same cursor, or one that goes back and forth) would page
            // forever: the rest waits for the next run.
            if (!page.more || page.cursor <= since) {
                break;
            }
            since = page.cursor;
        }

        std::vector<Chunk> chunks;
        onOwnerThread(onOwner, [&] { chunks = dirtyChunks(vault.stored(), collection); });
        for (const Chunk& chunk : chunks) {
            const std::vector<wire::PushResult> results = hub.push(collection, chunk.items);
            onOwnerThread(onOwner, [&] { applyResults(vault.stored(), chunk, results); });
            result.pushed += static_cast<int64_t>(chunk.sent.size());
        }
    }

    onOwnerThread(onOwner, [&] {
        if (!vault.locked()) {
            vault.decryptAll();
        }
        vault.persist();
    });
    return result;
}

std::optional<Meta> remoteHeader(const HubClient& hub) {
    const wire::PullReply page = hub.pull("vault", 0, std::string(wire::headerId));
    if (page.items.empty()) {
        return std::nullopt;
    }
    return decodeMeta(page.items.front().blob);
}
