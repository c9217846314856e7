#pragma once
// What the command line and the environment ask of the desktop app.
//
// "--automation" is the test mode: the app accepts WebDriver sessions, and
// only then honours the test hooks below (a page folder of the test's own,
// scripted answers for the file dialogs) and WEBKIT_INSPECTOR_SERVER. A
// normal start ignores all of them, so nothing in the environment can point
// the app at another page or answer its dialogs.
//
// Thread rules: pure functions; any thread.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct LaunchOptions {
    bool inspect = false;     // "--inspect": the web inspector may attach
    bool automation = false;  // "--automation": WebDriver sessions and test hooks
    // VAULT_TEST_WEB (automation only): the page folder to serve instead of
    // the installed one.
    std::optional<std::filesystem::path> webFolder;
    // VAULT_TEST_DIALOGS (automation only): a folder whose files "open" and
    // "save" hold the path the next open or save dialog answers with; a
    // missing or empty file answers "cancelled".
    std::optional<std::filesystem::path> dialogAnswers;
    // Whether WEBKIT_INSPECTOR_SERVER may stay in the environment.
    bool keepInspectorServer = false;
};

LaunchOptions readLaunchOptions(const std::vector<std::string>& args,
                                const std::map<std::string, std::string>& environment);
