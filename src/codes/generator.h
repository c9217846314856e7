#pragma once
// generator: random passwords from chosen character classes, drawn from
// OpenSSL's secure random source. Never fails: every length gives 4..128 chars.

#include <cstdint>
#include <functional>
#include <string>

namespace generator {

struct Options {
    bool lower = true;
    bool upper = true;
    bool digits = true;
    bool symbols = true;
    bool ambiguous = false;  // true keeps O 0 o I l 1 | ` ' " in the classes
};

// One 32-bit draw; the default reads 4 bytes from RAND_bytes in machine order.
using Draw = std::function<uint32_t()>;

std::string make(int64_t length, const Options& options = {});
std::string make(int64_t length, const Options& options, const Draw& draw);

}  // namespace generator
