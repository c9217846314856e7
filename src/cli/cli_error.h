#pragma once
// A failure of vault-cli itself (not of the vault): its text goes to stderr
// and its code becomes the exit status. An empty text only sets the status.

#include <stdexcept>
#include <string>

// Exit statuses scripts can rely on (also listed in `vault-cli --help`).
enum ExitCode : int {
    exitOk = 0,
    exitFailed = 1,    // the operation failed; its message is on stderr
    exitUsage = 2,     // bad command line
    exitNotFound = 3,  // no item matches the name given
    exitBusy = 4,      // another program has the vault folder open
    exitFindings = 5,  // vault-cli health found passwords at risk
};

class CliError : public std::runtime_error {
  public:
    CliError(const std::string& message, int code = exitFailed)
        : std::runtime_error(message), code_(code) {}
    int code() const { return code_; }

  private:
    int code_;
};
