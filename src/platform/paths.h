#pragma once
// Where Vault keeps its files on Linux, following the XDG base directories.
// Every function reads the environment when called; none creates anything.
// Thread rules: safe from any thread while nobody changes the environment.

#include <filesystem>

namespace platform {

// $XDG_DATA_HOME, or ~/.local/share when unset or not absolute.
std::filesystem::path dataHome();
// $XDG_CONFIG_HOME, or ~/.config when unset or not absolute.
std::filesystem::path configHome();
// True when VAULT_SUPPORT is set (to anything): the test set-up, with its own
// folder, settings and keychain service.
bool testSupport();
// VAULT_SUPPORT taken unchanged when set, else dataHome()/Vault.
std::filesystem::path supportFolder();
// configHome()/Vault/settings.json, or configHome()/vault.test/settings.json
// under VAULT_SUPPORT.
std::filesystem::path settingsPath();
// The user's own hub configuration, which wins over the installed one:
// configHome()/Vault/hub.json.
std::filesystem::path userHubConfigPath();
// The running executable, from /proc/self/exe.
std::filesystem::path executablePath();
// The resources folder ("web", "hub.json") for an executable at `executable`:
// <prefix>/share/vault for <prefix>/bin/<exe>, or <dir>/share/vault for a
// build tree executable at <dir>/<exe>; the first that exists, else the former.
std::filesystem::path resourcesFolder(const std::filesystem::path& executable = executablePath());

}  // namespace platform
