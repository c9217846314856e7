// The fast reader of the vault file: the form encodeStored writes, read
// without a JSON library by the same field tables.

#include <charconv>

#include "format/compact_json.h"
#include "format/vault_file.h"

namespace {

constexpr size_t npos = std::string_view::npos;

// Walks the text front to back; every step returns false when the text is
// not in the written form, which only sends it to the slower reader.
class WrittenForm {
  public:
    explicit WrittenForm(std::string_view text) : text_(text) {}

    bool done() const { return pos_ == text_.size(); }
    size_t left() const { return text_.size() - pos_; }

    bool at(std::string_view expected) const {
        return text_.substr(pos_, expected.size()) == expected;
    }

    bool skip(std::string_view expected) {
        if (!at(expected)) {
            return false;
        }
        pos_ += expected.size();
        return true;
    }

    bool text(std::string& out) {
        bool escaped = false;
        size_t end = pos_ < text_.size() && text_[pos_] == '"'
                         ? compact::stringEnd(text_, pos_, escaped)
                         : npos;
        if (end == npos || escaped) {
            return false;
        }
        out.assign(text_.substr(pos_ + 1, end - pos_ - 2));
        pos_ = end;
        return true;
    }

    bool integer(int64_t& out) {
        size_t end = compact::integerEnd(text_, pos_);
        if (end == npos) {
            return false;
        }
        std::from_chars(text_.data() + pos_, text_.data() + end, out);
        pos_ = end;
        return true;
    }

    bool boolean(bool& out) {
        if (skip("true")) {
            out = true;
            return true;
        }
        out = false;
        return skip("false");
    }

  private:
    std::string_view text_;
    size_t pos_ = 0;
};

template <typename Value>
bool readValue(WrittenForm& in, Value& out);

// Whether field `index` of a table can open its object: only when every
// field before it is optional.
template <const auto& fields, size_t... before>
constexpr bool onlyOptional(std::index_sequence<before...>) {
    return (std::get<before>(fields).optional && ...);
}

template <const auto& fields, size_t index>
constexpr bool mayOpen(std::integral_constant<size_t, index>) {
    return onlyOptional<fields>(std::make_index_sequence<index>());
}

// A record with every field of its table, in the table's order; an optional
// field may be left out.
template <const auto& fields, typename Record>
bool readRecord(WrittenForm& in, Record& record) {
    if (!in.skip("{")) {
        return false;
    }
    bool first = true;
    bool ok = true;
    format::forEachField(fields, [&](const auto& field, auto index) {
        if (!ok) {
            return;
        }
        if (in.skip(format::opening<fields, index>(mayOpen<fields>(index) && first))) {
            first = false;
            ok = readValue(in, record.*field.member);
        } else {
            ok = field.optional;
        }
    });
    return ok && in.skip("}");
}

// The items of a list, which as written is never empty: an empty one is left
// to the slower reader.
template <typename Item>
bool readList(WrittenForm& in, std::vector<Item>& items) {
    if (!in.skip("[")) {
        return false;
    }
    for (;;) {
        if (!readValue(in, items.emplace_back())) {
            return false;
        }
        if (in.skip("]")) {
            return true;
        }
        if (!in.skip(",")) {
            return false;
        }
    }
}

bool readCursors(WrittenForm& in, std::map<std::string, int64_t>& cursors) {
    if (!in.skip("{")) {
        return false;
    }
    if (in.skip("}")) {
        return true;
    }
    for (;;) {
        std::string name;
        int64_t cursor = 0;
        if (!in.text(name) || !in.skip(":") || !in.integer(cursor)) {
            return false;
        }
        // A repeated name counts with its last value, as in JSON read by the library.
        cursors.insert_or_assign(std::move(name), cursor);
        if (in.skip("}")) {
            return true;
        }
        if (!in.skip(",")) {
            return false;
        }
    }
}

template <typename Value>
bool readValue(WrittenForm& in, Value& out) {
    if constexpr (std::is_same_v<Value, int64_t>) {
        return in.integer(out);
    } else if constexpr (std::is_same_v<Value, bool>) {
        return in.boolean(out);
    } else if constexpr (std::is_same_v<Value, std::string>) {
        return in.text(out);
    } else if constexpr (std::is_same_v<Value, Entry>) {
        return readRecord<format::entryFields>(in, out);
    } else if constexpr (std::is_same_v<Value, std::optional<Meta>>) {
        return readRecord<format::metaFields>(in, out.emplace());
    } else if constexpr (std::is_same_v<Value, std::map<std::string, int64_t>>) {
        return readCursors(in, out);
    } else if constexpr (std::is_same_v<Value, std::vector<Entry>>) {
        // A written entry takes about 400 bytes for the smallest items.
        out.reserve(in.left() / 384);
        return in.skip("[]") || readList(in, out);
    } else {
        return readList(in, out);
    }
}

}  // namespace

std::optional<Stored> readWrittenStore(std::string_view text) {
    WrittenForm in(text);
    Stored stored;
    if (!readRecord<format::storedFields>(in, stored) || !in.done()) {
        return std::nullopt;
    }
    return stored;
}
