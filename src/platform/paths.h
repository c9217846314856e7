#pragma once
// Where Vault keeps its files on Linux, following the XDG base directories.
// Every function reads the environment when called; none creates anything.
// The folders Vault creates are private to the user (0700, made with
// createPrivateFolders of atomic_file.h), its files 0600.
// Thread rules: safe from any thread while nobody changes the environment.

#include <filesystem>
#include <map>
#include <string>

namespace platform {

// $XDG_DATA_HOME, or ~/.local/share when unset or not absolute.
std::filesystem::path dataHome();
// $XDG_CONFIG_HOME, or ~/.config when unset or not absolute.
std::filesystem::path configHome();

// Every file of one run, decided from the environment and the base folders.
struct AppPaths {
    // VAULT_SUPPORT is set (to anything): the test set-up, with its own
    // folder, settings and keychain service.
    bool testSupport = false;
    // VAULT_SUPPORT taken unchanged when set, else dataHome/Vault: the vault,
    // its lock and the icon cache.
    std::filesystem::path support;
    // configHome/Vault/settings.json, or configHome/vault.test/settings.json
    // in the test set-up.
    std::filesystem::path settingsFile;
    // The hub configurations, the first that exists deciding: the user's own
    // configHome/Vault/hub.json (also in the test set-up), then the installed
    // resources/hub.json.
    std::filesystem::path userHubFile;
    std::filesystem::path installedHubFile;

    std::filesystem::path vaultFile() const { return support / "vault.json"; }
    std::filesystem::path iconFolder() const { return support / "favicons"; }
};
AppPaths appPaths(const std::map<std::string, std::string>& environment,
                  const std::filesystem::path& dataHome, const std::filesystem::path& configHome,
                  const std::filesystem::path& resources);

// appPaths(...).settingsFile for this process's environment.
std::filesystem::path settingsPath();
// The running executable, from /proc/self/exe.
std::filesystem::path executablePath();
// The resources folder ("web", "hub.json") for an executable at `executable`:
// <prefix>/share/vault for <prefix>/bin/<exe>, or <dir>/share/vault for a
// build tree executable at <dir>/<exe>; the first that exists, else the former.
std::filesystem::path resourcesFolder(const std::filesystem::path& executable = executablePath());

}  // namespace platform
