// vault-browser-host: the native messaging host the browsers start for the
// Vault extension. It connects the extension to the running app and holds
// nothing itself.

#include <unistd.h>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>

#include "browser/host_relay.h"
#include "browser/socket_path.h"

int main(int argc, char** argv) {
    // A browser or app that goes away must end the relay, not kill it mid-write.
    std::signal(SIGPIPE, SIG_IGN);
    std::string parent;
    std::ifstream(std::string("/proc/") + std::to_string(getppid()) + "/comm") >> parent;
    const std::string browser = browser::browserName(parent, argc > 1 ? argv[1] : "");
    return browser::relay(STDIN_FILENO, STDOUT_FILENO,
                          browser::socketPath(std::getenv("XDG_RUNTIME_DIR")), browser);
}
