#include "cli/clipboard_copy.h"

#include <glib.h>
#include <unistd.h>

#include <csignal>
#include <vector>

#include "cli/cli_error.h"
#include "cli/language.h"
#include "platform/descriptor_io.h"
#include "platform/paths.h"

namespace {

// The holder's first line once the copy is on the clipboard.
std::string firstLine(int fd) {
    std::string line;
    char c;
    while (line.size() < 256) {
        if (platform::readSome(fd, &c, 1) <= 0 || c == '\n') {
            break;
        }
        line.push_back(c);
    }
    return line;
}

// The holder outlives vault-cli: its own session, away from the terminal's signals.
void detach(void*) {
    setsid();
}

}  // namespace

void copyToClipboard(const std::string& text, int64_t clearSeconds) {
    const std::string holder = (platform::executablePath().parent_path() / "vault").string();
    const std::string seconds = std::to_string(clearSeconds > 0 ? clearSeconds : 0);
    std::vector<char*> argv = {const_cast<char*>(holder.c_str()),
                               const_cast<char*>("--hold-clipboard"),
                               const_cast<char*>(seconds.c_str()), nullptr};
    int input = -1;
    int output = -1;
    GError* error = nullptr;
    if (!g_spawn_async_with_pipes(nullptr, argv.data(), nullptr, G_SPAWN_STDERR_TO_DEV_NULL, detach,
                                  nullptr, nullptr, &input, &output, nullptr, &error)) {
        g_clear_error(&error);
        throw CliError(tr("cannot reach the clipboard: the desktop app vault is missing"));
    }
    // The text goes through a pipe, never the command line or the environment;
    // a holder that died early is reported below, not by SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    const bool sent = platform::writeAll(input, text);
    ::close(input);
    const std::string answer = firstLine(output);
    ::close(output);
    if (!sent || answer != "copied") {
        throw CliError(tr("cannot reach the clipboard: is there a display (DISPLAY)?"));
    }
}
