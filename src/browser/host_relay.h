#pragma once
// The work of vault-browser-host: relays the extension's native messages
// (standard input) to the app's socket and the app's answers back (standard
// output), frame by frame. It never opens the vault; it names the browser to
// the app once, drops a message of the extension that tries to name it
// instead, answers {"rid":N,"error":"no-app"} while the app is not running,
// and ends when the browser closes its side or the app ends the connection.
//
// Thread rules: one thread; `relay` blocks until the end.

#include <filesystem>
#include <string>

namespace browser {

// The browser's name for the pairing dialog: from the program that started
// us (`parentName`, e.g. "chromium") and the first argument it gave us (an
// extension origin for the Chromium family).
std::string browserName(const std::string& parentName, const std::string& firstArgument);

// Runs until either side ends; the process's exit status.
int relay(int in, int out, const std::filesystem::path& socket, const std::string& browser);

}  // namespace browser
