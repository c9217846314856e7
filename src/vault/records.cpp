#include "vault/records.h"

#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

std::optional<int64_t> integer(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end()) {
        return std::nullopt;
    }
    if (it->is_number_unsigned()) {
        uint64_t value = it->get<uint64_t>();
        if (value > static_cast<uint64_t>(INT64_MAX)) {
            return std::nullopt;
        }
        return static_cast<int64_t>(value);
    }
    if (it->is_number_integer()) {
        return it->get<int64_t>();
    }
    return std::nullopt;
}

const std::string* text(const json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

std::optional<bool> boolean(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_boolean()) {
        return std::nullopt;
    }
    return it->get<bool>();
}

json entryToJson(const Entry& entry) {
    return json{{"id", entry.id},           {"coll", entry.coll},       {"blob", entry.blob},
                {"updated", entry.updated}, {"deleted", entry.deleted}, {"dirty", entry.dirty},
                {"seq", entry.seq}};
}

std::optional<Entry> entryFromJson(const json& object) {
    if (!object.is_object()) {
        return std::nullopt;
    }
    const std::string* id = text(object, "id");
    const std::string* coll = text(object, "coll");
    const std::string* blob = text(object, "blob");
    auto updated = integer(object, "updated");
    auto deleted = boolean(object, "deleted");
    auto dirty = boolean(object, "dirty");
    auto seq = integer(object, "seq");
    if (!id || !coll || !blob || !updated || !deleted || !dirty || !seq) {
        return std::nullopt;
    }
    return Entry{*id, *coll, *blob, *updated, *deleted, *dirty, *seq};
}

std::string dump(const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::strict);
}

}  // namespace

std::string recordLabel(std::string_view id, std::string_view coll) {
    std::string label;
    label.reserve(id.size() + 1 + coll.size());
    label.append(id).append("|").append(coll);
    return label;
}

json metaToJson(const Meta& meta) {
    return json{{"v", meta.v},
                {"salt", meta.salt},
                {"iter", meta.iter},
                {"check", meta.check},
                {"updated", meta.updated}};
}

std::optional<Meta> metaFromJson(const json& object) {
    if (!object.is_object()) {
        return std::nullopt;
    }
    auto v = integer(object, "v");
    const std::string* salt = text(object, "salt");
    auto iter = integer(object, "iter");
    const std::string* check = text(object, "check");
    auto updated = integer(object, "updated");
    if (!v || !salt || !iter || !check || !updated) {
        return std::nullopt;
    }
    return Meta{*v, *salt, *iter, *check, *updated};
}

std::string encodeMeta(const Meta& meta) {
    return dump(metaToJson(meta));
}

std::optional<Meta> decodeMeta(std::string_view text) {
    json parsed = json::parse(text, nullptr, false);
    return parsed.is_discarded() ? std::nullopt : metaFromJson(parsed);
}

std::string encodeStored(const Stored& stored) {
    json entries = json::array();
    entries.get_ref<json::array_t&>().reserve(stored.entries.size());
    for (const Entry& entry : stored.entries) {
        entries.push_back(entryToJson(entry));
    }
    json object{{"entries", std::move(entries)}, {"cursors", stored.cursors}};
    if (stored.meta) {
        object["meta"] = metaToJson(*stored.meta);
    }
    return dump(object);
}

std::optional<Stored> decodeStored(std::string_view text) {
    json parsed = json::parse(text, nullptr, false);
    if (!parsed.is_object()) {
        return std::nullopt;
    }
    Stored stored;
    if (auto meta = parsed.find("meta"); meta != parsed.end() && !meta->is_null()) {
        stored.meta = metaFromJson(*meta);
        if (!stored.meta) {
            return std::nullopt;
        }
    }
    auto entries = parsed.find("entries");
    auto cursors = parsed.find("cursors");
    if (entries == parsed.end() || !entries->is_array() || cursors == parsed.end() ||
        !cursors->is_object()) {
        return std::nullopt;
    }
    stored.entries.reserve(entries->size());
    for (const json& item : *entries) {
        auto entry = entryFromJson(item);
        if (!entry) {
            return std::nullopt;
        }
        stored.entries.push_back(std::move(*entry));
    }
    for (const auto& [name, value] : cursors->items()) {
        if (!value.is_number_integer() ||
            (value.is_number_unsigned() && value.get<uint64_t>() > uint64_t(INT64_MAX))) {
            return std::nullopt;
        }
        stored.cursors[name] = value.get<int64_t>();
    }
    return stored;
}
