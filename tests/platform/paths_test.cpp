/*
 * Checks where the program looks for its files: the XDG data and config folders with their
 * fallbacks under HOME, the set of paths for one run, and the resources folder near the
 * executable. The first test changes the real process environment through ScopedEnv, which puts it
 * back at the end. The second passes variables and base folders to appPaths() as arguments, and
 * the third builds small folder trees to search.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// Sets environment variables for one test and restores them afterwards.
class ScopedEnv {
  public:
    void set(const char* name, std::optional<std::string> value) {
        const char* old = ::getenv(name);
        // The old value is copied before the change, because setting a variable can invalidate the
        // pointer from getenv. Unset is kept as nullopt, apart from set but empty.
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        apply(name, value);
    }
    ~ScopedEnv() {
        // Undone in reverse, so a variable set several times ends at its first saved value.
        // XDG_DATA_HOME, for one, is set three times below.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            apply(it->first, it->second);
        }
    }

  private:
    static void apply(const char* name, const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    // Holds the names as bare pointers, so they must outlive this object, as string literals do.
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

}  // namespace

TEST(Paths, XdgFoldersWithFallbacks) {
    ScopedEnv env;
    env.set("HOME", "/home/u");
    env.set("VAULT_SUPPORT", std::nullopt);
    env.set("XDG_DATA_HOME", std::nullopt);
    env.set("XDG_CONFIG_HOME", std::nullopt);
    EXPECT_EQ(platform::dataHome(), "/home/u/.local/share");
    EXPECT_EQ(platform::configHome(), "/home/u/.config");
    EXPECT_EQ(platform::settingsPath(), "/home/u/.config/Vault/settings.json");

    // Relative values are invalid and ignored.
    env.set("XDG_DATA_HOME", "data");
    // An empty value counts like an unset one.
    env.set("XDG_CONFIG_HOME", "");
    EXPECT_EQ(platform::dataHome(), "/home/u/.local/share");
    EXPECT_EQ(platform::configHome(), "/home/u/.config");

    env.set("XDG_DATA_HOME", "/x/data");
    env.set("XDG_CONFIG_HOME", "/x/config");
    EXPECT_EQ(platform::dataHome(), "/x/data");
    EXPECT_EQ(platform::settingsPath(), "/x/config/Vault/settings.json");
    // Setting VAULT_SUPPORT moves the settings to vault.test within the config folder; its own
    // value does not appear in the path.
    env.set("VAULT_SUPPORT", "/some/dir/");
    EXPECT_EQ(platform::settingsPath(), "/x/config/vault.test/settings.json");
}

TEST(Paths, EveryFileOfARunWithAndWithoutTheTestSetUp) {
    // The short base folders show up in the results: /d holds the data, /c the configuration and
    // /r the installed resources.
    const auto user = platform::appPaths({{"VAULT_HUB_URL", "https://hub.test"}}, "/d", "/c", "/r");
    EXPECT_FALSE(user.testSupport);
    EXPECT_EQ(user.support, "/d/Vault");
    EXPECT_EQ(user.vaultFile(), "/d/Vault/vault.json");
    EXPECT_EQ(user.iconFolder(), "/d/Vault/favicons");
    EXPECT_EQ(user.settingsFile, "/c/Vault/settings.json");
    EXPECT_EQ(user.userHubFile, "/c/Vault/hub.json");
    EXPECT_EQ(user.installedHubFile, "/r/hub.json");

    // VAULT_SUPPORT counts when set at all, even empty, and is taken unchanged.
    for (const char* support : {"/some/dir/", ""}) {
        const auto test = platform::appPaths({{"VAULT_SUPPORT", support}}, "/d", "/c", "/r");
        EXPECT_TRUE(test.testSupport) << support;
        EXPECT_EQ(test.support, support);
        EXPECT_EQ(test.settingsFile, "/c/vault.test/settings.json");
        // The user's hub file does not move with the test set-up.
        EXPECT_EQ(test.userHubFile, "/c/Vault/hub.json");
    }
}

TEST(Paths, ResourcesBesideAnInstalledOrABuildTreeExecutable) {
    const TempFolder temp;
    const fs::path& root = temp.path();
    fs::create_directories(root / "prefix/bin");
    fs::create_directories(root / "prefix/share/vault");
    fs::create_directories(root / "build/share/vault");

    // For prefix/bin/vault the share folder lies beside bin, one level above the executable's
    // folder; for build/vault it lies in the executable's own folder.
    EXPECT_EQ(platform::resourcesFolder(root / "prefix/bin/vault"), root / "prefix/share/vault");
    EXPECT_EQ(platform::resourcesFolder(root / "build/vault"), root / "build/share/vault");
    // Neither exists: the installed layout.
    EXPECT_EQ(platform::resourcesFolder(root / "elsewhere/bin/vault"),
              root / "elsewhere/share/vault");
    // Ties the test to its program's file name, so renaming the test program means changing this
    // line.
    EXPECT_EQ(platform::executablePath().filename(), "platform_test");
}
