#pragma once
// The hub's protocol on the wire: its routes; the account routes' bodies and
// the account a sign-in gives; the error reply of every route; and the sync:
// a record as a pull gives it and as a push sends it, a page of a pull, the
// body of a push and the hub's reply to it. Each shape has one table of its
// keys and one encode/decode pair, used by the client, by the hub and by the
// hub's streaming reader of a push.
//
// The client's decoders are lenient: a missing or mistyped key of a reply
// reads as its default, never as an error. The hub's decoder of an account
// body only reads the texts given; the hub's own rules (lengths, control
// characters) apply to what it gives. Numbers follow the one rule of
// format::integerValue on both sides. The hub's reader of a pushed
// record is strict (PushedRecord): a record without a field the push needs,
// or with a field of another type, is refused.
//
// Thread rules: plain functions and constants, safe on any thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

// The synchronised collections in the order a sync visits them, the hub's
// collections and the values of a stored entry's "coll".
inline constexpr std::array<const char*, 2> collections = {"vault", "totp"};

// The id of the header's record on the hub, and its collection; never the id
// of an entry.
inline constexpr const char* headerRecordId = "_meta";
inline constexpr const char* headerCollection = collections[0];

// One record as the hub keeps it and returns it in a pull: a sealed item or
// its tombstone, or (id headerRecordId) the header's JSON text.
struct RemoteItem {
    std::string id;
    int64_t seq = 0;
    int64_t updated = 0;
    bool deleted = false;
    std::string blob;

    bool operator==(const RemoteItem&) const = default;
};

// The hub's sequence number for a record it took in a push.
struct PushResult {
    std::string id;
    int64_t seq = 0;
};

