#include "vault/plain_item.h"

#include <openssl/crypto.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "platform/json_fields.h"
#include "vault/json_reader.h"

namespace {

using nlohmann::json;

std::string textOr(const json& item, const char* key, std::string_view fallback) {
    auto it = item.find(key);
    return std::string(it != item.end() && it->is_string() ? it->get_ref<const std::string&>()
                                                           : fallback);
}

// The walk below reads only text the vault wrote itself with nlohmann's
// compact dump: valid JSON without spaces, so it needs no error handling.

// Index just past the string that opens at `pos`.
size_t skipString(std::string_view text, size_t pos) {
    for (size_t i = pos + 1; i < text.size(); ++i) {
        if (text[i] == '\\') {
            ++i;
        } else if (text[i] == '"') {
            return i + 1;
        }
    }
    return text.size();
}

// Index just past the value that starts at `pos`.
size_t skipValue(std::string_view text, size_t pos) {
    char first = text[pos];
    if (first == '"') {
        return skipString(text, pos);
    }
    if (first != '{' && first != '[') {
        size_t end = text.find_first_of(",}]", pos);
        return end == std::string_view::npos ? text.size() : end;
    }
    int depth = 0;
    for (size_t i = pos; i < text.size(); ++i) {
        char c = text[i];
        if (c == '"') {
            i = skipString(text, i) - 1;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if ((c == '}' || c == ']') && --depth == 0) {
            return i + 1;
        }
    }
    return text.size();
}

// Calls visit(key, value) for each member of a compact object: the key as
// written between its quotes (escapes kept), the value's whole text.
template <typename Visit>
void forEachMember(std::string_view object, Visit&& visit) {
    size_t pos = 1;
    if (object.size() <= 2) {
        return;
    }
    while (pos < object.size()) {
        size_t keyEnd = skipString(object, pos);
        size_t valueEnd = skipValue(object, keyEnd + 1);
        visit(object.substr(pos + 1, keyEnd - pos - 2),
              object.substr(keyEnd + 1, valueEnd - keyEnd - 1));
        pos = valueEnd + 1;
    }
}

// The text of a JSON string value, or empty for any other value.
std::string textOf(std::string_view value) {
    if (value.empty() || value.front() != '"') {
        return {};
    }
    if (value.find('\\') == std::string_view::npos) {
        return std::string(value.substr(1, value.size() - 2));
    }
    return json::parse(value).get<std::string>();
}

std::string memberText(std::string_view object, std::string_view key) {
    std::string found;
    forEachMember(object, [&](std::string_view name, std::string_view value) {
        if (name == key) {
            found = textOf(value);
        }
    });
    return found;
}

std::string quoted(const std::string& text) {
    return json(text).dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

PlainItem::PlainItem(std::string text, const json& item) : text_(std::move(text)) {
    auto type = item.find("t");
    if (type != item.end() && type->is_string() && type->get_ref<const std::string&>() == "totp") {
        totp_ = TotpParameters{
            textOr(item, "secret", ""), platform::integerField(item, "digits", 6),
            platform::integerField(item, "period", 30), textOr(item, "algo", "SHA1")};
    }
}

std::optional<PlainItem> PlainItem::read(std::string_view text) {
    json item = readJson(text);
    if (!item.is_object()) {
        return std::nullopt;
    }
    // Parsed text is valid UTF-8, so the strict dump cannot throw.
    return PlainItem(item.dump(), item);
}

PlainItem::~PlainItem() {
    OPENSSL_cleanse(text_.data(), text_.size());
    if (totp_) {
        OPENSSL_cleanse(totp_->secret.data(), totp_->secret.size());
    }
}

json PlainItem::value() const {
    return readJson(text_);
}

std::string PlainItem::field(std::string_view key) const {
    return memberText(text_, key);
}

std::string ListedItem::field(std::string_view key) const {
    if (key == "id") {
        return entry_->id;
    }
    if (key == "coll") {
        return entry_->coll;
    }
    return key == "updated" ? std::string() : plain_->field(key);
}

json ListedItem::value() const {
    std::string text;
    appendText(text);
    return readJson(text);
}

void ListedItem::appendText(std::string& out) const {
    // The members the list adds, in key order; they replace any of the same name.
    const std::pair<std::string_view, std::string> added[] = {
        {"coll", quoted(entry_->coll)},
        {"id", quoted(entry_->id)},
        {"updated", std::to_string(entry_->updated)},
    };
    size_t next = 0;
    char separator = '{';
    auto write = [&](std::string_view key, std::string_view value) {
        out += separator;
        separator = ',';
        out += '"';
        out.append(key);
        out += "\":";
        out.append(value);
    };
    // Keys with escapes sort the same against these plain lower-case names
    // escaped or not: every escaped character sorts below 'a' either way.
    forEachMember(plain_->text(), [&](std::string_view key, std::string_view value) {
        while (next < std::size(added) && added[next].first < key) {
            write(added[next].first, added[next].second);
            ++next;
        }
        if (next < std::size(added) && added[next].first == key) {
            write(key, added[next].second);
            ++next;
            return;
        }
        write(key, value);
    });
    for (; next < std::size(added); ++next) {
        write(added[next].first, added[next].second);
    }
    out += '}';
}
