/*
 * Keeps two JSON objects in memory, the stored values and the defaults. Lookups try the stored
 * object first, and changes touch it alone and then rewrite the whole file from it. The file is
 * read only in the constructor, so later edits to it from outside go unseen and are overwritten by
 * the next change.
 */
#include "platform/settings_store.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include <nlohmann/json.hpp>

#include "format/outside_json.h"
#include "platform/atomic_file.h"

namespace platform {

struct SettingsStore::Values {
    nlohmann::json stored = nlohmann::json::object();
    nlohmann::json defaults = nlohmann::json::object();
};

SettingsStore::SettingsStore(std::filesystem::path path)
    : path_(std::move(path)), values_(std::make_unique<Values>()) {
    std::ifstream in(path_, std::ios::binary);
    if (!in) {
        return;
    }
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto parsed = format::parseOutsideJson(text);
    if (parsed.is_object()) {
        values_->stored = std::move(parsed);
    }
}

SettingsStore::~SettingsStore() = default;

void SettingsStore::registerDefaults(const nlohmann::json& defaults) {
    if (defaults.is_object()) {
        // Merges by top-level key: a default that is itself an object replaces the earlier one
        // whole.
        values_->defaults.update(defaults);
    }
}

std::optional<nlohmann::json> SettingsStore::get(const std::string& key) const {
    for (const auto* layer : {&values_->stored, &values_->defaults}) {
        // A stored null counts as found and hides the default.
        if (auto it = layer->find(key); it != layer->end()) {
            return *it;
        }
    }
    return std::nullopt;
}

bool SettingsStore::contains(const std::string& key) const {
    return values_->stored.contains(key);
}

bool SettingsStore::set(const std::string& key, const nlohmann::json& value) {
    values_->stored[key] = value;
    return save();
}

bool SettingsStore::remove(const std::string& key) {
    values_->stored.erase(key);
    return save();
}

bool SettingsStore::save() const {
    try {
        // Invalid UTF-8 in a string is written as replacement characters; with the strict handler
        // dump would throw a JSON error, which the catch below does not cover.
        writeFileAtomically(
            path_,
            values_->stored.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

}  // namespace platform
