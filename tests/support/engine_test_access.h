#pragma once
// What the engine's tests look at and drive beyond the engine's public
// surface: its vault, its clock of activity, the tick, the keychain writes.

#include <filesystem>
#include <optional>
#include <string>

#include "engine/engine.h"
#include "format/json_text.h"
#include "vault/vault.h"

struct EngineTestAccess {
    static format::JsonText snapshotText(const Engine& engine) { return engine.snapshotText(); }
    static double lastSync(const Engine& engine) { return engine.lastSync(); }
    static platform::MainQueue::Clock::time_point lastActivity(const Engine& engine) {
        return engine.lastActivity();
    }
    static const std::filesystem::path& supportFolder(const Engine& engine) {
        return engine.supportFolder();
    }
    static const Vault& vault(const Engine& engine) { return engine.vault(); }
    static const favicons::Resolver& favicons(const Engine& engine) { return engine.favicons(); }
    static void tick(Engine& engine) { engine.tick(); }
    static void store(Engine& engine, const std::optional<std::string>& token) {
        engine.store(token);
    }
    static void notifySoon(Engine& engine) { engine.notifySoon(); }
    // The settings to change behind the engine's back, as a file left over would.
    static Settings& settings(Engine& engine) { return *engine.settings_; }
};
