/*
 * Turns the argument list and an environment map into LaunchOptions: two exact flag look-ups, then
 * two path variables that are read only in automation mode.
 */
#include "shell/launch_options.h"

#include <algorithm>

namespace {

std::optional<std::filesystem::path> pathVariable(
    const std::map<std::string, std::string>& environment, const char* name) {
    auto it = environment.find(name);
    // An empty value counts as unset, so an empty VAULT_TEST_WEB leaves webFolder without a value
    // and the app falls back to its installed page folder.
    if (it == environment.end() || it->second.empty()) {
        return std::nullopt;
    }
    return std::filesystem::path(it->second);
}

}  // namespace

LaunchOptions readLaunchOptions(const std::vector<std::string>& args,
                                const std::map<std::string, std::string>& environment) {
    auto has = [&](const char* flag) {
        return std::find(args.begin(), args.end(), flag) != args.end();
    };
    LaunchOptions options;
    options.inspect = has("--inspect");
    options.automation = has("--automation");
    if (options.automation) {
        options.webFolder = pathVariable(environment, "VAULT_TEST_WEB");
        options.dialogAnswers = pathVariable(environment, "VAULT_TEST_DIALOGS");
        options.keepInspectorServer = true;
    }
    return options;
}
