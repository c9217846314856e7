#include "vault/records.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "format/json_fields.h"
#include "format/outside_json.h"
#include "format/utf8.h"
#include "vault/written_store.h"

using nlohmann::json;

namespace {

std::optional<int64_t> integer(const json& object, const char* key) {
    auto it = object.find(key);
    return it == object.end() ? std::nullopt : format::integerValue(*it);
}

const std::string* text(const json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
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

// Reads the store file straight into records, without a tree of the whole
// file first: for a large vault that tree costs more time and memory than the
// rest of unlock. It accepts exactly what reading the file as one JSON value
// (format::parseOutsideJson) and then the records would: a repeated key
// counts with its last value, other keys are skipped whatever they hold, and
// arrays and objects nest at most format::maximumJsonDepth levels.
class StoreReader final : public json::json_sax_t {
  public:
    explicit StoreReader(size_t textSize) { entries_.reserve(textSize / 512); }

    std::optional<Stored> result() {
        if (!entriesOk_ || !cursorsOk_ || (metaSeen_ && !meta_)) {
            return std::nullopt;
        }
        Stored stored;
        stored.meta = std::move(meta_);
        stored.entries = std::move(entries_);
        stored.hub = std::move(hub_);
        stored.account = std::move(account_);
        stored.replaced = std::move(replaced_);
        stored.former = std::move(former_);
        for (auto& [name, cursor] : cursors_) {
            if (!cursor) {
                return std::nullopt;
            }
            stored.cursors.emplace(name, *cursor);
        }
        return stored;
    }

    bool null() override { return scalar(Scalar{}); }
    bool boolean(bool value) override { return scalar({Scalar::boolean, value}); }
    bool number_integer(number_integer_t value) override {
        return scalar({Scalar::integer, false, value});
    }
    bool number_unsigned(number_unsigned_t value) override {
        return number(format::integerValue(value));
    }
    bool number_float(number_float_t value, const string_t&) override {
        return number(format::integerValue(value));
    }
    bool string(string_t& value) override { return scalar({Scalar::text, false, 0, &value}); }
    bool binary(binary_t&) override { return scalar({Scalar::other}); }
    bool key(string_t& name) override {
        key_ = std::move(name);
        return true;
    }
    bool start_object(std::size_t) override { return open(true); }
    bool start_array(std::size_t) override { return open(false); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

  private:
    enum class Place { top, meta, entries, entry, cursors, replaced, former, skipped };

    struct Scalar {
        enum Kind { null, boolean, integer, text, other } kind = null;
        bool flag = false;
        int64_t number = 0;
        std::string* text_ = nullptr;
    };

    // A record's field is set by its last occurrence: unset when that has the wrong type.
    static std::optional<std::string> textOf(const Scalar& s) {
        return s.kind == Scalar::text ? std::optional(std::move(*s.text_)) : std::nullopt;
    }
    static std::optional<int64_t> integerOf(const Scalar& s) {
        return s.kind == Scalar::integer ? std::optional(s.number) : std::nullopt;
    }
    static std::optional<bool> booleanOf(const Scalar& s) {
        return s.kind == Scalar::boolean ? std::optional(s.flag) : std::nullopt;
    }

    Place place() const { return places_.back(); }

    void entryValue(const Scalar& s) {
        if (key_ == "id") {
            entry_.id = textOf(s);
        } else if (key_ == "coll") {
            entry_.coll = textOf(s);
        } else if (key_ == "blob") {
            entry_.blob = textOf(s);
        } else if (key_ == "updated") {
            entry_.updated = integerOf(s);
        } else if (key_ == "deleted") {
            entry_.deleted = booleanOf(s);
        } else if (key_ == "dirty") {
            entry_.dirty = booleanOf(s);
        } else if (key_ == "seq") {
            entry_.seq = integerOf(s);
        }
    }

    void metaValue(const Scalar& s) {
        if (key_ == "v") {
            metaFields_.v = integerOf(s);
        } else if (key_ == "salt") {
            metaFields_.salt = textOf(s);
        } else if (key_ == "iter") {
            metaFields_.iter = integerOf(s);
        } else if (key_ == "check") {
            metaFields_.check = textOf(s);
        } else if (key_ == "updated") {
            metaFields_.updated = integerOf(s);
        }
    }

    // The value of a top-level key: what it says before any container opens.
    // The optional keys read leniently: another type reads as their default.
    void topValue(bool isNull, const Scalar* scalar = nullptr) {
        if (key_ == "hub" || key_ == "account") {
            std::string& field = key_ == "hub" ? hub_ : account_;
            field = scalar ? textOf(*scalar).value_or("") : "";
        } else if (key_ == "replaced") {
            replaced_.clear();
        } else if (key_ == "former") {
            former_.clear();
        } else if (key_ == "meta") {
            metaSeen_ = !isNull;
            meta_.reset();
            metaFields_ = {};
        } else if (key_ == "entries") {
            entriesOk_ = false;
            entries_.clear();
        } else if (key_ == "cursors") {
            cursorsOk_ = false;
            cursors_.clear();
        }
    }

    bool number(std::optional<int64_t> value) {
        return scalar(value ? Scalar{Scalar::integer, false, *value} : Scalar{Scalar::other});
    }

    bool scalar(const Scalar& s) {
        if (places_.empty()) {
            return false;  // the store is an object
        }
        switch (place()) {
            case Place::top:
                topValue(s.kind == Scalar::null, &s);
                break;
            case Place::replaced:
            case Place::former:
                if (s.kind == Scalar::text) {
                    (place() == Place::former ? former_ : replaced_).push_back(std::move(*s.text_));
                }
                break;
            case Place::entries:
                entriesOk_ = false;
                break;
            case Place::entry:
                entryValue(s);
                break;
            case Place::meta:
                metaValue(s);
                break;
            case Place::cursors:
                cursors_.insert_or_assign(key_, integerOf(s));
                break;
            case Place::skipped:
                break;
        }
        return true;
    }

    bool open(bool object) {
        if (places_.size() >= static_cast<size_t>(format::maximumJsonDepth)) {
            return false;
        }
        Place next = Place::skipped;
        if (places_.empty()) {
            if (!object) {
                return false;
            }
            next = Place::top;
        } else {
            switch (place()) {
                case Place::top:
                    topValue(false);
                    if (key_ == "meta" && object) {
                        next = Place::meta;
                    } else if (key_ == "entries" && !object) {
                        entriesOk_ = true;
                        next = Place::entries;
                    } else if (key_ == "cursors" && object) {
                        cursorsOk_ = true;
                        next = Place::cursors;
                    } else if (key_ == "replaced" && !object) {
                        next = Place::replaced;
                    } else if (key_ == "former" && !object) {
                        next = Place::former;
                    }
                    break;
                case Place::entries:
                    if (object) {
                        entry_ = {};
                        next = Place::entry;
                    } else {
                        entriesOk_ = false;
                    }
                    break;
                case Place::entry:
                    entryValue(Scalar{Scalar::other});
                    break;
                case Place::meta:
                    metaValue(Scalar{Scalar::other});
                    break;
                case Place::cursors:
                    cursors_.insert_or_assign(key_, std::nullopt);
                    break;
                case Place::replaced:
                case Place::former:
                case Place::skipped:
                    break;
            }
        }
        places_.push_back(next);
        return true;
    }

    bool close() {
        Place closed = place();
        places_.pop_back();
        if (closed == Place::entry) {
            const EntryFields& e = entry_;
            if (e.id && e.coll && e.blob && e.updated && e.deleted && e.dirty && e.seq) {
                entries_.push_back(Entry{std::move(*entry_.id), std::move(*entry_.coll),
                                         std::move(*entry_.blob), *e.updated, *e.deleted, *e.dirty,
                                         *e.seq});
            } else {
                entriesOk_ = false;
            }
        } else if (closed == Place::meta) {
            const MetaFields& m = metaFields_;
            if (m.v && m.salt && m.iter && m.check && m.updated) {
                meta_ = Meta{*m.v, *m.salt, *m.iter, *m.check, *m.updated};
            }
        }
        return true;
    }

    struct EntryFields {
        std::optional<std::string> id, coll, blob;
        std::optional<int64_t> updated, seq;
        std::optional<bool> deleted, dirty;
    };
    struct MetaFields {
        std::optional<int64_t> v, iter, updated;
        std::optional<std::string> salt, check;
    };

    std::vector<Place> places_;
    std::string key_;
    EntryFields entry_;
    MetaFields metaFields_;
    bool metaSeen_ = false;
    std::optional<Meta> meta_;
    bool entriesOk_ = false;
    std::vector<Entry> entries_;
    bool cursorsOk_ = false;
    std::map<std::string, std::optional<int64_t>> cursors_;
    std::string hub_;
    std::string account_;
    std::vector<std::string> replaced_;
    std::vector<std::string> former_;
};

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
    json parsed = format::parseOutsideJson(text);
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
    out.raw("}");
    if (!stored.hub.empty()) {
        out.key("hub");
        out.text(stored.hub);
    }
    if (!stored.account.empty()) {
        out.key("account");
        out.text(stored.account);
    }
    for (const auto& [name, texts] :
         {std::pair{"replaced", &stored.replaced}, std::pair{"former", &stored.former}}) {
        if (texts->empty()) {
            continue;
        }
        out.key(name);
        out.raw("[");
        for (size_t i = 0; i < texts->size(); ++i) {
            if (i > 0) {
                out.raw(",");
            }
            out.text((*texts)[i]);
        }
        out.raw("]");
    }
    out.raw("}");
    return out.take();
}

std::optional<Stored> decodeStored(std::string_view text) {
    if (std::optional<Stored> written = readWrittenStore(text)) {
        return written;
    }
    return decodeStoredJson(text);
}

std::optional<Stored> decodeStoredJson(std::string_view text) {
    StoreReader reader(text.size());
    if (!json::sax_parse(text, &reader)) {
        return std::nullopt;
    }
    return reader.result();
}
