/*
 * Turns the vault's store and its meta record into JSON text and back, with the field tables of
 * namespace format naming the keys for both directions. Writing goes through writeRecord and
 * writeValue, which call each other down the record tree and append to one Writer. Reading a store
 * tries readWrittenStore first and then lets the JSON parser drive StoreReader, whose events fill
 * its members according to a stack of places; result() turns these into a Stored once the parse
 * has succeeded. Input that does not fit gives none, while text that is not UTF-8 makes writing
 * throw.
 */
#include "format/vault_file.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "format/json_fields.h"
#include "format/outside_json.h"
#include "format/utf8.h"

using format::entryFields;
using format::forEachField;
using format::metaFields;
using format::storedFields;
using nlohmann::json;

namespace {

template <typename Value>
constexpr std::string_view keyOf(Value Stored::*member) {
    return format::keyOf(storedFields, member);
}

// The reader's key names come from the storedFields table that encodeStored also writes by, so a
// renamed key changes on both sides.
constexpr std::string_view metaKey = keyOf(&Stored::meta);
constexpr std::string_view entriesKey = keyOf(&Stored::entries);
constexpr std::string_view cursorsKey = keyOf(&Stored::cursors);
constexpr std::string_view hubKey = keyOf(&Stored::hub);
constexpr std::string_view accountKey = keyOf(&Stored::account);
constexpr std::string_view replacedKey = keyOf(&Stored::replaced);
constexpr std::string_view formerKey = keyOf(&Stored::former);

// A field of a record read from a JSON value: false when it has another type.
bool readField(const json& value, int64_t& out) {
    std::optional<int64_t> number = format::integerValue(value);
    out = number.value_or(0);
    return number.has_value();
}
bool readField(const json& value, std::string& out) {
    if (!value.is_string()) {
        return false;
    }
    out = value.get<std::string>();
    return true;
}

// A record whose every field is in `object` with its type.
template <typename Record, typename Fields>
std::optional<Record> recordFromJson(const json& object, const Fields& fields) {
    if (!object.is_object()) {
        return std::nullopt;
    }
    Record record;
    bool complete = true;
    forEachField(fields, [&](const auto& field, size_t) {
        auto it = object.find(field.key);
        // The chain stops reading at the first missing or mistyped field, and keeps `it` from
        // being dereferenced when it is the end iterator.
        complete = complete && it != object.end() && readField(*it, record.*field.member);
    });
    return complete ? std::optional(std::move(record)) : std::nullopt;
}

// Reads the store file straight into records, without a tree of the whole
// file first: for a large vault that tree costs more time and memory than the
// rest of unlock. It accepts exactly what reading the file as one JSON value
// (format::parseOutsideJson) and then the records would: a repeated key
// counts with its last value, other keys are skipped whatever they hold, and
// arrays and objects nest at most format::maximumJsonDepth levels.
class StoreReader final : public json::json_sax_t {
  public:
    // A capacity guess, not a limit: one entry per 512 bytes of text, so a 1 MiB file reserves
    // 2048.
    explicit StoreReader(size_t textSize) { entries_.reserve(textSize / 512); }

