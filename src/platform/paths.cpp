/*
 * Works out file locations from environment variables, the user database and the running
 * executable. The base folders come from xdg(), which falls back to a folder under home();
 * appPaths() combines them using only its arguments, so it can be called with made-up
 * environments. settingsPath() feeds it the real one.
 */
#include "platform/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace fs = std::filesystem;

namespace platform {
namespace {

fs::path home() {
    // An empty HOME counts as unset; the user database is asked next, and the root folder is the
    // last resort.
    if (const char* value = std::getenv("HOME"); value && *value) {
        return value;
    }
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) {
        return entry->pw_dir;
    }
    return "/";
}

// A relative XDG value is invalid by the base-directory rules and ignored.
fs::path xdg(const char* name, const fs::path& fallback) {
    if (const char* value = std::getenv(name); value && *value == '/') {
        return value;
    }
    return home() / fallback;
}

}  // namespace

fs::path dataHome() {
    return xdg("XDG_DATA_HOME", ".local/share");
}

fs::path configHome() {
    return xdg("XDG_CONFIG_HOME", ".config");
}

AppPaths appPaths(const std::map<std::string, std::string>& environment, const fs::path& dataHome,
                  const fs::path& configHome, const fs::path& resources) {
    AppPaths paths;
    const auto support = environment.find("VAULT_SUPPORT");
    paths.testSupport = support != environment.end();
    paths.support = paths.testSupport ? fs::path(support->second) : dataHome / "Vault";
    paths.settingsFile =
        configHome / (paths.testSupport ? "vault.test" : "Vault") / "settings.json";
    paths.userHubFile = configHome / "Vault" / "hub.json";
    paths.installedHubFile = resources / "hub.json";
    return paths;
}

fs::path settingsPath() {
    std::map<std::string, std::string> environment;
    if (const char* support = std::getenv("VAULT_SUPPORT")) {
        environment.emplace("VAULT_SUPPORT", support);
    }
    // The resources argument stays empty because settingsFile does not depend on it.
    return appPaths(environment, dataHome(), configHome(), {}).settingsFile;
}

fs::path executablePath() {
    std::error_code error;
    // A link that cannot be read gives an empty path instead of an exception.
    return fs::read_symlink("/proc/self/exe", error);
}

fs::path resourcesFolder(const fs::path& executable) {
    fs::path dir = executable.parent_path();
    fs::path installed = dir.parent_path() / "share" / "vault";
    fs::path buildTree = dir / "share" / "vault";
    std::error_code error;
    // The build tree wins only when the installed folder is missing. With neither present the
    // installed path is returned, so the result may not exist.
    if (!fs::is_directory(installed, error) && fs::is_directory(buildTree, error)) {
        return buildTree;
    }
    return installed;
}

}  // namespace platform
