#include "vault/plain_item.h"

#include <openssl/crypto.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "codes/totp.h"
#include "format/compact_json.h"
#include "format/json_fields.h"
#include "format/json_reader.h"
#include "format/json_string.h"
#include "format/vault_item.h"

namespace {

using nlohmann::json;

// A view of the text member, which lives as long as `item`.
std::string_view textOr(const json& item, std::string_view key, std::string_view fallback) {
    auto it = item.find(key);
    return it != item.end() && it->is_string() ? std::string_view(it->get_ref<const std::string&>())
                                               : fallback;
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

// The integer a member's value text writes, by the one number rule.
std::optional<int64_t> integerOf(std::string_view value) {
    int64_t number = 0;
    auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (error == std::errc() && end == value.data() + value.size()) {
        return number;
    }
    if (value.empty() || (value.front() != '-' && (value.front() < '0' || value.front() > '9'))) {
        return std::nullopt;
    }
    return format::integerValue(readJson(value));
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

}  // namespace

PlainItem::PlainItem(std::string text, const json& item) : text_(std::move(text)) {
    namespace keys = format::item;
    if (textOr(item, keys::typeKey, "") != keys::codeType) {
        return;
    }
    totp_ = std::make_shared<const TotpParameters>(TotpParameters{
        totp::CodeKey::make(textOr(item, keys::secretKey, ""),
                            textOr(item, keys::algorithmKey, keys::defaultAlgorithm)),
        format::integerField(item, keys::digitsKey, keys::defaultDigits),
        format::integerField(item, keys::periodKey, keys::defaultPeriod)});
}

std::optional<PlainItem> PlainItem::read(std::string_view text) {
    // Items come back in the form they were sealed in: such text is kept as
    // it is, and only a one-time code's parameters need its values.
    if (compact::isCompactObject(text) &&
        memberText(text, format::item::typeKey) != format::item::codeType) {
        return PlainItem(std::string(text));
    }
    json item = readJson(text);
    if (!item.is_object()) {
        return std::nullopt;
    }
    // Parsed text is valid UTF-8, so the strict dump cannot throw.
    return PlainItem(item.dump(), item);
}

PlainItem::~PlainItem() {
    OPENSSL_cleanse(text_.data(), text_.size());
}

json PlainItem::value() const {
    return readJson(text_);
}

std::string PlainItem::field(std::string_view key) const {
    return memberText(text_, key);
}

void PlainItem::fields(std::span<const std::string_view> keys,
                       std::span<std::string> values) const {
    for (std::string& value : values) {
        value.clear();
    }
    forEachMember(text_, [&](std::string_view name, std::string_view value) {
        for (size_t i = 0; i < keys.size(); ++i) {
            if (name == keys[i]) {
                values[i] = textOf(value);
            }
        }
    });
}

std::optional<int64_t> PlainItem::integer(std::string_view key) const {
    std::optional<int64_t> found;
    forEachMember(text_, [&](std::string_view name, std::string_view value) {
        if (name == key) {
            found = integerOf(value);
        }
    });
    return found;
}

std::string ListedItem::field(std::string_view key) const {
    std::string value;
    fields({&key, 1}, {&value, 1});
    return value;
}

// The members the list adds to an item, in key order.
using format::item::collectionKey;
using format::item::idKey;
using format::item::updatedKey;
static_assert(collectionKey < idKey && idKey < updatedKey);

void ListedItem::fields(std::span<const std::string_view> keys,
                        std::span<std::string> values) const {
    plain_->fields(keys, values);
    for (size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] == idKey) {
            values[i] = entry_->id;
        } else if (keys[i] == collectionKey) {
            values[i] = entry_->coll;
        } else if (keys[i] == updatedKey) {
            values[i].clear();
        }
    }
}

json ListedItem::value() const {
    std::string text;
    appendText(text);
    return readJson(text);
}

void ListedItem::appendText(std::string& out) const {
    // The members the list adds replace any of the same name.
    std::string coll, id;
    appendJsonString(coll, entry_->coll);
    appendJsonString(id, entry_->id);
    const std::pair<std::string_view, std::string> added[] = {
        {collectionKey, std::move(coll)},
        {idKey, std::move(id)},
        {updatedKey, std::to_string(entry_->updated)},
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
