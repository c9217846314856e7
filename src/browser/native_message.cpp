/*
 * Writes a message behind its four-byte length, and cuts such frames out of a buffer that keeps an
 * unfinished rest for later.
 */
#include "browser/native_message.h"

#include <cstring>

namespace browser {

std::string frame(std::string_view json, size_t limit) {
    if (json.size() > limit) {
        throw FrameError("message too large");
    }
    const auto length = static_cast<uint32_t>(json.size());
    std::string out(sizeof length, '\0');
    std::memcpy(out.data(), &length, sizeof length);
    out.append(json);
    return out;
}

std::optional<std::string> FrameReader::next() {
    uint32_t length = 0;
    if (buffer_.size() < sizeof length) {
        return std::nullopt;
    }
    std::memcpy(&length, buffer_.data(), sizeof length);
    // Tested as soon as the length is there, before the message itself is collected. A 10-byte
    // message is then complete at 14 buffered bytes.
    if (length > limit_) {
        throw FrameError("message too large");
    }
    if (buffer_.size() < sizeof length + length) {
        return std::nullopt;
    }
    std::string message = buffer_.substr(sizeof length, length);
    buffer_.erase(0, sizeof length + length);
    return message;
}

}  // namespace browser
