#pragma once
// Per-user settings as one JSON object in a file. Registered defaults answer
// for keys that were never set and are never written, so removing a key
// brings its default back. Every change rewrites the file atomically.
//
// Thread rules: one thread (the main thread) only.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace platform {

class SettingsStore {
  public:
    // Reads `path` once; a missing or unreadable file, or one that does not
    // hold a JSON object, starts an empty store.
    explicit SettingsStore(std::filesystem::path path);
    ~SettingsStore();
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Adds (or replaces) defaults from a JSON object; kept in memory only.
    void registerDefaults(const nlohmann::json& defaults);
    // The stored value, else the registered default, else none.
    std::optional<nlohmann::json> get(const std::string& key) const;
    // True when the key itself is stored (defaults do not count).
    bool contains(const std::string& key) const;
    // Store or remove one key and write the file. The value holds in memory
    // either way; false means the file could not be written.
    bool set(const std::string& key, const nlohmann::json& value);
    bool remove(const std::string& key);

  private:
    bool save() const;

    struct Values;
    std::filesystem::path path_;
    std::unique_ptr<Values> values_;
};

}  // namespace platform
