#include "health/breach_list.h"

#include <openssl/evp.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>

#include "format/hex.h"
#include "health/mapped_file.h"

namespace breach {

namespace {

char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string lowerAscii(std::string text) {
    for (char& c : text) {
        c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return text;
}

// Bytes compare as unsigned, as `sort` orders them in the C locale.
int compareFolded(std::string_view a, std::string_view b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        auto x = static_cast<unsigned char>(upper(a[i])),
             y = static_cast<unsigned char>(upper(b[i]));
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

size_t endOfLine(std::string_view text, size_t start) {
    size_t newline = text.find('\n', start);
    return newline == std::string_view::npos ? text.size() : newline;
}

std::string_view keyOf(std::string_view line) {
    return line.substr(0, line.find_first_of(":\r"));
}

uint64_t countOf(std::string_view line) {
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
        return 1;  // listed without a count: seen at least once
    }
    uint64_t count = 0;
    std::from_chars(line.data() + colon + 1, line.data() + line.size(), count);
    return count > 0 ? count : 1;
}

// Where a key lies between the smallest and the largest, in [0, 1), from its
// first 16 hex digits (the rest cannot move a probe by a line); any other
// character counts as 0.
double positionOf(std::string_view key) {
    uint64_t value = 0;
    for (size_t i = 0; i < 16; ++i) {
        char c = i < key.size() ? upper(key[i]) : '0';
        int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : 0;
        value = value << 4 | static_cast<uint64_t>(digit);
    }
    return std::ldexp(static_cast<double>(value), -64);
}

// The unit a probe asks the disk for (a real page may be larger: no matter).
constexpr size_t pageBytes = 4096;
// A line is rarely longer: a probe asks for this much after it.
constexpr size_t lineGuess = 128;
// A search narrowed to this many bytes asks for all of them.
constexpr size_t wholeBracket = 2 * pageBytes;
// Probes in a row that do not halve the width before one goes halfway.
constexpr int slowProbes = 3;

size_t pageDown(size_t offset) {
    return offset / pageBytes * pageBytes;
}

size_t pageUp(size_t offset) {
    return pageDown(offset + pageBytes - 1);
}

struct Bytes {
    size_t from, to;
};

// One look-up. Lines before `low` hold smaller keys, lines from `high` on
// keys not smaller; `lowAt` and `highAt` are the positions of the keys on the
// line before `low` and on the line at `high`.
struct Search {
    std::string_view key;
    double at = 0;  // positionOf(key)
    size_t low = 0, high = 0;
    double lowAt = 0, highAt = 1;
    // The width when the last probe was placed, and how many probes in a
    // row have not halved it.
    size_t placedAt = SIZE_MAX;
    int slow = 0;
    bool found = false;
    uint64_t count = 0;
    // This round's first probe and the bytes asked for it.
    size_t probe = 0;
    Bytes ask{0, 0};

    bool done() const { return found || low >= high; }
};

// A line of the text: [start, end), `end` at its '\n' or the text's end.
struct Line {
    size_t start, end;
    std::string_view text, key;
};

// Where the next probe goes: where the key would lie if the keys between
// `low` and `high` were spread evenly, or halfway after a few probes that did
// not halve the width (keys that are not spread evenly still take few steps).
size_t placeProbe(Search& search) {
    size_t width = search.high - search.low;
    search.slow = width <= search.placedAt / 2 ? 0 : search.slow + 1;
    search.placedAt = width;
    if (search.slow >= slowProbes || search.highAt <= search.lowAt) {
        search.slow = 0;
        return search.low + width / 2;
    }
    double share = (search.at - search.lowAt) / (search.highAt - search.lowAt);
    auto offset = static_cast<size_t>(std::clamp(share, 0.0, 1.0) * static_cast<double>(width));
    return search.low + std::min(offset, width - 1);
}

// The bytes a probe asks for: around it as far as the key is likely to lie
// from it (the square root of the lines between, for keys spread evenly)
// when that is within a page, else its line only.
Bytes askedFor(const Search& search, size_t size) {
    size_t width = search.high - search.low;
    if (width <= wholeBracket) {
        return {search.low, std::min(size, search.high + lineGuess)};
    }
    auto reach = static_cast<size_t>(std::sqrt(double(width) * lineGuess));
    if (reach > pageBytes) {
        reach = 0;  // likely farther than a page either way: only the probe's line is worth it
    }
    size_t from = search.probe > reach ? search.probe - reach : 0;
    return {std::max(from, search.low), std::min(size, search.probe + reach + lineGuess)};
}

// The first line that starts at `probe` or after, or the one at `low` when
// none does before `high`.
Line lineAt(std::string_view text, const Search& search, size_t probe) {
    size_t start = probe;
    if (probe > search.low) {
        size_t newline = text.find('\n', probe - 1);
        start = newline == std::string_view::npos ? text.size() : newline + 1;
    }
    if (start >= search.high) {
        start = search.low;
    }
    size_t end = endOfLine(text, start);
    std::string_view line = text.substr(start, end - start);
    return {start, end, line, keyOf(line)};
}

// Narrows the search by a line of the text.
void narrow(Search& search, const Line& line) {
    int order = compareFolded(line.key, search.key);
    if (order < 0 && line.end >= search.low) {
        search.low = std::min(line.end + 1, search.high);
        search.lowAt = positionOf(line.key);
    } else if (order >= 0 && line.start < search.high) {
        search.high = std::max(line.start, search.low);
        search.highAt = positionOf(line.key);
    }
    if (order == 0) {
        search.found = true;
        search.count = countOf(line.text);
    }
}

}  // namespace

uint64_t findCount(std::string_view text, std::string_view key) {
    return findCounts(text, {key}).front();
}

std::vector<uint64_t> findCounts(std::string_view text, const std::vector<std::string_view>& keys,
                                 const Prefetch& prefetch) {
    std::vector<Search> searches;
    searches.reserve(keys.size());
    for (std::string_view key : keys) {
        searches.push_back(Search{.key = key, .at = positionOf(key), .high = text.size()});
    }
    // In the order of the keys, so that each round's lines narrow every
    // search they fall next to, and the probes go forward through the text.
    std::vector<Search*> order;
    for (Search& search : searches) {
        order.push_back(&search);
    }
    std::sort(order.begin(), order.end(),
              [](const Search* a, const Search* b) { return compareFolded(a->key, b->key) < 0; });

    std::vector<Line> seen;
    for (;;) {
        std::erase_if(order, [](const Search* search) { return search->done(); });
        if (order.empty()) {
            break;
        }
        // Ask for every probe's bytes, adjoining ones together, before any is read.
        Bytes asked{0, 0};
        for (Search* search : order) {
            search->probe = placeProbe(*search);
            search->ask = askedFor(*search, text.size());
            if (search->ask.from > pageUp(asked.to)) {
                if (prefetch && asked.to > asked.from) {
                    prefetch(asked.from, asked.to - asked.from);
                }
                asked = search->ask;
            } else {
                asked.to = std::max(asked.to, search->ask.to);
            }
        }
        if (prefetch && asked.to > asked.from) {
            prefetch(asked.from, asked.to - asked.from);
        }
        // Each search goes on while its probes stay on the pages asked for.
        seen.clear();
        for (Search* search : order) {
            Bytes read{pageDown(search->ask.from), pageUp(search->ask.to)};
            size_t probe = search->probe;
            for (;;) {
                Line line = lineAt(text, *search, probe);
                read.from = std::min(read.from, pageDown(line.start));
                read.to = std::max(read.to, pageUp(line.end + 1));
                narrow(*search, line);
                seen.push_back(line);
                if (search->done() || search->high <= read.from || search->low >= read.to) {
                    break;
                }
                Search placed = *search;
                probe = placeProbe(*search);
                if (probe < read.from || probe >= read.to) {
                    *search = placed;  // placed again next round
                    break;
                }
            }
        }
        // Every line read narrows the searches on either side of it.
        std::sort(seen.begin(), seen.end(),
                  [](const Line& a, const Line& b) { return a.start < b.start; });
        size_t below = 0;  // lines in `seen` with smaller keys than the search's
        for (Search* search : order) {
            while (below < seen.size() && compareFolded(seen[below].key, search->key) < 0) {
                ++below;
            }
            if (below > 0) {
                narrow(*search, seen[below - 1]);
            }
            if (below < seen.size()) {
                narrow(*search, seen[below]);
            }
        }
    }

    std::vector<uint64_t> counts;
    counts.reserve(searches.size());
    for (const Search& search : searches) {
        counts.push_back(search.found ? search.count : 0);
    }
    return counts;
}

std::string sha1Hex(std::string_view password) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(password.data(), password.size(), digest, &size, EVP_sha1(), nullptr);
    std::string hex = format::lowerHex({digest, size});
    for (char& c : hex) {
        c = upper(c);
    }
    return hex;
}

}  // namespace breach

