/*
 * Fills a buffer from OpenSSL's RAND_bytes, whose int length is why larger counts are refused; a
 * count of zero returns an empty vector without calling it.
 */
#include "platform/random_bytes.h"

#include <openssl/rand.h>

#include <climits>
#include <stdexcept>

namespace platform {

std::vector<uint8_t> randomBytes(size_t count) {
    if (count > INT_MAX) {
        throw std::length_error("too many random bytes asked for at once");
    }
    std::vector<uint8_t> out(count);
    if (count > 0 && RAND_bytes(out.data(), static_cast<int>(count)) != 1) {
        throw std::runtime_error("random source failed");
    }
    return out;
}

}  // namespace platform
