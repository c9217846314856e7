#pragma once
// Random bytes from the system's cryptographic source, for keys, salts,
// nonces, tokens and the hub's epochs. Throws std::runtime_error when the
// source fails rather than handing out predictable bytes.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

std::vector<uint8_t> randomBytes(size_t count);

}  // namespace platform
