/*
 * Translates between the hub protocol's C++ structs and their JSON bodies, and between a pull's
 * query and its request target. Key names come from the header's tables through keyOf, so both
 * ends of a shape use the same spelling. Encoders build a fresh object; reply decoders replace
 * unusable fields with defaults. A pushed record takes another path: a streaming reader looks up
 * each key with fieldNamed, hands the value to the setter for its JSON type, and calls take at the
 * end, which is where a bad or incomplete record is refused.
 */
#include "format/hub_wire.h"

#include <charconv>
#include <utility>

#include <nlohmann/json.hpp>

#include "format/json_fields.h"

namespace wire {
namespace {

using nlohmann::json;

constexpr std::string_view keyOf(PushReplyField name) {
    return fieldOf(pushReplyFields, name).key;
}

// The array under `key`, when there is one.
const json* list(const json& object, std::string_view key) {
    // A body that is not an object is treated like one without the key, so callers need no check
    // of their own.
    if (!object.is_object()) {
        return nullptr;
    }
    auto it = object.find(key);
    return it != object.end() && it->is_array() ? &*it : nullptr;
}

// An account body's field: its text, none when missing or not a text.
std::optional<std::string> given(const json& body, AccountField name) {
    if (!body.is_object()) {
        return std::nullopt;
    }
    auto it = body.find(keyOf(name));
    if (it == body.end() || !it->is_string()) {
        return std::nullopt;
    }
    return it->get<std::string>();
}

// Leaves the key out altogether for none, rather than writing null; given reads the missing key
// back as none.
void put(json& body, AccountField name, const std::optional<std::string>& value) {
    if (value) {
        body[keyOf(name)] = *value;
    }
}

// The fields common to entries and the header's record. "deleted" is left to the caller, because
// the header's record goes without it.
json pushed(std::string_view id, std::string_view blob, int64_t updated) {
    json record = json::object();
    record[keyOf(RecordField::id)] = id;
    record[keyOf(RecordField::blob)] = blob;
    record[keyOf(RecordField::updated)] = updated;
    return record;
}

}  // namespace

json encodeRegisterRequest(const RegisterRequest& request) {
    json body = json::object();
    put(body, AccountField::login, request.login);
    put(body, AccountField::password, request.password);
    put(body, AccountField::invite, request.invite);
    put(body, AccountField::device, request.device);
    return body;
}

RegisterRequest decodeRegisterRequest(const json& body) {
    // The initialisers are matched by position, and the members share one type, so a changed order
    // in the struct would compile and silently swap fields.
    return {given(body, AccountField::login), given(body, AccountField::password),
            given(body, AccountField::invite), given(body, AccountField::device)};
}

// A login's body is a registration's without the invite.
json encodeLoginRequest(const LoginRequest& request) {
    // The none in the third place is the invite, which put then leaves out of the body.
    return encodeRegisterRequest({request.login, request.password, std::nullopt, request.device});
}

LoginRequest decodeLoginRequest(const json& body) {
    // An invite found in a login's body is read here and dropped.
    RegisterRequest read = decodeRegisterRequest(body);
    return {std::move(read.login), std::move(read.password), std::move(read.device)};
}

json encodeRedeemRequest(const RedeemRequest& request) {
    json body = json::object();
    put(body, AccountField::code, request.code);
    put(body, AccountField::device, request.device);
    return body;
}

RedeemRequest decodeRedeemRequest(const json& body) {
    return {given(body, AccountField::code), given(body, AccountField::device)};
}

json encodeAccountReply(AccountReply reply) {
    json body = json::object();
    // The reply is taken by value so that its texts can be moved into the JSON instead of copied.
    body[keyOf(AccountReplyField::token)] = std::move(reply.token);
    body[keyOf(AccountReplyField::email)] = std::move(reply.email);
    return body;
}

AccountReply decodeAccountReply(const json& reply) {
    return {format::textField(reply, keyOf(AccountReplyField::token)),
            format::textField(reply, keyOf(AccountReplyField::email))};
}

json encodeErrorReply(std::string_view words) {
    json body = json::object();
    body[keyOf(ErrorReplyField::error)] = words;
    return body;
}

std::string decodeErrorReply(const json& reply) {
    return format::textField(reply, keyOf(ErrorReplyField::error));
}

json encodePulledRecord(RemoteItem item) {
    json record = json::object();
    record[keyOf(RecordField::id)] = std::move(item.id);
    record[keyOf(RecordField::seq)] = item.seq;
    record[keyOf(RecordField::updated)] = item.updated;
    record[keyOf(RecordField::deleted)] = item.deleted;
    record[keyOf(RecordField::blob)] = std::move(item.blob);
    return record;
}

RemoteItem decodePulledRecord(const json& object) {
    // Gives an empty id. decodePullPage skips non-objects beforehand, so such a record does not
    // enter a page.
    if (!object.is_object()) {
        return {};
    }
    return {format::textField(object, keyOf(RecordField::id)),
            format::integerField(object, keyOf(RecordField::seq), 0),
            format::integerField(object, keyOf(RecordField::updated), 0),
            format::booleanField(object, keyOf(RecordField::deleted), false),
            format::textField(object, keyOf(RecordField::blob))};
}

json encodePushedRecord(std::string_view id, std::string_view blob, int64_t updated, bool deleted) {
    json record = pushed(id, blob, updated);
    record[keyOf(RecordField::deleted)] = deleted;
    return record;
}

json encodePushedHeader(std::string_view headerJson, int64_t updated) {
    return pushed(headerRecordId, headerJson, updated);
}

std::optional<RecordField> PushedRecord::fieldNamed(std::string_view key) {
    for (std::size_t i = 0; i < recordFields.size(); ++i) {
        // "seq" is marked never, so a push that carries it gets none here and the key is left
        // alone. The cast below relies on the table's rows standing in the enum's order.
        if (recordFields[i].pushed != Pushed::never && recordFields[i].key == key) {
            return static_cast<RecordField>(i);
        }
    }
    return std::nullopt;
}

// Marks the field as given and records whether the value's kind matches the table. Both flags are
// overwritten each time, so a later value of the right type makes up for an earlier wrong one, and
// the reverse.
PushedRecord::Slot& PushedRecord::set(RecordField field, Kind kind) {
    Slot& slot = slots_[static_cast<std::size_t>(field)];
    slot.given = true;
    slot.typed = fieldOf(recordFields, field).kind == kind;
    return slot;
}

void PushedRecord::text(RecordField field, std::string value) {
    // A text sent for another kind of field, such as "updated", is not kept; the slot's typed flag
    // stays false and take refuses the record.
    if (Slot& slot = set(field, Kind::text); slot.typed) {
        slot.text = std::move(value);
    }
}

void PushedRecord::integer(RecordField field, std::optional<int64_t> value) {
    if (!value) {
        // A number that is no integer counts as a wrong type, not as a missing field.
        other(field);
    } else {
        set(field, Kind::integer).integer = *value;
    }
}

// The value is stored even when the field is not a boolean; the typed flag keeps take from using
// it.
void PushedRecord::boolean(RecordField field, bool value) {
    set(field, Kind::boolean).boolean = value;
}

void PushedRecord::other(RecordField field) {
    Slot& slot = slots_[static_cast<std::size_t>(field)];
    slot.given = true;
    slot.typed = false;
}

// Call it once, after the last key: it moves the id and blob out of their slots.
std::optional<RemoteItem> PushedRecord::take() {
    for (std::size_t i = 0; i < recordFields.size(); ++i) {
        const Slot& slot = slots_[i];
        // A wrong type refuses the record even in an optional field, while a missing optional
        // field passes: without "deleted" the slot's default of false is used.
        if ((slot.given && !slot.typed) ||
            (!slot.given && recordFields[i].pushed == Pushed::required)) {
            return std::nullopt;
        }
    }
    auto slot = [&](RecordField field) -> Slot& { return slots_[static_cast<std::size_t>(field)]; };
    // The 0 is the sequence number, which a push does not carry.
    return RemoteItem{std::move(slot(RecordField::id).text), 0, slot(RecordField::updated).integer,
                      slot(RecordField::deleted).boolean, std::move(slot(RecordField::blob).text)};
}

std::string encodePullTarget(std::string_view collection, const PullQuery& query) {
    std::string target = std::string(syncRoute) + std::string(collection);
    auto add = [&](PullQueryField name, int64_t value) {
        // The first parameter finds no "?" in the target and adds it; later ones add "&".
        target += target.find('?') == std::string::npos ? '?' : '&';
        target += keyOf(name);
        target += '=';
        target += std::to_string(value);
    };
    add(PullQueryField::since, query.since);
    if (query.limit) {
        add(PullQueryField::limit, *query.limit);
    }
    if (query.seen > 0) {
        add(PullQueryField::seen, query.seen);
    }
    return target;
}

std::optional<PullQuery> decodePullQuery(const std::map<std::string, std::string>& query) {
    bool valid = true;
    // Reads one parameter as a decimal integer. A missing one gives none and is no error; a
    // malformed one clears `valid`, which stays false whatever the later reads find.
    auto read = [&](PullQueryField name) -> std::optional<int64_t> {
        auto it = query.find(std::string(keyOf(name)));
        if (it == query.end()) {
            return std::nullopt;
        }
        int64_t value = 0;
        const std::string& text = it->second;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        // from_chars stops at the first character it cannot use, so "42x" parses as 42 and is
        // caught by comparing the end. An empty text or one too large for 64 bits sets the error
        // instead.
        valid = valid && error == std::errc() && end == text.data() + text.size();
        return value;
    };
    PullQuery pull{read(PullQueryField::since).value_or(0), read(PullQueryField::limit),
                   read(PullQueryField::seen).value_or(0)};
    // `valid` is tested after all three reads, so a malformed limit or seen refuses the query too.
    // Limit and seen keep the sign they came with.
    if (!valid || pull.since < 0) {
        return std::nullopt;
    }
    return pull;
}

json encodePullPage(PullPage page) {
    json items = json::array();
    // The JSON type has no reserve of its own, so the array underneath is reached for it.
    items.get_ref<json::array_t&>().reserve(page.items.size());
    for (RemoteItem& item : page.items) {
        items.push_back(encodePulledRecord(std::move(item)));
    }
    json reply = json::object();
    reply[keyOf(PageField::items)] = std::move(items);
    reply[keyOf(PageField::cursor)] = page.cursor;
    reply[keyOf(PageField::more)] = page.more;
    // decodePullPage reads the missing key as false.
    if (page.reset) {
        reply[keyOf(PageField::reset)] = true;
    }
    return reply;
}

PullPage decodePullPage(const json& reply, int64_t since) {
    PullPage page;
    if (!reply.is_object()) {
        // Staying at the cursor that was sent keeps the device's place; the struct's default of 0
        // would mean a pull from the start.
        page.cursor = since;
        return page;
    }
    if (const json* items = list(reply, keyOf(PageField::items))) {
        page.items.reserve(items->size());
        for (const json& object : *items) {
            // An entry that is not an object is skipped, and the rest of the page is still used.
            if (object.is_object()) {
                page.items.push_back(decodePulledRecord(object));
            }
        }
    }
    page.cursor = format::integerField(reply, keyOf(PageField::cursor), since);
    page.more = format::booleanField(reply, keyOf(PageField::more), false);
    page.reset = format::booleanField(reply, keyOf(PageField::reset), false);
    return page;
}

json encodePushBody(const json& records) {
    json body = json::object();
    body[pushItemsKey] = records;
    return body;
}

json encodePushReply(std::vector<PushResult> results) {
    json list = json::array();
    for (PushResult& result : results) {
        // A result borrows the record's own key names for its id and sequence number.
        json object = json::object();
        object[keyOf(RecordField::id)] = std::move(result.id);
        object[keyOf(RecordField::seq)] = result.seq;
        list.push_back(std::move(object));
    }
    json reply = json::object();
    reply[keyOf(PushReplyField::results)] = std::move(list);
    return reply;
}

std::vector<PushResult> decodePushReply(const json& reply) {
    std::vector<PushResult> results;
    // The wire:: is needed: the new variable's name is already in scope in its own initialiser and
    // hides the function.
    if (const json* list = wire::list(reply, keyOf(PushReplyField::results))) {
        for (const json& object : *list) {
            if (object.is_object()) {
                // A missing or mistyped "seq" reads as 0, and the result is still added to the
                // list.
                results.push_back({format::textField(object, keyOf(RecordField::id)),
                                   format::integerField(object, keyOf(RecordField::seq), 0)});
            }
        }
    }
    return results;
}

}  // namespace wire
