#pragma once
// The JSON shapes of the hub's sync routes as the client writes and reads
// them. Readers are lenient: a missing or mistyped key reads
// as its default, never as an error.

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "vault/records.h"

namespace wire {

inline constexpr const char* headerId = headerRecordId;

struct PullReply {
    std::vector<RemoteItem> items;
    int64_t cursor = 0;
    bool more = false;
    // The hub could not honour the cursor sent (it lost records, a restore
    // from a backup): the page starts from the beginning, and the device
    // sends again what the hub may have lost.
    bool reset = false;
};

using ::PushResult;

// A pulled record: "id", "seq", "updated", "deleted", "blob".
RemoteItem readRecord(const nlohmann::json& object);

// A pushed record: "id", "blob", "updated" and, except for the header,
// "deleted". No "seq": the hub assigns it.
nlohmann::json pushedEntry(const std::string& id, const std::string& blob, int64_t updated,
                           bool deleted);
nlohmann::json pushedHeader(const std::string& headerJson, int64_t updated);

// A missing or non-integer "cursor" reads as `since`, the cursor that was sent.
PullReply readPullReply(const nlohmann::json& reply, int64_t since);

std::vector<PushResult> readPushReply(const nlohmann::json& reply);

}  // namespace wire
