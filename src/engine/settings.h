#pragma once
// The user's settings: the keys the page may set, with their types, their
// defaults and what a value of the wrong type turns into, kept in one table
// over the settings file. The signed-in account's address and the list of
// paired browsers live in the same file, set only by the account steps and the
// pairings.
//
// Thread rules: one thread (the main thread) only.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "platform/settings_store.h"

class Settings {
  public:
    // Reads `file` (a missing or broken one reads as all defaults).
    explicit Settings(std::filesystem::path file);

    // Stores one of the page's settings and writes the file; a value of the
    // wrong type stores that key's replacement. False, with nothing stored,
    // for a key that is not a setting (keys match exactly).
    bool set(const std::string& key, const nlohmann::json& value);

    // Minutes without activity before the vault locks; below 1 means never.
    int64_t autolockMinutes() const;
    // Seconds before a sensitive copy leaves the clipboard; below 1 means never.
    int64_t clearSeconds() const;
    // Whether closing the desktop window locks the vault (on unless turned off).
    bool lockOnClose() const;
    // Whether paired browsers may connect to the desktop app (on unless
    // turned off: nothing reaches a browser that a person did not pair).
    bool browserConnection() const;
    // The snapshot's "settings" object: every setting, a stored value of the
    // wrong type read as its default.
    nlohmann::json shown() const;

    // The signed-in account's address, when one is stored as text.
    std::optional<std::string> email() const;
    // Writes or removes the address.
    void setEmail(const std::string& email);
    void forgetEmail();

    // The downloaded list of breached passwords the health report checks
    // against (a path chosen by the user); empty for none.
    std::filesystem::path breachSource() const;
    void setBreachSource(const std::filesystem::path& source);

    // The list of paired browsers, stored as it is given; null when none
    // was ever stored.
    nlohmann::json pairedBrowsers() const;
    void setPairedBrowsers(const nlohmann::json& list);

    // The file underneath, for reading what is stored as it is.
    const platform::SettingsStore& store() const { return store_; }

  private:
    int64_t integer(const char* key) const;

    platform::SettingsStore store_;
};
