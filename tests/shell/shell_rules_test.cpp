// The desktop app's rules that need no window: the window state file, which
// downloads may be saved, and what the command line and environment turn on.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "shell/download_policy.h"
#include "shell/launch_options.h"
#include "shell/window_state.h"
#include "support/temp_folder.h"

namespace {

// Each row gives the text of a state file and the state it must produce. Bad input is never an
// error: whatever cannot be used takes its default value.
TEST(WindowState, ReadsWhatWasSavedAndFallsBackToFirstStart) {
    struct Case {
        const char* text;
        WindowState expected;
    };
    // A default-constructed state is what a first start uses.
    const WindowState first;
    // Width and height stand or fall together: "900" as a string discards the good height of 700
    // too. The same goes for the position, so x without y gives none. Sizes must be whole numbers
    // that fit, so 900.5 and 99999999999 are refused. A negative y is kept, and 100 x 100 is
    // raised to 420 x 620.
    const Case cases[] = {
        {R"({"width":900,"height":700,"x":10,"y":-20,"maximized":true})",
         {900, 700, WindowPosition{10, -20}, true}},
        {R"({"width":900,"height":700})", {900, 700, std::nullopt, false}},
        // Below the minimum grows to it.
        {R"({"width":100,"height":100,"maximized":false})", {420, 620, std::nullopt, false}},
        // Damaged or mistyped: first start for what is wrong.
        {"", first},
        {"not json", first},
        {"[1,2]", first},
        {R"({"width":"900","height":700})", first},
        {R"({"width":900.5,"height":700})", first},
        {R"({"width":99999999999,"height":700})", first},
        {R"({"x":5})", first},
        {R"({"maximized":"yes"})", first},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseWindowState(c.text), c.expected);
    }
}

TEST(WindowState, SurvivesAWriteAndReadPrivately) {
    TempFolder folder;
    // The state file sits next to the settings file: only the last path component is replaced.
    auto file = windowStatePath(folder.path() / "Vault" / "settings.json");
    EXPECT_EQ(file, folder.path() / "Vault" / "window.json");
    // Neither the file nor its folder has been made yet, so reading gives the defaults and the
    // write below has to create the folder.
    EXPECT_EQ(readWindowState(file), WindowState{});

    WindowState saved{800, 900, WindowPosition{40, 50}, true};
    writeWindowState(file, saved);
    EXPECT_EQ(readWindowState(file), saved);
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The mask drops the file type bits, leaving read and write for the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(DownloadPolicy, OnlyThePagesOwnDataIsSaved) {
    struct Case {
        const char* url;
        bool saved;
    };
    const Case cases[] = {
        {"blob:vault://app/4f1c0d2e-1111-2222-3333-444455556666", true},
        {"data:text/csv;base64,YSxiCg==", true},
        {"blob:https://example.org/4f1c", false},
        {"blob:vault://other/4f1c", false},
        {"https://example.org/export.csv", false},
        {"vault://app/index.html", false},
        {"file:///etc/passwd", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(isPageDownload(c.url), c.saved);
    }
}

// Only the part after the last slash or backslash is kept, and the line break is removed from it.
// If nothing usable remains, a default takes its place: "dir/.." leaves "..", which becomes
// vault.csv. The optional second argument replaces that default.
TEST(DownloadPolicy, SuggestedNamesStayPlainFileNames) {
    EXPECT_EQ(saveFileName("vault-export.csv"), "vault-export.csv");
    EXPECT_EQ(saveFileName("../../.bashrc"), ".bashrc");
    EXPECT_EQ(saveFileName("a\\b\\c.csv"), "c.csv");
    EXPECT_EQ(saveFileName("line\nbreak.csv"), "linebreak.csv");
    EXPECT_EQ(saveFileName(""), "vault.csv");
    EXPECT_EQ(saveFileName("dir/.."), "vault.csv");
    EXPECT_EQ(saveFileName("dir/", "x.csv"), "x.csv");
}

TEST(LaunchOptions, TestHooksOnlyInAutomation) {
    // The same variables are passed to the first three launches, so any difference in the result
    // comes from the flags alone.
    std::map<std::string, std::string> env = {{"VAULT_TEST_WEB", "/tmp/page"},
                                              {"VAULT_TEST_DIALOGS", "/tmp/answers"},
                                              {"WEBKIT_INSPECTOR_SERVER", "127.0.0.1:9222"}};
    auto normal = readLaunchOptions({}, env);
    EXPECT_FALSE(normal.automation);
    EXPECT_FALSE(normal.inspect);
    EXPECT_FALSE(normal.webFolder);
    EXPECT_FALSE(normal.dialogAnswers);
    EXPECT_FALSE(normal.keepInspectorServer);

    // Inspecting turns on just that: the test variables stay without effect, and the inspector
    // server setting is not kept.
    auto inspect = readLaunchOptions({"--inspect"}, env);
    EXPECT_TRUE(inspect.inspect);
    EXPECT_FALSE(inspect.webFolder);
    EXPECT_FALSE(inspect.keepInspectorServer);

    auto automation = readLaunchOptions({"--automation"}, env);
    EXPECT_TRUE(automation.automation);
    EXPECT_EQ(automation.webFolder, std::filesystem::path("/tmp/page"));
    EXPECT_EQ(automation.dialogAnswers, std::filesystem::path("/tmp/answers"));
    EXPECT_TRUE(automation.keepInspectorServer);

    // A variable that is set but empty counts as not set, even in automation.
    auto empty = readLaunchOptions({"--automation"}, {{"VAULT_TEST_WEB", ""}});
    EXPECT_FALSE(empty.webFolder);
}

}  // namespace
