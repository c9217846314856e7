/*
 * Builds a password in three passes over one source of random draws: one character from each
 * chosen class, then characters from the pooled classes up to the length, then a shuffle. The
 * shorter make hands secureDraw to the longer one, which does the work. Indices come from pick,
 * which may redraw, so the number of draws can vary.
 */
#include "codes/generator.h"

#include <openssl/rand.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

namespace generator {
namespace {

constexpr std::string_view lowerLetters = "abcdefghijklmnopqrstuvwxyz";
constexpr std::string_view upperLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::string_view digitCharacters = "0123456789";
constexpr std::string_view symbolCharacters = "!@#$%^&*()-_=+[]{};:,.<>?/~";
constexpr std::string_view ambiguousCharacters = "O0oIl1|`'\"";

uint32_t secureDraw() {
    uint32_t value;
    // A password from a failed random source would look fine and be weak;
    // refusing is the only safe answer.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&value), sizeof value) != 1) {
        throw std::runtime_error("secure random source failed");
    }
    return value;
}

// Uniform index below `count` by rejection sampling.
size_t pick(size_t count, const Draw& draw) {
    // Largest multiple of count that fits; draws from there up would favour low indices. For count
    // 10 it is 4294967290, so the six highest values are redrawn. count must not be 0.
    const uint32_t limit = static_cast<uint32_t>(UINT32_MAX / count * count);
    uint32_t r;
    do {
        r = draw();
    } while (r >= limit);
    return r % count;
}

}  // namespace

std::string make(int64_t length, const Options& options) {
    return make(length, options, secureDraw);
}

std::string make(int64_t length, const Options& options, const Draw& draw) {
    std::vector<std::string> classes;
    auto add = [&](bool chosen, std::string_view chars) {
        if (!chosen)
            return;
        std::string kept;
        for (char c : chars) {
            if (options.ambiguous || ambiguousCharacters.find(c) == std::string_view::npos)
                kept += c;
        }
        classes.push_back(std::move(kept));
    };
    add(options.lower, lowerLetters);
    add(options.upper, upperLetters);
    add(options.digits, digitCharacters);
    add(options.symbols, symbolCharacters);
    if (classes.empty())
        add(true, lowerLetters);

    const auto n = static_cast<size_t>(std::clamp<int64_t>(length, 4, 128));
    std::string pool;
    std::string password;
    // There are at most four classes and n is at least 4, so these guaranteed picks never
    // overshoot the length.
    for (const auto& chars : classes) {
        password += chars[pick(chars.size(), draw)];
        pool += chars;
    }
    while (password.size() < n)
        password += pool[pick(pool.size(), draw)];

    // Fisher-Yates from the end; without it the first characters would follow the class order.
    for (size_t s = n; s >= 2; --s) {
        size_t j = pick(s, draw);
        if (j != s - 1)
            std::swap(password[s - 1], password[j]);
    }
    return password;
}

}  // namespace generator
