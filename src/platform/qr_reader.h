#pragma once
// Finds QR codes in an image file (PNG, JPEG, GIF, BMP and the other formats
// stb_image reads) and returns the text of the first one, reading top to
// bottom, left to right. Every failure (unreadable file, not an image, no
// code, a code without text) gives none.
//
// Thread rules: stateless; safe from any thread.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class QrReader {
  public:
    std::optional<std::string> readFile(const std::filesystem::path& path) const;
    // The same for an encoded image already in memory.
    std::optional<std::string> readImage(std::string_view bytes) const;
};

}  // namespace platform
