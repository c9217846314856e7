/*
 * Splits an absolute URI into scheme, host, path, query and fragment, and checks the characters of
 * each part before storing it. Uri::parse cuts pieces off the text in a fixed order, with
 * validChars judging them by the extra characters a part allows and validAuthority picking out the
 * host. Only the host is decoded there; queryItems decodes names and values later, after
 * splitting, so an escaped "&" or "=" stays inside its item.
 */
#include "format/uri.h"

#include <cstring>

#include "format/utf8.h"

namespace {

bool isAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isHex(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool isUnreserved(char c) {
    return isAlpha(c) || isDigit(c) || std::strchr("-._~", c) != nullptr;
}
bool isSubDelim(char c) {
    return c != '\0' && std::strchr("!$&'()*+,;=", c) != nullptr;
}

int hexValue(char c) {
    if (isDigit(c))
        return c - '0';
    // Needs a character that isHex accepts. Setting bit 0x20 folds upper case to lower: "F"
    // becomes "f", 5 + 10 = 15.
    return (c | 0x20) - 'a' + 10;
}

// True when every character is allowed by `extra` or is unreserved, a
// sub-delimiter or a well-formed percent escape.
template <typename Extra>
bool validChars(std::string_view s, Extra extra) {
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '%') {
            // Both digits must lie inside the text: for "%4", i + 2 is 2, equal to the size, and
            // the escape is refused.
            if (i + 2 >= s.size() || !isHex(s[i + 1]) || !isHex(s[i + 2]))
                return false;
            i += 2;
        } else if (!isUnreserved(c) && !isSubDelim(c) && !extra(c)) {
            return false;
        }
    }
    return true;
}

bool isPchar(char c) {
    return c == ':' || c == '@';
}
bool isPathChar(char c) {
    return isPchar(c) || c == '/';
}
bool isQueryChar(char c) {
    return isPathChar(c) || c == '?';
}

bool validAuthority(std::string_view authority, std::string_view& host) {
    if (auto at = authority.find('@'); at != std::string_view::npos) {
        if (!validChars(authority.substr(0, at), [](char c) { return c == ':'; }))
            return false;
        // User information is checked and then dropped; Uri has no field for it.
        authority.remove_prefix(at + 1);
    }
    std::string_view port;
    if (!authority.empty() && authority.front() == '[') {
        auto close = authority.find(']');
        if (close == std::string_view::npos)
            return false;
        // The host keeps its brackets, and the colons inside do not start a port: "[::1]:80" gives
        // "[::1]" and port "80".
        host = authority.substr(0, close + 1);
        if (host.size() < 3 ||
            !validChars(host.substr(1, host.size() - 2), [](char c) { return c == ':'; })) {
            return false;
        }
        auto rest = authority.substr(close + 1);
        if (!rest.empty() && rest.front() != ':')
            return false;
        port = rest.empty() ? rest : rest.substr(1);
    } else {
        auto colon = authority.find(':');
        host = authority.substr(0, colon);
        if (!validChars(host, [](char) { return false; }))
            return false;
        port = colon == std::string_view::npos ? std::string_view{} : authority.substr(colon + 1);
    }
    // The port only has to be digits, and an empty one passes; its value is not handed back.
    for (char c : port) {
        if (!isDigit(c))
            return false;
    }
    return true;
}

}  // namespace

std::optional<std::string> Uri::percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2]))
            return std::nullopt;
        out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
        i += 2;
    }
    // Checked on the whole result, since one character may come from several escapes: "%C3%A9"
    // gives the bytes 195 and 169 of a single character.
    if (!validUtf8(out))
        return std::nullopt;
    return out;
}

std::optional<Uri> Uri::parse(std::string_view text) {
    Uri uri;
    auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || !isAlpha(text[0]))
        return std::nullopt;
    for (char c : text.substr(0, colon)) {
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.')
            return std::nullopt;
    }
    uri.scheme = text.substr(0, colon);
    auto rest = text.substr(colon + 1);

    // The fragment is cut off first because it may itself hold a "?": "a:b#c?d" has the fragment
    // "c?d" and no query.
    if (auto hash = rest.find('#'); hash != std::string_view::npos) {
        auto fragment = rest.substr(hash + 1);
        if (!validChars(fragment, isQueryChar))
            return std::nullopt;
        uri.fragment = std::string(fragment);
        rest = rest.substr(0, hash);
    }
    if (auto question = rest.find('?'); question != std::string_view::npos) {
        auto query = rest.substr(question + 1);
        if (!validChars(query, isQueryChar))
            return std::nullopt;
        uri.query = std::string(query);
        rest = rest.substr(0, question);
    }
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        auto slash = rest.find('/');
        std::string_view host;
        if (!validAuthority(rest.substr(0, slash), host))
            return std::nullopt;
        // Decoding comes after the split, so an escaped "/" or ":" cannot move the limits of the
        // host.
        auto decoded = percentDecode(host);
        if (!decoded)
            return std::nullopt;
        uri.host = std::move(*decoded);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
    }
    if (!validChars(rest, isPathChar))
        return std::nullopt;
    uri.path = rest;
    return uri;
}

std::vector<Uri::QueryItem> Uri::queryItems() const {
    std::vector<QueryItem> items;
    if (!query)
        return items;
    std::string_view rest = *query;
    // The body runs once even for an empty query, which gives one item with an empty name and no
    // value.
    while (true) {
        auto amp = rest.find('&');
        auto piece = rest.substr(0, amp);
        auto eq = piece.find('=');
        if (auto name = percentDecode(piece.substr(0, eq))) {
            QueryItem item{std::move(*name), std::nullopt};
            if (eq != std::string_view::npos)
                item.value = percentDecode(piece.substr(eq + 1));
            items.push_back(std::move(item));
        }
        if (amp == std::string_view::npos)
            break;
        rest.remove_prefix(amp + 1);
    }
    return items;
}
