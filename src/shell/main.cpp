// The desktop app: a window whose whole interface is the page, over the engine.

#include <gtk/gtk.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/linux_engine.h"
#include "shell/launch_options.h"
#include "shell/shell_app.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    LaunchOptions options = readLaunchOptions(args, LinuxEngine::processEnvironment());
    // WebKit opens a loopback inspector listener whenever this is set: only
    // the automation mode, which a test starts, may keep it.
    if (!options.keepInspectorServer) {
        g_unsetenv("WEBKIT_INSPECTOR_SERVER");
    }
    g_set_prgname(kApplicationId);
    g_set_application_name("Vault");
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr,
                     "vault: no display to open the window on (neither DISPLAY nor "
                     "WAYLAND_DISPLAY reaches one).\nThe command-line front end works without "
                     "one: vault-cli --help\n");
        return 1;
    }
    ShellApp app(std::move(options));
    return app.run(argv[0]);
}
