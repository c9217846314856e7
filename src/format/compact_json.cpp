/*
 * Walks JSON text once, without building a tree, to tell whether it already has the exact form of
 * the compact dump. A recursive checker handles objects, arrays and literals and hands strings and
 * numbers to the two public scanners. Each step takes a start position and returns the position
 * just past what it accepted, or npos, which callers pass straight up. White space needs no test
 * of its own: no step skips it, so it fails wherever a token is expected.
 */
#include "format/compact_json.h"

#include "format/json_escape.h"
#include "format/outside_json.h"
#include "format/utf8.h"

namespace compact {
namespace {

constexpr size_t npos = std::string_view::npos;

bool isLowerHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// The control characters the dump writes as \u00XX: those without a short escape.
bool needsLongEscape(unsigned value) {
    return value < 0x20 && value != '\b' && value != '\t' && value != '\n' && value != '\f' &&
           value != '\r';
}

// Checks the value that starts at `pos`; returns its end or npos.
class Checker {
  public:
    explicit Checker(std::string_view text) : text_(text) {}

    // `depth` counts the containers already open around this value, so the limit is tested before
    // recursing, which also bounds the stack.
    size_t value(size_t pos, int depth) {
        if (pos >= text_.size()) {
            return npos;
        }
        switch (text_[pos]) {
            case '{':
                return depth < format::maximumJsonDepth ? object(pos, depth + 1) : npos;
            case '[':
                return depth < format::maximumJsonDepth ? array(pos, depth + 1) : npos;
            case '"': {
                bool escaped = false;
                return stringEnd(text_, pos, escaped);
            }
            case 't':
                return literal(pos, "true");
            case 'f':
                return literal(pos, "false");
            case 'n':
                return literal(pos, "null");
            default:
                // Anything else must be an integer. A letter or a space has no digits and gives
                // npos; for 1.5 the scan ends at the point, where the caller finds neither a comma
                // nor a closing bracket.
                return integerEnd(text_, pos);
        }
    }

    size_t object(size_t pos, int depth) {
        ++pos;
        if (at(pos, '}')) {
            return pos + 1;
        }
        std::string_view previous;
        // `first` is needed because an empty key is allowed in first place, and it would not
        // compare greater than the empty `previous`.
        for (bool first = true;; first = false) {
            if (!at(pos, '"')) {
                return npos;
            }
            bool escaped = false;
            size_t keyEnd = stringEnd(text_, pos, escaped);
            if (keyEnd == npos || escaped) {
                return npos;
            }
            // The key without its quotes: in {"id":1} pos is 1 and keyEnd is 5, so the length is 5
            // - 1 - 2 = 2.
            std::string_view key = text_.substr(pos + 1, keyEnd - pos - 2);
            if (!first && !(previous < key)) {
                return npos;
            }
            previous = key;
            if (!at(keyEnd, ':')) {
                return npos;
            }
            pos = value(keyEnd + 1, depth);
            if (pos == npos) {
                return npos;
            }
            if (at(pos, '}')) {
                return pos + 1;
            }
            if (!at(pos, ',')) {
                return npos;
            }
            ++pos;
        }
    }

    size_t array(size_t pos, int depth) {
        ++pos;
        if (at(pos, ']')) {
            return pos + 1;
        }
        for (;;) {
            // Right after a comma a value must follow, so [1,] fails here on the bracket.
            pos = value(pos, depth);
            if (pos == npos) {
                return npos;
            }
            if (at(pos, ']')) {
                return pos + 1;
            }
            if (!at(pos, ',')) {
                return npos;
            }
            ++pos;
        }
    }

  private:
    std::string_view text_;

    bool at(size_t pos, char c) const { return pos < text_.size() && text_[pos] == c; }

    size_t literal(size_t pos, std::string_view word) const {
        return text_.substr(pos, word.size()) == word ? pos + word.size() : npos;
    }
};

}  // namespace

size_t stringEnd(std::string_view text, size_t pos, bool& escaped) {
    const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = begin + text.size();
    // The caller has checked that text[pos] is the opening quote. `escaped` is only ever set here,
    // so it must start out false.
    const auto* p = begin + pos + 1;
    while (p < end) {
        unsigned char c = *p;
        if (c == '"') {
            return static_cast<size_t>(p - begin) + 1;
        }
        if (c < 0x20) {
            return npos;
        }
        if (c >= 0x80) {
            size_t length = utf8SequenceLength(p, static_cast<size_t>(end - p));
            if (length == 0) {
                return npos;
            }
            p += length;
            continue;
        }
        if (c != '\\') {
            ++p;
            continue;
        }
        escaped = true;
        if (++p == end) {
            return npos;
        }
        // The dump writes no "\/".
        if (*p != '/' && format::shortEscape(static_cast<char>(*p))) {
            ++p;
            continue;
        }
        // The length test comes first: "u" and its four digits must lie inside the text before
        // p[1] to p[4] are read.
        if (*p != 'u' || end - p < 5 || p[1] != '0' || p[2] != '0' ||
            !isLowerHex(static_cast<char>(p[3])) || !isLowerHex(static_cast<char>(p[4]))) {
            return npos;
        }
        // Upper-case digits were refused above, so two ranges are enough: "1f" gives 1 * 16 + 15 =
        // 31.
        auto digit = [](unsigned char h) { return h <= '9' ? h - '0' : h - 'a' + 10; };
        if (!needsLongEscape(static_cast<unsigned>(digit(p[3]) * 16 + digit(p[4])))) {
            return npos;
        }
        p += 5;
    }
    return npos;
}

size_t integerEnd(std::string_view text, size_t pos) {
    size_t digits = pos < text.size() && text[pos] == '-' ? pos + 1 : pos;
    size_t end = digits;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') {
        ++end;
    }
    size_t count = end - digits;
    // The zero count is tested first, so text[digits] is never read past the end. "0" passes;
    // "007" fails on its count and "-0" because digits lies after pos.
    if (count == 0 || count > 18 || (text[digits] == '0' && (count > 1 || digits > pos))) {
        return npos;
    }
    return end;
}

bool isCompactObject(std::string_view text) {
    Checker checker(text);
    // Comparing with the full size refuses trailing text as well as npos.
    return !text.empty() && text.front() == '{' && checker.value(0, 0) == text.size();
}

}  // namespace compact
