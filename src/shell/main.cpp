// The desktop app: a window whose whole interface is the page, over the engine.

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/linux_engine.h"
#include "shell/clipboard_holder.h"
#include "shell/launch_options.h"
#include "shell/shell_app.h"

namespace {

const char usage[] = R"(Usage: vault [--inspect]
The password vault and authenticator: one window whose page is the whole interface.

  --inspect   let the web inspector attach to the page
  --version   print the version and exit
  --help      print this help and exit

The command-line front end is vault-cli; see vault(1) and vault-cli(1).
)";

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    auto has = [&](const char* flag) {
        return std::find(args.begin(), args.end(), flag) != args.end();
    };
    // Answered before the toolkit starts, so they work without a display.
    if (has("--version")) {
        std::printf("vault %s\n", VAULT_VERSION);
        return 0;
    }
    if (has("--help")) {
        std::fputs(usage, stdout);
        return 0;
    }
    if (args.size() == 2 && args[0] == "--hold-clipboard") {
        // On Wayland only a focused window may copy; X (XWayland too) lets us hold it.
        gdk_set_allowed_backends("x11,*");
        if (!gtk_init_check(nullptr, nullptr)) {
            return 1;
        }
        return holdClipboard(std::strtoll(args[1].c_str(), nullptr, 10));
    }
    LaunchOptions options = readLaunchOptions(args, LinuxEngine::processEnvironment());
    // WebKit opens a loopback inspector listener whenever this is set: only
    // the automation mode, which a test starts, may keep it.
    if (!options.keepInspectorServer) {
        g_unsetenv("WEBKIT_INSPECTOR_SERVER");
    }
    // The page is flat boxes and text: WebKit paints it on the CPU, and still
    // composites it with GL (WebDriver's screenshots need the compositor).
    // Painting through GL compiles a shader the first time each kind of box
    // is drawn, hundreds of ms where GL is emulated in software, and holds
    // its tiles as GL textures. Measured with 10,000 items (bench/shell):
    // 55-75 MB less in the web process, and no save or delete of one item
    // over 55 ms where GL painting took up to 570. Set before any WebKit
    // process starts; a value in the environment wins ("0" paints through GL).
    g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
    g_set_prgname(applicationId);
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
