#include "format/hub_wire.h"

#include <cmath>
#include <limits>
#include <utility>

#include <nlohmann/json.hpp>

#include "format/json_fields.h"

namespace wire {
namespace {

using nlohmann::json;

constexpr std::string_view keyOf(PushReplyField name) {
    return fieldOf(pushReplyFields, name).key;
}

// The number rules of the hub's replies: a sequence number or a cursor is an
// integer or nothing; a time is any number, a fraction cut toward zero and
// kept within 64 bits.
int64_t integer(const json& object, std::string_view key, int64_t fallback) {
    auto it = object.find(key);
    return it != object.end() && it->is_number_integer() ? it->get<int64_t>() : fallback;
}

int64_t number(const json& object, std::string_view key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_number()) {
        return 0;
    }
    if (!it->is_number_float()) {
        return it->get<int64_t>();
    }
    const double value = it->get<double>();
    if (std::isnan(value)) {
        return 0;
    }
    if (value >= 9.2233720368547758e18) {
        return std::numeric_limits<int64_t>::max();
    }
    if (value <= -9.2233720368547758e18) {
        return std::numeric_limits<int64_t>::min();
    }
    return static_cast<int64_t>(value);
}

bool boolean(const json& object, std::string_view key) {
    return format::booleanField(object, key, false);
}

// The array under `key`, when there is one.
const json* list(const json& object, std::string_view key) {
    if (!object.is_object()) {
        return nullptr;
    }
    auto it = object.find(key);
    return it != object.end() && it->is_array() ? &*it : nullptr;
}

json pushed(std::string_view id, std::string_view blob, int64_t updated) {
    json record = json::object();
    record[keyOf(RecordField::id)] = id;
    record[keyOf(RecordField::blob)] = blob;
    record[keyOf(RecordField::updated)] = updated;
    return record;
}

}  // namespace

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
    if (!object.is_object()) {
        return {};
    }
    return {format::textField(object, keyOf(RecordField::id)),
            integer(object, keyOf(RecordField::seq), 0),
            number(object, keyOf(RecordField::updated)),
            boolean(object, keyOf(RecordField::deleted)),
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
        if (recordFields[i].pushed != Pushed::never && recordFields[i].key == key) {
            return static_cast<RecordField>(i);
        }
    }
    return std::nullopt;
}

PushedRecord::Slot& PushedRecord::set(RecordField field, Kind kind) {
    Slot& slot = slots_[static_cast<std::size_t>(field)];
    slot.given = true;
    slot.typed = fieldOf(recordFields, field).kind == kind;
    return slot;
}

void PushedRecord::text(RecordField field, std::string value) {
    if (Slot& slot = set(field, Kind::text); slot.typed) {
        slot.text = std::move(value);
    }
}

void PushedRecord::integer(RecordField field, int64_t value) {
    set(field, Kind::integer).integer = value;
}

void PushedRecord::boolean(RecordField field, bool value) {
    set(field, Kind::boolean).boolean = value;
}

void PushedRecord::other(RecordField field) {
    Slot& slot = slots_[static_cast<std::size_t>(field)];
    slot.given = true;
    slot.typed = false;
}

std::optional<RemoteItem> PushedRecord::take() {
    for (std::size_t i = 0; i < recordFields.size(); ++i) {
        const Slot& slot = slots_[i];
        if ((slot.given && !slot.typed) ||
            (!slot.given && recordFields[i].pushed == Pushed::required)) {
            return std::nullopt;
        }
    }
    auto slot = [&](RecordField field) -> Slot& { return slots_[static_cast<std::size_t>(field)]; };
    return RemoteItem{std::move(slot(RecordField::id).text), 0, slot(RecordField::updated).integer,
                      slot(RecordField::deleted).boolean, std::move(slot(RecordField::blob).text)};
}

json encodePullPage(PullPage page) {
    json items = json::array();
    items.get_ref<json::array_t&>().reserve(page.items.size());
    for (RemoteItem& item : page.items) {
        items.push_back(encodePulledRecord(std::move(item)));
    }
    json reply = json::object();
    reply[keyOf(PageField::items)] = std::move(items);
    reply[keyOf(PageField::cursor)] = page.cursor;
    reply[keyOf(PageField::more)] = page.more;
    if (page.reset) {
        reply[keyOf(PageField::reset)] = true;
    }
    return reply;
}

PullPage decodePullPage(const json& reply, int64_t since) {
    PullPage page;
    if (!reply.is_object()) {
        page.cursor = since;
        return page;
    }
    if (const json* items = list(reply, keyOf(PageField::items))) {
        page.items.reserve(items->size());
        for (const json& object : *items) {
            if (object.is_object()) {
                page.items.push_back(decodePulledRecord(object));
            }
        }
    }
    page.cursor = integer(reply, keyOf(PageField::cursor), since);
    page.more = boolean(reply, keyOf(PageField::more));
    page.reset = boolean(reply, keyOf(PageField::reset));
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
    if (const json* list = wire::list(reply, keyOf(PushReplyField::results))) {
        for (const json& object : *list) {
            if (object.is_object()) {
                results.push_back({format::textField(object, keyOf(RecordField::id)),
                                   integer(object, keyOf(RecordField::seq), 0)});
            }
        }
    }
    return results;
}

}  // namespace wire
