#pragma once
// Draws a text as a QR code in a PNG image, black on white with the quiet
// zone around it, each module a square of whole pixels so that a phone's
// camera reads it from a screen or a print.
//
// Thread rules: stateless; safe from any thread.

#include <string>
#include <string_view>

namespace platform {

// The PNG file's bytes. Throws std::invalid_argument when the text does not
// fit in a QR code.
std::string qrPng(std::string_view text);

}  // namespace platform
