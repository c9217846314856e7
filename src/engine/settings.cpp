/*
 * Checks the user's settings and keeps them in a key-value store backed by a file. The table gives
 * each setting its type and default: the constructor registers the defaults, set replaces a value
 * of the wrong type before storing it, and the readers of these settings check the type again,
 * falling back to the default. The email, the breach source and the paired browsers share the
 * store under keys outside the table, so set refuses them and shown leaves them out.
 */
#include "engine/settings.h"

#include <array>

#include <nlohmann/json.hpp>

namespace {

enum class Kind { integer, text, boolean };

// One row of the table. A setting added there is registered, accepted by set and listed by shown
// without further code.
struct Setting {
    const char* key;
    Kind kind;
    // The registered default: what a key never set, or removed, reads as.
    nlohmann::json (*fallback)();
};

// Integers of the wrong type store 5 for either key (not their default);
// texts of the wrong type remove the key, so the default applies again;
// booleans of the wrong type store true.
const std::array<Setting, 7>& table() {
    // Built once, on the first call. The lambdas capture nothing and so convert to the plain
    // function pointers that Setting holds.
    static const std::array<Setting, 7> settings{{
        {"icons", Kind::boolean, [] { return nlohmann::json(true); }},
        {"autolock", Kind::integer, [] { return nlohmann::json(5); }},
        {"clear", Kind::integer, [] { return nlohmann::json(30); }},
        {"accent", Kind::text, [] { return nlohmann::json("#4f6bed"); }},
        {"theme", Kind::text, [] { return nlohmann::json("system"); }},
        {"lockonclose", Kind::boolean, [] { return nlohmann::json(true); }},
        {"browser", Kind::boolean, [] { return nlohmann::json(true); }},
    }};
    return settings;
}

// Types are strict, with no conversion: 10 is an integer, but 10.0 is parsed as a floating point
// number and "10" is text, so neither fits an integer setting.
bool fits(Kind kind, const nlohmann::json& value) {
    switch (kind) {
        case Kind::integer:
            return value.is_number_integer();
        case Kind::text:
            return value.is_string();
        case Kind::boolean:
            return value.is_boolean();
    }
    return false;
}

// Gives null for a key outside the table. set relies on that to refuse it, while integer follows
// the pointer unchecked.
const Setting* find(const std::string& key) {
    for (const auto& setting : table()) {
        if (key == setting.key) {
            return &setting;
        }
    }
    return nullptr;
}

}  // namespace

Settings::Settings(std::filesystem::path file) : store_(std::move(file)) {
    auto defaults = nlohmann::json::object();
    for (const auto& setting : table()) {
        defaults[setting.key] = setting.fallback();
    }
    store_.registerDefaults(defaults);
}

// Returns false only for an unknown key, with nothing stored. A value of the wrong type still
// returns true, as something was put in its place: "clear" given "abc" becomes 5, and "theme"
// given 7 goes back to "system".
bool Settings::set(const std::string& key, const nlohmann::json& value) {
    const Setting* setting = find(key);
    if (!setting) {
        return false;
    }
    if (fits(setting->kind, value)) {
        store_.set(key, value);
    } else if (setting->kind == Kind::integer) {
        store_.set(key, 5);
    } else if (setting->kind == Kind::boolean) {
        store_.set(key, true);
    } else {
        store_.remove(key);
    }
    return true;
}

// The key must be an integer setting of the table, since the fallback is looked up there. A stored
// value of another type reads as the default, so "clear" gives 30 here and not the 5 that set
// would store.
int64_t Settings::integer(const char* key) const {
    auto value = store_.get(key);
    return value && value->is_number_integer() ? value->get<int64_t>()
                                               : find(key)->fallback().get<int64_t>();
}

int64_t Settings::autolockMinutes() const {
    return integer("autolock");
}

int64_t Settings::clearSeconds() const {
    return integer("clear");
}

bool Settings::lockOnClose() const {
    auto value = store_.get("lockonclose");
    // Off only when a real false is stored; a missing value or one of another type counts as on,
    // matching the default in the table.
    return !value || !value->is_boolean() || value->get<bool>();
}

bool Settings::browserConnection() const {
    auto value = store_.get("browser");
    return !value || !value->is_boolean() || value->get<bool>();
}

nlohmann::json Settings::shown() const {
    auto shown = nlohmann::json::object();
    for (const auto& setting : table()) {
        if (setting.kind == Kind::integer) {
            shown[setting.key] = integer(setting.key);
            continue;
        }
        auto value = store_.get(setting.key);
        // The type is checked again, so a value in the file that does not fit shows as its
        // default. The stored value itself is not corrected.
        shown[setting.key] = value && fits(setting.kind, *value) ? *value : setting.fallback();
    }
    return shown;
}

std::optional<std::string> Settings::email() const {
    auto value = store_.get("email");
    if (value && value->is_string()) {
        return value->get<std::string>();
    }
    return std::nullopt;
}

void Settings::setEmail(const std::string& email) {
    store_.set("email", email);
}

void Settings::forgetEmail() {
    store_.remove("email");
}

// An empty path means that no source is chosen. setBreachSource keeps to this by removing the key
// for an empty path instead of storing empty text.
std::filesystem::path Settings::breachSource() const {
    auto value = store_.get("breaches");
    return value && value->is_string() ? std::filesystem::path(value->get<std::string>())
                                       : std::filesystem::path();
}

nlohmann::json Settings::pairedBrowsers() const {
    // JSON null when no list was ever stored. The value is returned as it is, without a type
    // check, so the caller must be ready for something other than a list.
    return store_.get("browsers").value_or(nullptr);
}

void Settings::setPairedBrowsers(const nlohmann::json& list) {
    store_.set("browsers", list);
}

void Settings::setBreachSource(const std::filesystem::path& source) {
    if (source.empty()) {
        store_.remove("breaches");
    } else {
        store_.set("breaches", source.string());
    }
}
