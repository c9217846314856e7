// Breach lists a person downloads and points the app at: any text. Many
// look-ups at once must end, and where the lines are sorted they must find
// what reading the lines one by one finds.

#include <charconv>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "health/breach_list.h"

namespace {

struct Line {
    std::string key;  // upper case
    uint64_t count;
};

std::string upper(std::string_view text) {
    std::string folded(text);
    for (char& c : folded) {
        c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return folded;
}

std::string lower(std::string_view text) {
    std::string folded(text);
    for (char& c : folded) {
        c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return folded;
}

// The lines as the list's format reads them: "KEY:COUNT" or "KEY", "\r\n"
// or "\n" ends, a count of 0 or none counted once.
std::vector<Line> linesOf(std::string_view text) {
    std::vector<Line> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        end = end == std::string_view::npos ? text.size() : end;
        std::string_view line = text.substr(start, end - start);
        std::string_view key = line.substr(0, line.find_first_of(":\r"));
        uint64_t count = 0;
        if (size_t colon = line.find(':'); colon != std::string_view::npos) {
            std::from_chars(line.data() + colon + 1, line.data() + line.size(), count);
        }
        lines.push_back({upper(key), count > 0 ? count : 1});
        start = end + 1;
    }
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text = textOf(data, size);
    const std::vector<Line> lines = linesOf(text);
    // Each line's key, in either case and with its last character changed,
    // and a few keys before, after and between them all.
    std::vector<std::string> keys = {"", "0", std::string(40, 'F'), "8"};
    for (size_t i = 0; i < lines.size() && keys.size() < 400; ++i) {
        std::string key = lines[i].key;
        keys.push_back(i % 2 ? key : lower(key));
        if (!key.empty()) {
            key.back() = static_cast<char>(key.back() ^ (i % 3 + 1));
            keys.push_back(key);
        }
    }
    const std::vector<std::string_view> views(keys.begin(), keys.end());
    size_t asked = 0;
    const std::vector<uint64_t> counts =
        breach::findCounts(text, views, [&](size_t offset, size_t length) {
            if (offset + length > text.size()) {
                __builtin_trap();
            }
            ++asked;
        });
    if (counts.size() != keys.size()) {
        __builtin_trap();
    }

    bool sorted = true;
    for (size_t i = 1; i < lines.size(); ++i) {
        sorted = sorted && lines[i - 1].key < lines[i].key;  // bytes as unsigned
    }
    if (!sorted) {
        return 0;  // any answer, but an answer
    }
    for (size_t k = 0; k < keys.size(); ++k) {
        uint64_t expected = 0;
        for (const Line& line : lines) {
            if (line.key == upper(keys[k])) {
                expected = line.count;
            }
        }
        if (counts[k] != expected) {
            __builtin_trap();
        }
    }
    return 0;
}