    // Call it once, after a parse that succeeded, as it moves the members out. Entries and cursors
    // must both have been read; meta may be missing or null, but one that is there and did not
    // give a full record fails the whole store.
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
            // One cursor whose last value was not an integer fails the whole store.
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
    // Unsigned and floating numbers go through integerValue; where that gives none, the value
    // counts as the wrong type for every field.
    bool number_unsigned(number_unsigned_t value) override {
        return number(format::integerValue(value));
    }
    bool number_float(number_float_t value, const string_t&) override {
        return number(format::integerValue(value));
    }
    bool string(string_t& value) override { return scalar({Scalar::text, false, 0, &value}); }
    bool binary(binary_t&) override { return scalar({Scalar::other}); }
    bool key(string_t& name) override {
        // Kept until the value that follows arrives. A nested object overwrites it, but the next
        // member brings its own key before it is used again.
        key_ = std::move(name);
        return true;
    }
    bool start_object(std::size_t) override { return open(true); }
    bool start_array(std::size_t) override { return open(false); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    // A syntax error makes sax_parse return false, just as a handler returning false does, so
    // decodeStoredJson has one failure to test.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

  private:
    // What the innermost open container is, and so what a value inside it means. A container
    // opened inside a `skipped` one is skipped too.
    enum class Place { top, meta, entries, entry, cursors, replaced, former, skipped };

    // One parsed value that is not a container. `text_` points at the parser's own string, which
    // textOf and take move from although the Scalar is const, so the text can be taken once and
    // only during the event. `other` matches no field type.
    struct Scalar {
        enum Kind { null, boolean, integer, text, other } kind = null;
        bool flag = false;
        int64_t number = 0;
        std::string* text_ = nullptr;
    };

    static std::optional<std::string> textOf(const Scalar& s) {
        return s.kind == Scalar::text ? std::optional(std::move(*s.text_)) : std::nullopt;
    }
    static std::optional<int64_t> integerOf(const Scalar& s) {
        return s.kind == Scalar::integer ? std::optional(s.number) : std::nullopt;
    }

    // Takes a scalar into a field of its type; false when it has another type.
    static bool take(const Scalar& s, int64_t& out) {
        // `out` is written even when the type is wrong; the bit that fieldValue then clears keeps
        // that value from being used.
        out = s.number;
        return s.kind == Scalar::integer;
    }
    static bool take(const Scalar& s, bool& out) {
        out = s.flag;
        return s.kind == Scalar::boolean;
    }
    static bool take(const Scalar& s, std::string& out) {
        if (s.kind != Scalar::text) {
            return false;
        }
        out = std::move(*s.text_);
        return true;
    }

    // A record being read: a field is set by its last occurrence, and unset
    // when that has the wrong type.
    template <typename Record, typename Fields>
    struct Partial {
        // With three fields this is (1 << 3) - 1 = 7, so a record is whole when bits 0, 1 and 2
        // are all set.
        static constexpr unsigned complete = (1u << std::tuple_size_v<Fields>)-1;
        Record record = {};
        unsigned set = 0;  // bit i: field i is set
    };

    template <typename Record, typename Fields>
    void fieldValue(const Fields& fields, Partial<Record, Fields>& partial, const Scalar& s) {
        forEachField(fields, [&](const auto& field, size_t i) {
            if (key_ == field.key) {
                const bool typed = take(s, partial.record.*field.member);
                // A later value of the wrong type takes the bit away again: with field 1 mistyped,
                // 7 becomes 5 and the record is incomplete.
                partial.set = typed ? partial.set | 1u << i : partial.set & ~(1u << i);
            }
        });
    }

    // Needs an open container: scalar and open test places_ for that first, and the parser closes
    // only what it has opened.
    Place place() const { return places_.back(); }

    void entryValue(const Scalar& s) { fieldValue(entryFields, entry_, s); }
    void metaValue(const Scalar& s) { fieldValue(metaFields, metaFields_, s); }

    // The value of a top-level key: what it says before any container opens.
    // The optional keys read leniently: another type reads as their default.
    void topValue(bool isNull, const Scalar* scalar = nullptr) {
        // Each branch drops what an earlier occurrence of the same key left behind, so that the
        // last one counts alone.
        if (key_ == hubKey || key_ == accountKey) {
            std::string& field = key_ == hubKey ? hub_ : account_;
            field = scalar ? textOf(*scalar).value_or("") : "";
        } else if (key_ == replacedKey) {
            replaced_.clear();
        } else if (key_ == formerKey) {
            former_.clear();
        } else if (key_ == metaKey) {
            // A null counts as no meta at all, while any other value makes a full record
            // necessary.
            metaSeen_ = !isNull;
            meta_.reset();
            metaFields_ = {};
        } else if (key_ == entriesKey) {
            // Stays false unless open() finds an array and sets it, so a missing key, a scalar or
            // an object in its place fails in result().
            entriesOk_ = false;
            entries_.clear();
        } else if (key_ == cursorsKey) {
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
                // Items that are not text are left out and the list still counts, whereas a stray
                // scalar among the entries fails the store.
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
                // Recorded even when it is no integer, so that a later repeat can replace it:
                // {"a":"x","a":5} ends with 5.
                cursors_.insert_or_assign(key_, integerOf(s));
                break;
            case Place::skipped:
                break;
        }
        return true;
    }

    bool open(bool object) {
        // places_ holds the containers already open: the 64th opens with 63 in it and passes, the
        // 65th is refused. The callback in readOutsideJson draws the line at the same level.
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
                    // Must run before the flags below are set, because it clears them along with
                    // the old contents.
                    topValue(false);
                    if (key_ == metaKey && object) {
                        next = Place::meta;
                    } else if (key_ == entriesKey && !object) {
                        entriesOk_ = true;
                        next = Place::entries;
                    } else if (key_ == cursorsKey && object) {
                        cursorsOk_ = true;
                        next = Place::cursors;
                    } else if (key_ == replacedKey && !object) {
                        next = Place::replaced;
                    } else if (key_ == formerKey && !object) {
                        next = Place::former;
                    }
                    break;
                case Place::entries:
                    if (object) {
                        // The entry before leaves its bits set and its record moved out, so each
                        // one starts from a blank Partial.
                        entry_ = {};
                        next = Place::entry;
                    } else {
                        entriesOk_ = false;
                    }
                    break;
                case Place::entry:
                    // No field takes a container, so it counts as a wrong type and clears the
                    // field's bit; what it holds is then skipped.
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
        // An incomplete entry fails the store unless the entries key comes again. An incomplete
        // meta just leaves meta_ empty, which result() notices through metaSeen_.
        if (closed == Place::entry) {
            if (entry_.set == entry_.complete) {
                entries_.push_back(std::move(entry_.record));
            } else {
                entriesOk_ = false;
            }
        } else if (closed == Place::meta && metaFields_.set == metaFields_.complete) {
            meta_ = std::move(metaFields_.record);
        }
        return true;
    }

    // The open containers, outermost first; empty until the store's own object opens.
    std::vector<Place> places_;
    std::string key_;
    Partial<Entry, std::remove_cvref_t<decltype(entryFields)>> entry_;
    Partial<Meta, std::remove_cvref_t<decltype(metaFields)>> metaFields_;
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
        // Goes through text() because cursor names are data and may need escapes or fail the UTF-8
        // check.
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
        // Start of the bytes that need no escape and are not copied yet; they are appended in one
        // piece when an escape or the end comes. For a"b that means a, then the escaped quote,
        // then b.
        const auto* run = p;
        while (p != end) {
            unsigned char c = *p;
            if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
                ++p;
                continue;
            }
            if (c >= 0x80) {
                // A multi-byte sequence is checked whole and stays in the run, so it is written as
                // it is, without an escape.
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
                    // Only bytes below 0x20 get here, so two hex digits after the zeros are
                    // enough: 0x1F gives hex[1] and hex[15], "1f".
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

// Whether an optional field holds something to write.
template <typename Value>
bool holdsSomething(const Value& value) {
    // Strings, vectors and maps are judged by empty(). Numbers and booleans have neither member,
    // so a 0 or a false is still written.
    if constexpr (requires { value.has_value(); }) {
        return value.has_value();
    } else if constexpr (requires { value.empty(); }) {
        return !value.empty();
    } else {
        return true;
    }
}

// Declared ahead because writeRecord and writeValue call each other.
template <typename Value>
void writeValue(Writer& out, const Value& value);

// `fields` is a template argument so that format::opening can be instantiated per field; `index`
// is used the same way, so its type must carry its value as a constant.
template <const auto& fields, typename Record>
void writeRecord(Writer& out, const Record& record) {
    out.raw("{");
    bool first = true;
    forEachField(fields, [&](const auto& field, auto index) {
        const auto& value = record.*field.member;
        // A field left out does not touch `first`, so the next one written is still treated as the
        // first of the object.
        if (field.optional && !holdsSomething(value)) {
            return;
        }
        out.raw(format::opening<fields, index>(first));
        first = false;
        writeValue(out, value);
    });
    out.raw("}");
}

template <typename Value>
void writeValue(Writer& out, const Value& value) {
    if constexpr (std::is_same_v<Value, int64_t>) {
        out.integer(value);
    } else if constexpr (std::is_same_v<Value, bool>) {
        out.boolean(value);
    } else if constexpr (std::is_same_v<Value, std::string>) {
        out.text(value);
    } else if constexpr (std::is_same_v<Value, Meta>) {
        writeRecord<metaFields>(out, value);
    } else if constexpr (std::is_same_v<Value, Entry>) {
        writeRecord<entryFields>(out, value);
    } else if constexpr (std::is_same_v<Value, std::optional<Meta>>) {
        // Needs a Meta to be there: writeRecord leaves out an empty one when the field is marked
        // optional.
        writeValue(out, *value);
    } else if constexpr (std::is_same_v<Value, std::map<std::string, int64_t>>) {
        // The map is ordered, so the same cursors come out in the same order each time.
        out.raw("{");
        bool first = true;
        for (const auto& [name, number] : value) {
            out.key(name, first);
            first = false;
            out.integer(number);
        }
        out.raw("}");
    } else {
        // Every other type is written as an array, so a new field type that cannot be iterated
        // needs a branch of its own above.
        out.raw("[");
        bool first = true;
        for (const auto& item : value) {
            if (!first) {
                out.raw(",");
            }
            first = false;
            writeValue(out, item);
        }
        out.raw("]");
    }
}

}  // namespace

std::string encodeMeta(const Meta& meta) {
    Writer out(meta.check.size() + 128);
    writeValue(out, meta);
    return out.take();
}

std::optional<Meta> decodeMeta(std::string_view text) {
    json parsed = format::parseOutsideJson(text);
    // Text that parses but is no object, such as null, also gives none, by way of recordFromJson.
    return parsed.is_discarded() ? std::nullopt : recordFromJson<Meta>(parsed, metaFields);
}

std::string encodeStored(const Stored& stored) {
    // Leaves room for keys and punctuation around each entry: two entries with 200-byte blobs and
    // 36-byte ids give 64 + 2 * 346 = 756. A low estimate only costs a reallocation.
    size_t estimate = 64;
    for (const Entry& entry : stored.entries) {
        estimate += entry.blob.size() + entry.id.size() + 110;
    }
    Writer out(estimate);
    writeRecord<storedFields>(out, stored);
    return out.take();
}

std::optional<Stored> decodeStored(std::string_view text) {
    // None from readWrittenStore is not yet a verdict on the text; the general JSON reader then
    // decides.
    if (std::optional<Stored> written = readWrittenStore(text)) {
        return written;
    }
    return decodeStoredJson(text);
}

std::optional<Stored> decodeStoredJson(std::string_view text) {
    StoreReader reader(text.size());
    // After a false the reader may be half filled, so result() is asked only when the whole text
    // was parsed. Anything but white space after the closing brace also gives false.
    if (!json::sax_parse(text, &reader)) {
        return std::nullopt;
    }
    return reader.result();
}
