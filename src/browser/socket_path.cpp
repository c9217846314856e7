/*
 * Builds the socket's path from the runtime directory, refusing a null, empty or relative one.
 */
#include "browser/socket_path.h"

namespace browser {

std::filesystem::path socketPath(const char* runtimeDir) {
    if (!runtimeDir || runtimeDir[0] != '/') {
        return {};
    }
    return std::filesystem::path(runtimeDir) / "Vault" / "browser.sock";
}

}  // namespace browser
