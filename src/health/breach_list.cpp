#include "health/breach_list.h"

#include <openssl/evp.h>

#include <charconv>
#include <system_error>

#include "health/mapped_file.h"
#include "platform/hex.h"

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

int compareFolded(std::string_view a, std::string_view b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        char x = upper(a[i]), y = upper(b[i]);
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

size_t startOfLine(std::string_view text, size_t pos) {
    if (pos == 0) {
        return 0;
    }
    size_t newline = text.rfind('\n', pos - 1);
    return newline == std::string_view::npos ? 0 : newline + 1;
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

}  // namespace

uint64_t findCount(std::string_view text, std::string_view key) {
    // Lines before `low` hold smaller keys, lines from `high` on keys not smaller.
    size_t low = 0, high = text.size();
    while (low < high) {
        size_t start = startOfLine(text, low + (high - low) / 2);
        size_t end = endOfLine(text, start);
        if (compareFolded(keyOf(text.substr(start, end - start)), key) < 0) {
            low = end + 1;
        } else {
            high = start;
        }
    }
    if (low >= text.size()) {
        return 0;
    }
    std::string_view line = text.substr(low, endOfLine(text, low) - low);
    return compareFolded(keyOf(line), key) == 0 ? countOf(line) : 0;
}

std::string sha1Hex(std::string_view password) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(password.data(), password.size(), digest, &size, EVP_sha1(), nullptr);
    std::string hex = platform::lowerHex({digest, size});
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
