/*
 * Checks domain names and picks icon links out of a page with ICU regular expressions. Both public
 * functions convert UTF-8 to a UnicodeString, search it through a time-limited matcher() and
 * return UTF-8. Patterns are compiled once, on first use, and shared between threads, while each
 * search makes its own matcher. ICU failures are not thrown but read as no domain or no link.
 */
#include "icons/site_patterns.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <memory>

#include "format/unicode.h"

namespace favicons {
namespace {

// Match-engine steps, roughly milliseconds: far above what real pages need, and
// a bound on the link pattern, which is quadratic on runs of "<link" without ">".
constexpr int32_t timeLimit = 500;

std::unique_ptr<icu::RegexPattern> compile(const char16_t* pattern, uint32_t flags) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError where;
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(icu::UnicodeString(pattern), flags, where, status));
    return U_SUCCESS(status) ? std::move(compiled) : nullptr;
}

// A pattern that fails to compile stays null for the life of the process; matcher() turns that
// into an error status.
const icu::RegexPattern* domainPattern() {
    static const auto pattern = compile(u"^([a-z0-9-]+\\.)+[a-z]{2,}$", 0);
    return pattern.get();
}

const icu::RegexPattern* linkPattern() {
    // The [^>] runs keep a match inside one element. The quoted rel value need only contain
    // "icon", so "shortcut icon" and "apple-touch-icon" both match.
    static const auto pattern =
        compile(u"<link[^>]+rel=[\"'][^\"']*icon[^\"']*[\"'][^>]*>", UREGEX_CASE_INSENSITIVE);
    return pattern.get();
}

const icu::RegexPattern* hrefPattern() {
    static const auto pattern = compile(u"href=[\"']([^\"']+)[\"']", UREGEX_CASE_INSENSITIVE);
    return pattern.get();
}

// The matcher refers to `text` without copying it, so the string has to outlive the matcher; never
// pass a temporary.
std::unique_ptr<icu::RegexMatcher> matcher(const icu::RegexPattern* pattern,
                                           const icu::UnicodeString& text, UErrorCode& status) {
    if (pattern == nullptr) {
        status = U_REGEX_INTERNAL_ERROR;
        return nullptr;
    }
    std::unique_ptr<icu::RegexMatcher> result(pattern->matcher(text, status));
    if (U_SUCCESS(status)) {
        result->setTimeLimit(timeLimit, status);
    }
    return U_SUCCESS(status) ? std::move(result) : nullptr;
}

icu::UnicodeString fromUtf8(std::string_view text) {
    // Invalid sequences become U+FFFD.
    return icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

}  // namespace

std::optional<std::string> checkedDomain(std::string_view domain) {
    // Lower-cased first because the pattern knows only small letters: "Example.COM" passes as
    // "example.com", while "localhost" fails for want of a dot.
    icu::UnicodeString text = fromUtf8(unicode::lowercase(domain));
    UErrorCode status = U_ZERO_ERROR;
    auto check = matcher(domainPattern(), text, status);
    // matches() takes the whole text: "$" alone would also accept a final line break.
    if (!check || !check->matches(status) || U_FAILURE(status)) {
        return std::nullopt;
    }
    std::string lowered;
    return text.toUTF8String(lowered);
}

std::vector<std::string> iconHrefs(std::string_view page) {
    const icu::UnicodeString text = fromUtf8(page);
    UErrorCode status = U_ZERO_ERROR;
    auto links = matcher(linkPattern(), text, status);
    std::vector<icu::UnicodeString> elements;
    while (links && links->find(status)) {
        elements.push_back(links->group(status));
    }
    // find() returns false both at the end of the page and on a timeout; only the status tells
    // them apart.
    if (!links || U_FAILURE(status)) {
        return {};
    }
    std::vector<std::string> hrefs;
    for (const auto& element : elements) {
        // ICU calls do nothing when handed a failed status, so without this reset one bad element
        // would silence all later ones.
        status = U_ZERO_ERROR;
        auto href = matcher(hrefPattern(), element, status);
        if (href && href->find(status) && U_SUCCESS(status)) {
            std::string value;
            hrefs.push_back(href->group(1, status).toUTF8String(value));
        }
    }
    return hrefs;
}

}  // namespace favicons
