/*
 * Maps UTF-8 text to upper or lower case along one of two paths chosen by mapCase. Pure ASCII is
 * changed byte by byte in a copy; anything else goes through a UTF-16 ICU string and back. Both
 * public functions only supply the pair of mappings, which must agree on ASCII letters.
 */
#include "codes/text_case.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>

namespace textcase {
namespace {

bool isAscii(std::string_view s) {
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

template <typename AsciiMap, typename IcuMap>
std::string mapCase(std::string_view s, AsciiMap ascii, IcuMap icu) {
    if (isAscii(s)) {
        std::string out(s);
        std::transform(out.begin(), out.end(), out.begin(), ascii);
        return out;
    }
    // Full mappings change the length ("ß" becomes "SS"), hence ICU, not per-byte.
    auto text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
    icu(text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace

// The root locale keeps the result independent of the user's language: "i" becomes "I" even on a
// Turkish system.
std::string upper(std::string_view utf8) {
    return mapCase(
        utf8, [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; },
        [](icu::UnicodeString& t) { t.toUpper(icu::Locale::getRoot()); });
}

std::string lower(std::string_view utf8) {
    return mapCase(
        utf8, [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; },
        [](icu::UnicodeString& t) { t.toLower(icu::Locale::getRoot()); });
}

}  // namespace textcase
