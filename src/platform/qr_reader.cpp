/*
 * Decodes an image to grey pixels with stb_image and lets ZXing look for QR codes in them. Reading
 * a file only loads its bytes and hands them to the in-memory reader, so both ways share the same
 * checks and decoding.
 */
#include "platform/qr_reader.h"

#define ZX_USE_UTF8 1
#include <ReadBarcode.h>
#include <stb_image.h>

#include <fstream>
#include <iterator>
#include <memory>

namespace platform {
namespace {

// Larger files or pictures are refused before decoding: no photo of a code
// needs them, and decoding them would take a lot of memory.
constexpr std::size_t maxFileBytes = 64u << 20;
constexpr long maxPixels = 40'000'000;

std::optional<std::string> firstText(const ZXing::ImageView& image) {
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setTryHarder(true);
    hints.setTryRotate(true);
    for (const ZXing::Result& result : ZXing::ReadBarcodes(image, hints)) {
        // A result without text does not end the search; the next one in the list is tried.
        if (result.isValid() && !result.text().empty()) {
            return result.text();
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> QrReader::readFile(const std::filesystem::path& path) const {
    std::error_code error;
    auto size = std::filesystem::file_size(path, error);
    if (error || size > maxFileBytes) {
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return readImage(bytes);
}

std::optional<std::string> QrReader::readImage(std::string_view bytes) const {
    if (bytes.empty() || bytes.size() > maxFileBytes) {
        return std::nullopt;
    }
    const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
    // Fits an int: the check above caps the size at 64 MiB, 67,108,864 bytes.
    auto length = static_cast<int>(bytes.size());
    int width = 0;
    int height = 0;
    int channels = 0;
    // Reads the dimensions from the image header alone, so the pixel limit applies before the
    // pixel buffer is allocated.
    if (!stbi_info_from_memory(data, length, &width, &height, &channels) || width <= 0 ||
        height <= 0 || static_cast<long>(width) * height > maxPixels) {
        return std::nullopt;
    }
    // The final 1 asks stb for one grey byte a pixel, which is what the Lum format below expects;
    // `channels` still reports the file's own count.
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
        stbi_load_from_memory(data, length, &width, &height, &channels, 1), stbi_image_free);
    if (!pixels) {
        return std::nullopt;
    }
    return firstText({pixels.get(), width, height, ZXing::ImageFormat::Lum});
}

}  // namespace platform
