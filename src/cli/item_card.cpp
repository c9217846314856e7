/*
 * Renders one vault item for the command line, as a card of aligned rows or as JSON. For the card,
 * the item's type picks a table that sets the order, label and kind of its rows; the JSON copies
 * the item's own members, including those no table lists. Without reveal, the card masks by
 * Kind::secret while the JSON drops the keys isSecret names, so a new secret field has to be
 * entered in both places.
 */
#include "cli/item_card.h"

#include <span>
#include <string_view>

#include <nlohmann/json.hpp>

#include "cli/language.h"
#include "format/vault_item.h"
#include "platform/minute_text.h"

using nlohmann::json;

namespace {

using format::item::accountKey, format::item::codeType, format::item::createdKey,
    format::item::idKey, format::item::issuerKey, format::item::loginType, format::item::notesKey,
    format::item::noteType, format::item::passkeyType, format::item::passwordKey,
    format::item::relyingPartyIdKey, format::item::relyingPartyKey, format::item::secretKey,
    format::item::titleKey, format::item::typeKey, format::item::updatedKey, format::item::urlKey,
    format::item::userKey, format::item::userNameKey;

enum class Kind { text, secret, time };

// The label is kept untranslated, as the tables are compile-time constants; Card::add translates
// it when a row is made.
struct Field {
    std::string_view key;
    const char* label;
    Kind kind = Kind::text;
};

constexpr Field loginFields[] = {{userKey, N_("User name")},
                                 {passwordKey, N_("Password"), Kind::secret},
                                 {urlKey, N_("Site")},
                                 {notesKey, N_("Notes")}};
constexpr Field noteFields[] = {{notesKey, N_("Notes")}};
constexpr Field codeFields[] = {{issuerKey, N_("Service")},
                                {accountKey, N_("Account")},
                                {urlKey, N_("Site")},
                                {secretKey, N_("Secret key"), Kind::secret},
                                {notesKey, N_("Notes")}};
// Two labels appear twice because different keys can carry the same kind of fact. Missing or empty
// ones make no row; if both are filled, both are shown.
constexpr Field passkeyFields[] = {{relyingPartyIdKey, N_("Site")},
                                   {relyingPartyKey, N_("Site")},
                                   {userNameKey, N_("User name")},
                                   {userKey, N_("User name")},
                                   {createdKey, N_("Created"), Kind::time}};

std::span<const Field> fieldsOf(const std::string& type) {
    if (type == loginType)
        return loginFields;
    if (type == noteType)
        return noteFields;
    if (type == codeType)
        return codeFields;
    if (type == passkeyType)
        return passkeyFields;
    // An unknown type has no rows of its own; its card still shows the type, the change time and
    // the id where present.
    return {};
}

const char* typeName(const std::string& type) {
    if (type == loginType)
        return N_("Login");
    if (type == noteType)
        return N_("Note");
    if (type == codeType)
        return N_("One-time code");
    if (type == passkeyType)
        return N_("Passkey");
    return nullptr;
}

// A missing member or one that is not a string counts as empty, where a plain get would throw on
// the wrong type.
std::string textOf(const json& item, std::string_view key) {
    auto it = item.find(key);
    return it != item.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Counts UTF-8 characters by skipping continuation bytes, which start with the bits 10: "ü" is the
// bytes C3 BC and counts as 1. Padding by size() would misalign translated labels.
size_t columns(std::string_view text) {
    size_t count = 0;
    for (unsigned char c : text) {
        count += (c & 0xC0) != 0x80;
    }
    return count;
}

bool isSecret(const std::string& key) {
    return key == passwordKey || key == secretKey;
}

// Rows of label and value; a value's later lines line up under its first.
class Card {
  public:
    void add(const char* label, std::string value) {
        // Dropping empty values here lets callers pass "" for a row that should not appear.
        if (!value.empty()) {
            rows_.push_back({tr(label), std::move(value)});
        }
    }
    std::string text(const std::string& heading) const {
        size_t width = 0;
        for (const auto& row : rows_) {
            width = std::max(width, columns(row.first));
        }
        std::string out = heading + "\n";
        // Two spaces before the label and two after the widest one make up the 4. With "Password"
        // as the widest, width is 8: "Type" gets 8 - 4 + 2 = 6 spaces, and its value starts at
        // column 12, just where later lines are indented to.
        const std::string indent(width + 4, ' ');
        for (const auto& [label, value] : rows_) {
            out += "  " + label + std::string(width - columns(label) + 2, ' ');
            for (size_t at = 0;;) {
                const size_t end = value.find('\n', at);
                // For the last line end is npos, which makes append take all that remains.
                out.append(value, at, end == std::string::npos ? end : end - at).append("\n");
                if (end == std::string::npos) {
                    break;
                }
                at = end + 1;
                out += indent;
            }
        }
        return out;
    }

  private:
    std::vector<std::pair<std::string, std::string>> rows_;
};

}  // namespace

std::string itemName(const json& item) {
    // The first key with text wins, so an item's own title goes before the service or site it
    // belongs to.
    for (std::string_view key : {titleKey, issuerKey, relyingPartyIdKey, relyingPartyKey}) {
        if (std::string name = textOf(item, key); !name.empty()) {
            return name;
        }
    }
    return tr("Untitled");
}

std::string groupedCode(const std::string& code) {
    const size_t half = code.size() / 2;
    // Splits at half the length, rounded down: "123456" becomes "123 456" and "1234567" becomes
    // "123 4567". Codes under six characters stay whole.
    return code.size() >= 6 ? code.substr(0, half) + " " + code.substr(half) : code;
}

std::string itemCard(const json& item, const std::optional<CodeNow>& code, bool reveal) {
    const std::string type = textOf(item, typeKey);
    Card card;
    const char* name = typeName(type);
    // A type without a name of its own is shown as stored; an empty one leaves the row out.
    card.add(N_("Type"), name ? tr(name) : type);
    if (code) {
        card.add(N_("Code"), fill(tr("{} ({} s left)"),
                                  {groupedCode(code->code), std::to_string(code->remaining)}));
    }
    for (const Field& field : fieldsOf(type)) {
        auto value = item.find(field.key);
        if (value == item.end()) {
            continue;
        }
        if (field.kind == Kind::time) {
            card.add(field.label,
                     value->is_number()
                         ? platform::minuteText(value->get<int64_t>(), platform::TimeZone::local)
                         : "");
        } else if (field.kind == Kind::secret && !reveal) {
            // The mask has a fixed length and so does not tell how long the secret is; an empty
            // secret gives no row instead of a mask.
            card.add(field.label,
                     textOf(item, field.key).empty() ? "" : tr("******** (--reveal shows it)"));
        } else {
            card.add(field.label, textOf(item, field.key));
        }
    }
    if (auto updated = item.find(updatedKey); updated != item.end() && updated->is_number()) {
        card.add(N_("Changed"),
                 platform::minuteText(updated->get<int64_t>(), platform::TimeZone::local));
    }
    card.add(N_("Id"), textOf(item, idKey));
    return card.text(itemName(item));
}

json itemJson(const json& item, const std::optional<CodeNow>& code, bool reveal) {
    // Starts as an object so that an item with nothing to show prints as {} and not as null.
    json shown = json::object();
    for (const auto& [key, value] : item.items()) {
        if (reveal || !isSecret(key)) {
            shown[key] = value;
        }
    }
    // The current code is shown even without reveal, as on the card. Set after the copying, it
    // replaces any members of the item named "code" or "remaining".
    if (code) {
        shown["code"] = code->code;
        shown["remaining"] = code->remaining;
    }
    return shown;
}
