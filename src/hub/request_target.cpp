/*
 * Splits a request target into a decoded path and a map of query values. Splitting comes before
 * decoding throughout, so an escaped "?", "&" or "=" stays part of its text instead of acting as a
 * separator. One broken escape anywhere rejects the whole target.
 */
#include "hub/request_target.h"

namespace hub {
namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// In the query a "+" is a space, as forms write it.
std::optional<std::string> decoded(std::string_view text, bool plusIsSpace) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%') {
            // Both digits must lie inside the text, so "%4" at the end is refused. "%2F" gives 2 *
            // 16 + 15 = 47, which is "/".
            const int high = i + 2 < text.size() ? hexValue(text[i + 1]) : -1;
            const int low = high >= 0 ? hexValue(text[i + 2]) : -1;
            if (low < 0) {
                return std::nullopt;
            }
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            out += plusIsSpace && text[i] == '+' ? ' ' : text[i];
        }
    }
    return out;
}

}  // namespace

std::optional<RequestTarget> parseTarget(std::string_view target) {
    if (target.empty() || target.front() != '/') {
        return std::nullopt;
    }
    const size_t mark = target.find('?');
    RequestTarget out;
    auto path = decoded(target.substr(0, mark), false);
    if (!path) {
        return std::nullopt;
    }
    out.path = std::move(*path);
    if (mark == std::string_view::npos) {
        return out;
    }
    std::string_view query = target.substr(mark + 1);
    while (!query.empty()) {
        const size_t end = query.find('&');
        const std::string_view pair = query.substr(0, end);
        // Moves on before the pair is examined, so the continue for an empty pair, as in
        // "a=1&&b=2", still makes progress.
        query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
        if (pair.empty()) {
            continue;
        }
        // The first "=" divides the pair: "a=b=c" gives the value "b=c", and a lone "a" gets an
        // empty value.
        const size_t equals = pair.find('=');
        auto name = decoded(pair.substr(0, equals), true);
        auto value = decoded(
            equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1), true);
        if (!name || !value) {
            return std::nullopt;
        }
        // emplace leaves an existing entry alone, which is what keeps the first of repeated names.
        out.query.emplace(std::move(*name), std::move(*value));
    }
    return out;
}

}  // namespace hub
