#pragma once
// A failure of vault-cli itself (not of the vault): its text goes to stderr
// and its code becomes the exit status. An empty text only sets the status.

#include <stdexcept>
#include <string>

// Exit statuses scripts can rely on (also listed in `vault-cli --help`).
enum ExitCode : int {
    kExitOk = 0,
    kExitFailed = 1,    // the operation failed; its message is on stderr
    kExitUsage = 2,     // bad command line
    kExitNotFound = 3,  // no item matches the name given
    kExitBusy = 4,      // another program has the vault folder open
    kExitFindings = 5,  // vault-cli health found passwords at risk
};

class CliError : public std::runtime_error {
  public:
    CliError(const std::string& message, int code = kExitFailed)
        : std::runtime_error(message), code_(code) {}
    int code() const { return code_; }

  private:
    int code_;
};
