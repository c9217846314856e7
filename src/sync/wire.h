#pragma once
// The JSON shapes of the hub's sync routes, shared by the client and by any
// hub that serves them. Readers are lenient: a missing or mistyped key reads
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
nlohmann::json writeRecord(const RemoteItem& item);

// A pushed record: "id", "blob", "updated" and, except for the header,
// "deleted". No "seq": the hub assigns it.
nlohmann::json pushedEntry(const std::string& id, const std::string& blob, int64_t updated,
                           bool deleted);
nlohmann::json pushedHeader(const std::string& headerJson, int64_t updated);
RemoteItem readPushed(const nlohmann::json& object);

// A missing or non-integer "cursor" reads as `since`, the cursor that was sent.
PullReply readPullReply(const nlohmann::json& reply, int64_t since);
nlohmann::json writePullReply(const PullReply& reply);

std::vector<PushResult> readPushReply(const nlohmann::json& reply);
nlohmann::json writePushReply(const std::vector<PushResult>& results);

}  // namespace wire
