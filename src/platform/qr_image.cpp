/*
 * Turns text into PNG bytes: ZXing lays out the modules, a loop enlarges them into one-byte grey
 * pixels, and stb_image_write encodes those into a string through a callback.
 */
#include "platform/qr_image.h"

#define ZX_USE_UTF8 1
#include <BitMatrix.h>
#include <MultiFormatWriter.h>
#include <stb_image_write.h>

#include <openssl/crypto.h>

#include <stdexcept>
#include <vector>

namespace platform {
namespace {

constexpr int modulePixels = 8;
constexpr int quietZoneModules = 4;

void append(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data),
                                               static_cast<size_t>(size));
}

}  // namespace

std::string qrPng(std::string_view text) {
    ZXing::BitMatrix modules;
    try {
        // Size 0: one pixel a module, the quiet zone included; scaled below.
        modules = ZXing::MultiFormatWriter(ZXing::BarcodeFormat::QRCode)
                      .setMargin(quietZoneModules)
                      .encode(std::string(text), 0, 0);
    } catch (const std::exception& error) {
        throw std::invalid_argument(error.what());
    }
    // The smallest QR code has 21 modules a side; with 4 quiet modules at both edges that makes
    // 29, so the image is 29 * 8 = 232 pixels wide.
    const int side = modules.width() * modulePixels;
    std::vector<unsigned char> pixels(static_cast<size_t>(side) * side);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            // Integer division maps pixels 0 to 7 to module 0, 8 to 15 to module 1, and so on.
            pixels[static_cast<size_t>(y) * side + x] =
                modules.get(x / modulePixels, y / modulePixels) ? 0 : 255;
        }
    }
    std::string png;
    // The result is kept rather than tested here, so that the wipe below also runs when encoding
    // fails.
    bool written = stbi_write_png_to_func(append, &png, side, side, 1, pixels.data(), side) != 0;
    // The pixels spell the text, a code's secret: wiped once drawn.
    OPENSSL_cleanse(pixels.data(), pixels.size());
    if (!written) {
        throw std::runtime_error("the QR image could not be encoded");
    }
    return png;
}

}  // namespace platform