BreachList::BreachList(std::filesystem::path source) : source_(std::move(source)) {
    std::error_code error;
    if (std::filesystem::is_directory(source_, error)) {
        return;
    }
    file_ = std::make_unique<MappedFile>(source_);
}

BreachList::~BreachList() = default;

uint64_t BreachList::seen(std::string_view password) const {
    return seenHash(breach::sha1Hex(password));
}

std::vector<uint64_t> BreachList::seenHashes(const std::vector<std::string>& hexDigests) const {
    if (!file_) {
        std::vector<uint64_t> counts;
        for (const std::string& hex : hexDigests) {
            counts.push_back(seenHash(hex));
        }
        return counts;
    }
    std::vector<std::string_view> keys(hexDigests.begin(), hexDigests.end());
    return breach::findCounts(file_->text(), keys, [this](size_t offset, size_t length) {
        file_->willNeed(offset, length);
    });
}

uint64_t BreachList::seenHash(std::string_view hex) const {
    if (file_) {
        return breach::findCount(file_->text(), hex);
    }
    if (hex.size() < 5) {
        return 0;
    }
    const std::string range(hex.substr(0, 5));
    for (const char* suffix : {"", ".txt"}) {
        for (const std::string& name : {range, breach::lowerAscii(range)}) {
            std::error_code error;
            auto file = source_ / (name + suffix);
            if (!std::filesystem::is_regular_file(file, error)) {
                continue;
            }
            try {
                return breach::findCount(MappedFile(file).text(), hex.substr(5));
            } catch (const std::system_error&) {
                return 0;
            }
        }
    }
    return 0;
}
