#include "vault/records.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "codes/utf8.h"
#include "platform/outside_json.h"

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

// Compact JSON written straight from the records: the store is rewritten on
// every change, and building a DOM first costs several times the writing.
class Writer {
  public:
    explicit Writer(size_t reserve) { out_.reserve(reserve); }

    void raw(std::string_view text) { out_.append(text); }

    // Writes ,"name": (without the comma for the first key of an object).
    void key(std::string_view name, bool first = false) {
        if (!first) {
            out_ += ',';
        }
        text(name);
        out_ += ':';
    }

    void integer(int64_t value) { out_ += std::to_string(value); }
    void boolean(bool value) { out_ += value ? "true" : "false"; }

    // Throws when the text is not well-formed UTF-8: such a file could not be read back.
    void text(std::string_view value) {
        static constexpr char hex[] = "0123456789abcdef";
        out_ += '"';
        const auto* p = reinterpret_cast<const unsigned char*>(value.data());
        const auto* end = p + value.size();
        const auto* run = p;
        while (p != end) {
            unsigned char c = *p;
            if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
                ++p;
                continue;
            }
            if (c >= 0x80) {
                size_t length = utf8SequenceLength(p, static_cast<size_t>(end - p));
                if (length == 0) {
                    throw std::invalid_argument("text is not valid UTF-8");
                }
                p += length;
                continue;
            }
            out_.append(reinterpret_cast<const char*>(run), static_cast<size_t>(p - run));
            switch (c) {
                case '"':
                    out_ += "\\\"";
                    break;
                case '\\':
                    out_ += "\\\\";
                    break;
                case '\n':
                    out_ += "\\n";
                    break;
                case '\r':
                    out_ += "\\r";
                    break;
                case '\t':
                    out_ += "\\t";
                    break;
                default:
                    out_ += "\\u00";
                    out_ += hex[c >> 4];
                    out_ += hex[c & 15];
            }
            run = ++p;
        }
        out_.append(reinterpret_cast<const char*>(run), static_cast<size_t>(p - run));
        out_ += '"';
    }

    std::string take() { return std::move(out_); }

  private:
    std::string out_;
};

void writeMeta(Writer& out, const Meta& meta) {
    out.raw("{");
    out.key("v", true);
    out.integer(meta.v);
    out.key("salt");
    out.text(meta.salt);
    out.key("iter");
    out.integer(meta.iter);
    out.key("check");
    out.text(meta.check);
    out.key("updated");
    out.integer(meta.updated);
    out.raw("}");
}

}  // namespace

std::string_view collectionOf(std::string_view type) {
    return type == "totp" ? "totp" : "vault";
}

std::string recordLabel(std::string_view id, std::string_view coll) {
    std::string label;
    label.reserve(id.size() + 1 + coll.size());
    label.append(id).append("|").append(coll);
    return label;
}

std::string encodeMeta(const Meta& meta) {
    Writer out(meta.check.size() + 128);
    writeMeta(out, meta);
    return out.take();
}

std::optional<Meta> decodeMeta(std::string_view text) {
    json parsed = platform::parseOutsideJson(text);
    return parsed.is_discarded() ? std::nullopt : metaFromJson(parsed);
}

std::string encodeStored(const Stored& stored) {
    size_t estimate = 64;
    for (const Entry& entry : stored.entries) {
        estimate += entry.blob.size() + entry.id.size() + 110;
    }
    Writer out(estimate);
    out.raw("{");
    if (stored.meta) {
        out.key("meta", true);
        writeMeta(out, *stored.meta);
        out.raw(",");
    }
    out.key("entries", true);
    out.raw("[");
    bool first = true;
    for (const Entry& entry : stored.entries) {
        out.raw(first ? "{" : ",{");
        first = false;
        out.key("id", true);
        out.text(entry.id);
        out.key("coll");
        out.text(entry.coll);
        out.key("blob");
        out.text(entry.blob);
        out.key("updated");
        out.integer(entry.updated);
        out.key("deleted");
        out.boolean(entry.deleted);
        out.key("dirty");
        out.boolean(entry.dirty);
        out.key("seq");
        out.integer(entry.seq);
        out.raw("}");
    }
    out.raw("],");
    out.key("cursors", true);
    out.raw("{");
    first = true;
    for (const auto& [name, cursor] : stored.cursors) {
        out.key(name, first);
        first = false;
        out.integer(cursor);
    }
    out.raw("}}");
    return out.take();
}

std::optional<Stored> decodeStored(std::string_view text) {
    json parsed = platform::parseOutsideJson(text);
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
