#pragma once
// Where the app listens for vault-browser-host: a socket in a private folder
// of the user's runtime directory, so only the user's own programs reach it.

#include <filesystem>

namespace browser {

// $XDG_RUNTIME_DIR/Vault/browser.sock, or empty when the variable is unset
// or not an absolute path (there is then nowhere private to listen).
std::filesystem::path socketPath(const char* runtimeDir);

}  // namespace browser
