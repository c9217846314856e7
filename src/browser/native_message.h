#pragma once
// The browsers' native messaging frame: a 32-bit length in the machine's own
// byte order, then that many bytes of UTF-8 JSON. The app's socket speaks the
// same frames, so vault-browser-host relays messages without re-encoding them.
//
// Thread rules: none shared; a FrameReader belongs to one connection.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace browser {

// A browser refuses a message from its host larger than 1 MB (Chromium and
// Firefox alike); nothing we send needs more.
inline constexpr size_t maxToBrowser = 1024 * 1024;
// The browsers would send up to 4 GB; our requests are small, so anything
// past 1 MB is a fault or an attack and ends the connection.
inline constexpr size_t maxFromBrowser = 1024 * 1024;

// A frame that breaks the limits; the connection cannot go on after it.
struct FrameError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The frame for one message; throws FrameError past `limit`.
std::string frame(std::string_view json, size_t limit = maxToBrowser);

// Cuts a byte stream into messages. `append` what arrives, then take every
// complete message with `next`.
class FrameReader {
  public:
    explicit FrameReader(size_t limit = maxFromBrowser) : limit_(limit) {}

    void append(const char* data, size_t size) { buffer_.append(data, size); }
    // The next complete message, or none until more bytes arrive. Throws
    // FrameError when the announced length is over the limit.
    std::optional<std::string> next();
    // Bytes of an unfinished message are waiting.
    bool partial() const { return !buffer_.empty(); }

  private:
    size_t limit_;
    std::string buffer_;
};

}  // namespace browser