namespace wire {

// The JSON type of a field.
enum class Kind { text, integer, boolean, list };

// What a push carries of a record's field.
enum class Pushed { never, optional, required };

struct Field {
    std::string_view key;
    Kind kind;
    Pushed pushed = Pushed::never;
};

template <typename Names, std::size_t count>
constexpr const Field& fieldOf(const std::array<Field, count>& table, Names name) {
    return table[static_cast<std::size_t>(name)];
}

// The routes. An account route takes a POST of its body and answers with the
// account (AccountReply); logout (POST, no body) ends the bearer's token;
// GET iconRoute + a domain gives the site's icon as an image.
inline constexpr std::string_view registerRoute = "/v1/auth/register";
inline constexpr std::string_view loginRoute = "/v1/auth/login";
inline constexpr std::string_view redeemRoute = "/v1/auth/redeem";
// What the account routes' paths start with.
inline constexpr std::string_view authRoutes = "/v1/auth/";
inline constexpr std::string_view logoutRoute = "/v1/logout";
inline constexpr std::string_view iconRoute = "/v1/icon/";

// Every route but the account routes carries the token a sign-in gave in
// its Authorization header: bearerPrefix and the token.
inline constexpr std::string_view bearerPrefix = "Bearer ";

// The bodies of the account routes: register (login, password, invite,
// device), login (login, password, device), redeem (code, device).
// "password" is the authentication key derived from the password, never the
// password; "device" names the device to the hub's administrator.
enum class AccountField { login, password, invite, code, device };
inline constexpr std::array<Field, 5> accountFields = {{
    {"login", Kind::text},
    {"password", Kind::text},
    {"invite", Kind::text},
    {"code", Kind::text},
    {"device", Kind::text},
}};
constexpr std::string_view keyOf(AccountField name) {
    return fieldOf(accountFields, name).key;
}

// A field of a body is none when missing or not a text; an encoder leaves
// out the fields that are none.
struct RegisterRequest {
    std::optional<std::string> login;
    std::optional<std::string> password;
    std::optional<std::string> invite;
    std::optional<std::string> device;
};
struct LoginRequest {
    std::optional<std::string> login;
    std::optional<std::string> password;
    std::optional<std::string> device;
};
struct RedeemRequest {
    std::optional<std::string> code;
    std::optional<std::string> device;
};

nlohmann::json encodeRegisterRequest(const RegisterRequest& request);
RegisterRequest decodeRegisterRequest(const nlohmann::json& body);
nlohmann::json encodeLoginRequest(const LoginRequest& request);
LoginRequest decodeLoginRequest(const nlohmann::json& body);
nlohmann::json encodeRedeemRequest(const RedeemRequest& request);
RedeemRequest decodeRedeemRequest(const nlohmann::json& body);

// The reply of an account route: the new token and the account's name as the
// hub knows it (its e-mail address).
enum class AccountReplyField { token, email };
inline constexpr std::array<Field, 2> accountReplyFields = {{
    {"token", Kind::text},
    {"email", Kind::text},
}};
constexpr std::string_view keyOf(AccountReplyField name) {
    return fieldOf(accountReplyFields, name).key;
}

struct AccountReply {
    std::string token;
    std::string email;
};

nlohmann::json encodeAccountReply(AccountReply reply);
// Each "" when missing or not a text.
AccountReply decodeAccountReply(const nlohmann::json& reply);

// The reply of any route that refuses or fails: {"error": the words the
// user reads}.
enum class ErrorReplyField { error };
inline constexpr std::array<Field, 1> errorReplyFields = {{{"error", Kind::text}}};
constexpr std::string_view keyOf(ErrorReplyField name) {
    return fieldOf(errorReplyFields, name).key;
}

nlohmann::json encodeErrorReply(std::string_view words);
// "" when missing or not a text.
std::string decodeErrorReply(const nlohmann::json& reply);

// A record. A pull gives every field; a push every one but "seq", which the
// hub assigns, and the header's record leaves out "deleted".
enum class RecordField { id, seq, updated, deleted, blob };
inline constexpr std::array<Field, 5> recordFields = {{
    {"id", Kind::text, Pushed::required},
    {"seq", Kind::integer, Pushed::never},
    {"updated", Kind::integer, Pushed::required},
    {"deleted", Kind::boolean, Pushed::optional},
    {"blob", Kind::text, Pushed::required},
}};
constexpr std::string_view keyOf(RecordField name) {
    return fieldOf(recordFields, name).key;
}

// The route of a collection's pulls (GET) and pushes (POST): syncRoute and
// the collection's name.
inline constexpr std::string_view syncRoute = "/v1/sync/";

// The query of a pull: "since", the cursor the last page gave (0: from the
// start); "limit", the most records a page may hold; "seen", the highest
// sequence number the hub ever gave the device (sent only when above 0).
enum class PullQueryField { since, limit, seen };
inline constexpr std::array<Field, 3> pullQueryFields = {{
    {"since", Kind::integer},
    {"limit", Kind::integer},
    {"seen", Kind::integer},
}};
constexpr std::string_view keyOf(PullQueryField name) {
    return fieldOf(pullQueryFields, name).key;
}

struct PullQuery {
    int64_t since = 0;
    std::optional<int64_t> limit;  // none: the hub's own page size
    int64_t seen = 0;
};

// A page of a pull: the pulled records, the cursor to send next, whether more
// follow, and "reset" (written only when true): the hub could not honour the
// cursor sent (it lost records, a restore from a backup), so the page starts
// from the beginning and the device sends again what the hub may have lost.
enum class PageField { items, cursor, more, reset };
inline constexpr std::array<Field, 4> pageFields = {{
    {"items", Kind::list},
    {"cursor", Kind::integer},
    {"more", Kind::boolean},
    {"reset", Kind::boolean},
}};
constexpr std::string_view keyOf(PageField name) {
    return fieldOf(pageFields, name).key;
}

// The body of a push is {"items": [pushed records]}, under a page's key.
inline constexpr std::string_view pushItemsKey = keyOf(PageField::items);

// The reply to a push: "results", one {"id", "seq"} per record taken, in order.
enum class PushReplyField { results };
inline constexpr std::array<Field, 1> pushReplyFields = {{{"results", Kind::list}}};

struct PullPage {
    std::vector<RemoteItem> items;
    int64_t cursor = 0;
    bool more = false;
    bool reset = false;
};

// A pulled record.
nlohmann::json encodePulledRecord(RemoteItem item);
RemoteItem decodePulledRecord(const nlohmann::json& object);

// A pushed record, and the header's (its blob the header's JSON text).
nlohmann::json encodePushedRecord(std::string_view id, std::string_view blob, int64_t updated,
                                  bool deleted);
nlohmann::json encodePushedHeader(std::string_view headerJson, int64_t updated);

// A pushed record read field by field, as a streaming parser meets its keys:
// the hub's side of encodePushedRecord. A repeated key replaces the earlier
// value, as in a parsed tree.
class PushedRecord {
  public:
    // The field a push carries under `key`; none for a key left alone.
    static std::optional<RecordField> fieldNamed(std::string_view key);

    void text(RecordField field, std::string value);
    // A number, with its format::integerValue (none: not an integer).
    void integer(RecordField field, std::optional<int64_t> value);
    void boolean(RecordField field, bool value);
    // Any other JSON value: null, a fraction, an array, an object.
    void other(RecordField field);

    // The record (seq 0), or none when a field the push needs is missing or
    // a field given has the wrong type.
    std::optional<RemoteItem> take();

  private:
    struct Slot {
        bool given = false;
        bool typed = false;
        std::string text;
        int64_t integer = 0;
        bool boolean = false;
    };
    Slot& set(RecordField field, Kind kind);
    std::array<Slot, recordFields.size()> slots_;
};

// The request target of a pull: "/v1/sync/vault?since=42&limit=500&seen=7".
std::string encodePullTarget(std::string_view collection, const PullQuery& query);
// A pull's query as the hub parsed it (name to value): none when a value given
// is not a decimal integer or "since" is negative.
std::optional<PullQuery> decodePullQuery(const std::map<std::string, std::string>& query);

// A page as the hub writes it.
nlohmann::json encodePullPage(PullPage page);
// A missing or non-integer "cursor" reads as `since`, the cursor that was sent.
PullPage decodePullPage(const nlohmann::json& reply, int64_t since);

// The body of a push of `records`, each from encodePushedRecord or encodePushedHeader.
nlohmann::json encodePushBody(const nlohmann::json& records);

nlohmann::json encodePushReply(std::vector<PushResult> results);
std::vector<PushResult> decodePushReply(const nlohmann::json& reply);

}  // namespace wire
