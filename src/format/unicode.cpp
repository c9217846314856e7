/*
 * Normalises, case-maps and counts UTF-8 text by way of ICU, which works on its own UTF-16 string
 * type. fromUtf8 and toUtf8 convert at the edges, and both case functions go through mapCase,
 * which leaves ICU out for pure ASCII. A failure that ICU reports in a status is thrown as
 * std::runtime_error by nfkc and graphemeCount.
 */
#include "format/unicode.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace {

// ICU puts U+FFFD in place of ill-formed bytes, so bad input is altered here and not reported.
icu::UnicodeString fromUtf8(std::string_view text) {
    return icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string toUtf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// ASCII text, the common case, is mapped byte by byte without ICU.
template <typename AsciiMap, typename IcuMap>
std::string mapCase(std::string_view text, AsciiMap ascii, IcuMap icu) {
    if (isAscii(text)) {
        std::string out(text);
        std::transform(out.begin(), out.end(), out.begin(), ascii);
        return out;
    }
    icu::UnicodeString unicode = fromUtf8(text);
    icu(unicode);
    return toUtf8(unicode);
}

}  // namespace

namespace unicode {

std::string nfkc(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    // The normalizer is a shared instance owned by ICU and must not be deleted.
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFKCInstance(status);
    if (U_FAILURE(status)) {
        throw std::runtime_error("ICU NFKC data unavailable");
    }
    icu::UnicodeString normalized = normalizer->normalize(fromUtf8(text), status);
    if (U_FAILURE(status)) {
        throw std::runtime_error("ICU normalisation failed");
    }
    return toUtf8(normalized);
}

std::string lowercase(std::string_view text) {
    return mapCase(
        text, [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; },
        [](icu::UnicodeString& t) { t.toLower(icu::Locale::getRoot()); });
}

std::string uppercase(std::string_view text) {
    return mapCase(
        text, [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; },
        [](icu::UnicodeString& t) { t.toUpper(icu::Locale::getRoot()); });
}

size_t graphemeCount(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) {
        throw std::runtime_error("ICU break iterator unavailable");
    }
    // The iterator reads this string in place, so it has to stay alive and unchanged until the
    // loop ends.
    icu::UnicodeString unicode = fromUtf8(text);
    breaks->setText(unicode);
    size_t count = 0;
    breaks->first();
    // Each next() moves to the end of one cluster, so "e" followed by a combining acute counts 1;
    // empty text gives DONE at once and 0.
    while (breaks->next() != icu::BreakIterator::DONE) {
        ++count;
    }
    return count;
}

}  // namespace unicode
