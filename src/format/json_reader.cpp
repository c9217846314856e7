/*
 * Parses JSON in one forward pass over the caller's bytes and hands the whole text to
 * parseOutsideJson as soon as that pass meets something it does not take. FastReader::read starts
 * readValue at depth 0; readValue picks a reader by the first character, and readObject and
 * readArray call it back for what they contain. They all share the cursor p_, which on success is
 * left just after the text that was read. A false return passes up through every level, so a
 * half-built value is dropped with it.
 */
#include "format/json_reader.h"

#include <optional>

#include "format/json_escape.h"
#include "format/outside_json.h"
#include "format/utf8.h"

namespace {

using nlohmann::json;

// Recursive-descent reader for a strict subset of JSON. Every method returns
// false to give up; giving up is never an error, only a slower path.
class FastReader {
  public:
    // Keeps pointers into the text instead of a copy, so the text must outlive the reader.
    explicit FastReader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

    std::optional<json> read() {
        json value;
        if (!readValue(value, 0)) {
            return std::nullopt;
        }
        // Only white space may follow the value: "1 2" is given up here instead of being read as
        // 1.
        skipSpace();
        if (p_ != end_) {
            return std::nullopt;
        }
        return value;
    }

  private:
    const char* p_;
    const char* end_;

    void skipSpace() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) {
            ++p_;
        }
    }

    // Does not look past the word. In "truex" the x is left for the caller, which accepts only a
    // comma, a closing bracket or the end of the text there.
    bool literal(std::string_view word) {
        if (static_cast<size_t>(end_ - p_) < word.size() ||
            std::string_view(p_, word.size()) != word) {
            return false;
        }
        p_ += word.size();
        return true;
    }

    bool readValue(json& out, int depth) {
        skipSpace();
        if (p_ == end_) {
            return false;
        }
        switch (*p_) {
            case '{':
                // The outermost container is level 1, so at most maximumJsonDepth containers nest,
                // which also bounds the recursion.
                return depth < format::maximumJsonDepth && readObject(out, depth + 1);
            case '[':
                return depth < format::maximumJsonDepth && readArray(out, depth + 1);
            case '"': {
                std::string text;
                if (!readString(text)) {
                    return false;
                }
                out = std::move(text);
                return true;
            }
            case 't':
                out = true;
                return literal("true");
            case 'f':
                out = false;
                return literal("false");
            case 'n':
                out = nullptr;
                return literal("null");
            default:
                return readInteger(out);
        }
    }

    bool readObject(json& out, int depth) {
        ++p_;
        out = json::object();
        // Refers to the map inside out, so members are stored in place; out must not be assigned
        // again while this is in use.
        auto& object = out.get_ref<json::object_t&>();
        skipSpace();
        if (p_ != end_ && *p_ == '}') {
            ++p_;
            return true;
        }
        for (;;) {
            skipSpace();
            std::string key;
            // A key is required on every round, so the trailing comma in {"a":1,} ends the fast
            // pass.
            if (p_ == end_ || *p_ != '"' || !readString(key)) {
                return false;
            }
            skipSpace();
            if (p_ == end_ || *p_ != ':') {
                return false;
            }
            ++p_;
            json value;
            if (!readValue(value, depth)) {
                return false;
            }
            // A repeated key keeps its last value, as nlohmann's parser does.
            object.insert_or_assign(object.end(), std::move(key), std::move(value));
            skipSpace();
            if (p_ == end_) {
                return false;
            }
            if (*p_ == '}') {
                ++p_;
                return true;
            }
            if (*p_++ != ',') {
                return false;
            }
        }
    }

    bool readArray(json& out, int depth) {
        ++p_;
        out = json::array();
        auto& array = out.get_ref<json::array_t&>();
        skipSpace();
        if (p_ != end_ && *p_ == ']') {
            ++p_;
            return true;
        }
        for (;;) {
            json value;
            // For "[1,]" readValue meets the bracket, falls through to readInteger, finds no digit
            // and gives up.
            if (!readValue(value, depth)) {
                return false;
            }
            array.push_back(std::move(value));
            skipSpace();
            if (p_ == end_) {
                return false;
            }
            if (*p_ == ']') {
                ++p_;
                return true;
            }
            if (*p_++ != ',') {
                return false;
            }
        }
    }

    // Integers of at most 18 digits, which fit either 64-bit type exactly.
    bool readInteger(json& out) {
        bool negative = p_ != end_ && *p_ == '-';
        const char* digits = negative ? p_ + 1 : p_;
        const char* q = digits;
        uint64_t value = 0;
        while (q != end_ && *q >= '0' && *q <= '9') {
            value = value * 10 + static_cast<uint64_t>(*q - '0');
            ++q;
        }
        size_t count = static_cast<size_t>(q - digits);
        // A longer run of digits may have wrapped value, but the count refuses it before value is
        // used. Leading zeros such as 007 are not JSON and are refused too.
        if (count == 0 || count > 18 || (*digits == '0' && count > 1)) {
            return false;
        }
        // In 30.0 the digits end at the point; accepting 30 here would leave ".0" behind.
        if (q != end_ && (*q == '.' || *q == 'e' || *q == 'E')) {
            return false;
        }
        p_ = q;
        // Negative numbers are stored as signed and the rest as unsigned, as nlohmann's parser
        // does, so type checks on the result do not depend on which reader ran.
        if (negative) {
            out = -static_cast<int64_t>(value);
        } else {
            out = value;
        }
        return true;
    }

    bool readString(std::string& out) {
        ++p_;
        // The first byte not yet copied to out. Ordinary bytes only move p_ and are appended
        // together at the next escape or the closing quote: ab\tc appends "ab", then a tab, then
        // "c".
        const char* run = p_;
        for (;;) {
            if (p_ == end_) {
                return false;
            }
            // Unsigned, because with a signed char the bytes from 0x80 up would be negative and
            // pass for control characters below.
            auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                out.append(run, p_);
                ++p_;
                return true;
            }
            if (c < 0x20) {
                return false;
            }
            if (c < 0x80 && c != '\\') {
                ++p_;
                continue;
            }
            if (c >= 0x80) {
                size_t length = utf8SequenceLength(reinterpret_cast<const unsigned char*>(p_),
                                                   static_cast<size_t>(end_ - p_));
                if (length == 0) {
                    return false;
                }
                p_ += length;
                continue;
            }
            out.append(run, p_);
            if (++p_ == end_) {
                return false;
            }
            // \u escapes and invalid escapes go to the bounded reader.
            std::optional<char> escaped = format::shortEscape(*p_);
            if (!escaped) {
                return false;
            }
            out += *escaped;
            run = ++p_;
        }
    }
};

}  // namespace

nlohmann::json readJson(std::string_view text) {
    if (std::optional<json> value = FastReader(text).read()) {
        // The move is needed because *value is not a plain local variable: returning it as it
        // stands would copy the whole tree.
        return std::move(*value);
    }
    return format::parseOutsideJson(text);
}
