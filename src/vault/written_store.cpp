/*
 * Reads a vault file's text in one forward pass, by comparing it with the literal key text
 * expected around each value. One cursor goes by reference through the read functions, each taking
 * over where the last one stopped, so the order of the calls is the order of keys accepted. The
 * first mismatch ends the pass with nullopt and drops the half-filled local store, so a caller
 * gets a whole store or none.
 */
#include "vault/written_store.h"

#include <charconv>

#include "format/compact_json.h"

namespace {

constexpr size_t npos = std::string_view::npos;

// Walks the text front to back; every step returns false when the text is
// not in the written form, which only sends it to the slower reader.
class WrittenForm {
  public:
    explicit WrittenForm(std::string_view text) : text_(text) {}

    bool done() const { return pos_ == text_.size(); }

    // substr cuts the piece short near the end of the text, so a longer expected piece compares
    // unequal there instead of reading past it.
    bool at(std::string_view expected) const {
        return text_.substr(pos_, expected.size()) == expected;
    }

    // The cursor moves only on a match, so a failed skip can be used as a probe: callers try "]"
    // first and then "," at the same place.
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
        // The end lies just past the closing quote: for "abc" with its opening quote at 10, end is
        // 15 and the content is 3 characters from 11. It is copied raw, which is why a string with
        // escapes was refused above.
        out.assign(text_.substr(pos_ + 1, end - pos_ - 2));
        pos_ = end;
        return true;
    }

    bool integer(int64_t& out) {
        size_t end = compact::integerEnd(text_, pos_);
        if (end == npos) {
            return false;
        }
        // The result goes unchecked, so integerEnd must accept only what converts whole; an
        // int64_t holds any number of 18 digits.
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

bool readMeta(WrittenForm& in, Meta& meta) {
    return in.skip(R"({"v":)") && in.integer(meta.v) && in.skip(R"(,"salt":)") &&
           in.text(meta.salt) && in.skip(R"(,"iter":)") && in.integer(meta.iter) &&
           in.skip(R"(,"check":)") && in.text(meta.check) && in.skip(R"(,"updated":)") &&
           in.integer(meta.updated) && in.skip("}");
}

bool readEntry(WrittenForm& in, Entry& entry) {
    return in.skip(R"({"id":)") && in.text(entry.id) && in.skip(R"(,"coll":)") &&
           in.text(entry.coll) && in.skip(R"(,"blob":)") && in.text(entry.blob) &&
           in.skip(R"(,"updated":)") && in.integer(entry.updated) && in.skip(R"(,"deleted":)") &&
           in.boolean(entry.deleted) && in.skip(R"(,"dirty":)") && in.boolean(entry.dirty) &&
           in.skip(R"(,"seq":)") && in.integer(entry.seq) && in.skip("}");
}

// The caller has taken the opening brace. After a comma another name is required, so {"a":1,} is
// refused.
bool readCursors(WrittenForm& in, std::map<std::string, int64_t>& cursors) {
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

// An optional list of texts that opens with `start`: false when it is there
// but not as written.
bool readTexts(WrittenForm& in, std::string_view start, std::vector<std::string>& texts) {
    if (!in.skip(start)) {
        return true;
    }
    // An empty list fails here, since text() meets the bracket where a quote must be.
    for (;;) {
        if (!in.text(texts.emplace_back())) {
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

// The keys written only when they hold something, in their written order.
bool readOptional(WrittenForm& in, Stored& stored) {
    // Without the key the cursor stays put and the field keeps its default; with it, a bad value
    // fails the read.
    if (in.skip(R"(,"hub":)") && !in.text(stored.hub)) {
        return false;
    }
    if (in.skip(R"(,"account":)") && !in.text(stored.account)) {
        return false;
    }
    return readTexts(in, R"(,"replaced":[)", stored.replaced) &&
           readTexts(in, R"(,"former":[)", stored.former);
}

}  // namespace

std::optional<Stored> readWrittenStore(std::string_view text) {
    WrittenForm in(text);
    Stored stored;
    if (in.skip(R"({"meta":)")) {
        if (!readMeta(in, stored.meta.emplace()) || !in.skip(",")) {
            return std::nullopt;
        }
    } else if (!in.skip("{")) {
        return std::nullopt;
    }
    if (!in.skip(R"("entries":[)")) {
        return std::nullopt;
    }
    // A written entry takes about 400 bytes for the smallest items.
    stored.entries.reserve(text.size() / 384);
    if (!in.skip("]")) {
        for (;;) {
            if (!readEntry(in, stored.entries.emplace_back())) {
                return std::nullopt;
            }
            if (in.skip("]")) {
                break;
            }
            if (!in.skip(",")) {
                return std::nullopt;
            }
        }
    }
    // done() refuses anything after the last brace, even a newline.
    if (!in.skip(R"(,"cursors":{)") || !readCursors(in, stored.cursors) ||
        !readOptional(in, stored) || !in.skip("}") || !in.done()) {
        return std::nullopt;
    }
    return stored;
}
