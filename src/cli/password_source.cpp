#include "cli/password_source.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <iterator>

#include "cli/cli_error.h"
#include "cli/language.h"
#include "platform/descriptor_io.h"

namespace {

// Room for any typed line up front, so reading never reallocates and leaves
// an unwiped copy behind; moving it into SecretText then takes the buffer as is.
std::string emptyLine() {
    std::string line;
    line.reserve(4096);
    return line;
}

// Reads bytes up to a line break or the end of input, one byte at a time so
// nothing after the line is consumed (the next secret may follow on the same fd).
bool readLine(int fd, std::string& out) {
    char c;
    bool any = false;
    for (;;) {
        if (platform::readSome(fd, &c, 1) <= 0) {
            return any;
        }
        any = true;
        if (c == '\n') {
            break;
        }
        out.push_back(c);
    }
    if (!out.empty() && out.back() == '\r') {
        out.pop_back();
    }
    return true;
}

// The terminal settings to put back if a signal ends the process while echo
// is off; otherwise the user's shell would stay silent.
int echoTty = -1;
termios echoSaved{};
const int endSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void restoreEchoAndDie(int signal) {
    ::tcsetattr(echoTty, TCSAFLUSH, &echoSaved);
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

}  // namespace

SecretText PasswordSource::ask(const std::string& prompt) {
    return SecretText(fd_ ? readFd() : readTerminal(prompt));
}

SecretText PasswordSource::askNew(const std::string& prompt) {
    if (fd_) {
        return SecretText(readFd());
    }
    SecretText first(readTerminal(prompt));
    SecretText again(readTerminal(tr("Again: ")));
    if (first.text() != again.text()) {
        throw CliError(tr("the passwords do not match"));
    }
    std::string copy = emptyLine();
    copy = first.text();
    return SecretText(std::move(copy));
}

std::string PasswordSource::readFd() {
    std::string line = emptyLine();
    if (!readLine(*fd_, line)) {
        throw CliError(fill(tr("no password to read on descriptor {}"), {std::to_string(*fd_)}));
    }
    return line;
}

std::string PasswordSource::readTerminal(const std::string& prompt) {
    int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (tty < 0) {
        throw CliError(tr("no terminal to ask for the password on: use --password-fd"), exitUsage);
    }
    bool restore = ::tcgetattr(tty, &echoSaved) == 0;
    struct sigaction previous[std::size(endSignals)] = {};
    if (restore) {
        echoTty = tty;
        struct sigaction handler = {};
        handler.sa_handler = restoreEchoAndDie;
        for (size_t i = 0; i < std::size(endSignals); ++i) {
            ::sigaction(endSignals[i], &handler, &previous[i]);
        }
        termios quiet = echoSaved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        quiet.c_lflag |= ECHONL;
        ::tcsetattr(tty, TCSAFLUSH, &quiet);
    }
    (void)!::write(tty, prompt.data(), prompt.size());
    std::string line = emptyLine();
    bool got = readLine(tty, line);
    if (restore) {
        ::tcsetattr(tty, TCSAFLUSH, &echoSaved);
        for (size_t i = 0; i < std::size(endSignals); ++i) {
            ::sigaction(endSignals[i], &previous[i], nullptr);
        }
        echoTty = -1;
    }
    ::close(tty);
    if (!got) {
        throw CliError(tr("no password given"));
    }
    return line;
}
