#include "sync/vault_sync.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "format/hub_wire.h"
#include "sync/hub_client.h"
#include "vault/records.h"
#include "vault/vault.h"

namespace {

using nlohmann::json;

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

// The pushed header, or none when the local header cannot be encoded.
std::optional<json> pushedHeader(const Meta& local) {
    try {
        return json::array({wire::encodePushedHeader(encodeMeta(local), local.updated)});
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

json pushedEntries(std::span<const Entry> entries) {
    json items = json::array();
    for (const Entry& entry : entries) {
        items.push_back(
            wire::encodePushedRecord(entry.id, entry.blob, entry.updated, entry.deleted));
    }
    return items;
}

}  // namespace

VaultSync syncVault(Vault& vault, const HubClient& hub, const RunOnOwner& onOwner) {
    VaultSync result;

    const std::optional<Meta> remote = remoteHeader(hub);
    Vault::HeaderOutcome header;
    // The highest number the hub gave this device tells a hub put back from
    // an older copy, even one that has numbered new records past the cursors
    // since; once it answered "reset" it started over for every device.
    int64_t seen = 0;
    onOwnerThread(onOwner, [&] {
        header = vault.beginSync(hub.base(), hub.account(), remote);
        seen = vault.highestSeq();
    });
    result.relocked = header.relocked;
    if (header.push) {
        if (const std::optional<json> pushed = pushedHeader(*header.push)) {
            hub.push(headerCollection, *pushed);
        }
    }

    // Every collection is pulled before any is pushed: an item may have moved
    // to the other collection (its type changed), and its later version there
    // must be merged before an older local change of it goes up. A hub that
    // started over did so for every collection, whichever page says it: the
    // pulls start again from the first collection, once.
    bool startedOver = false;
    for (size_t next = 0; next < collections.size();) {
        const std::string collection = collections[next++];
        int64_t since = 0;
        onOwnerThread(onOwner, [&] { since = vault.cursor(collection); });
        while (true) {
            const wire::PullPage page = hub.pull(collection, since, std::nullopt, seen);
            const bool again = page.reset && !startedOver;
            onOwnerThread(onOwner, [&] {
                if (again) {
                    vault.startOver();
                    seen = 0;
                }
                result.pulled += vault.mergePulled(collection, page.items, page.cursor);
                vault.keepMerged();
            });
            if (again) {
                startedOver = true;
                if (collection != collections.front()) {
                    next = 0;
                    break;
                }
            }
            // A hub that says "more" without moving the cursor forward (the
            // same cursor, or one that goes back and forth) would page
            // forever: the rest waits for the next run.
            if (!page.more || page.cursor <= since) {
                break;
            }
            since = page.cursor;
        }
    }

    for (const std::string collection : collections) {
        std::vector<Entry> unpushed;
        onOwnerThread(onOwner, [&] { unpushed = vault.unpushed(collection); });
        for (size_t start = 0; start < unpushed.size(); start += chunkSize) {
            const std::span<const Entry> chunk = std::span<const Entry>(unpushed).subspan(
                start, std::min(chunkSize, unpushed.size() - start));
            const std::vector<PushResult> results = hub.push(collection, pushedEntries(chunk));
            onOwnerThread(onOwner, [&] { vault.acknowledgePushed(chunk, results); });
            result.pushed += static_cast<int64_t>(chunk.size());
        }
    }

    onOwnerThread(onOwner, [&] { vault.finishSync(); });
    return result;
}

std::optional<Meta> remoteHeader(const HubClient& hub) {
    const wire::PullPage page = hub.pull(headerCollection, 0, std::string(headerRecordId));
    if (page.items.empty()) {
        return std::nullopt;
    }
    return decodeMeta(page.items.front().blob);
}
